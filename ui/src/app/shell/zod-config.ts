import * as z from 'zod';

// The page's security policy forbids eval: keep zod from probing for it (the probe alone is
// reported as a violation) and from compiling its fast parsers.
z.config({ jitless: true });
