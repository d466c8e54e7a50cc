import * as z from 'zod';

// The page's security policy forbids eval: keep zod from probing for it (the probe alone is
// reported as a violation) and from compiling its fast parsers. A schema reads the setting when
// it is made, so every module that makes one imports this first, whichever chunk it lands in.
z.config({ jitless: true });
