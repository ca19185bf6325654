/*
 * Host hooks of camfx: the random number source and the memory pool.
 *
 * The library draws random numbers (FxVideoDiffuse, SFWaveWrap, SFGrid,
 * SFBlow) from the classic C-library linear congruential generator,
 * seeded with 1 when the library loads, unless the host installs its own.
 * All memory comes from one pool layer, which counts live blocks and can be
 * told to fail, so that hosts and tests can check exhaustion handling.
 */
#ifndef CAMFX_PLATFORM_H
#define CAMFX_PLATFORM_H

#include "camfx/camfx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every rand call of the library goes to next from now on; NULL restores
 * the built-in generator. next must return integers in 0..32767. */
CAMFX_API void camfx_set_rand(int (*next)(void));

/* Reseeds the built-in generator. */
CAMFX_API void camfx_srand(unsigned int seed);

/* After n more successful pool allocations every further one fails (returns
 * null), until called with -1, which turns failure off. */
CAMFX_API void camfx_fail_allocations_after(int n);

/* The number of pool blocks currently allocated. */
CAMFX_API int camfx_live_allocations(void);

#ifdef __cplusplus
}
#endif

#endif /* CAMFX_PLATFORM_H */
