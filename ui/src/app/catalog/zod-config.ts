import * as z from 'zod/mini';
import { en } from 'zod/locales';

// The page's security policy forbids eval: keep zod from probing for it (the probe alone is
// reported as a violation) and from compiling its fast parsers. A schema reads the setting when
// it is made, so every module that makes one imports this first, whichever chunk it lands in.
// zod/mini comes without messages: English gives issues the ones full zod gives them. No schema
// of the page refers to itself, so the memoizer full zod adds for cycles would never act.
z.config({ jitless: true, ...en() });
