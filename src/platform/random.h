// The platform random number source: integers in 0..32767.
#ifndef CAMFX_PLATFORM_RANDOM_H
#define CAMFX_PLATFORM_RANDOM_H

#include <stdint.h>

// Largest value platform_rand returns.
constexpr int32_t RAND_LIMIT = 32767;

// The next random number: the host's generator when one is installed with
// camfx_set_rand, else the built-in linear congruential generator.
int32_t platform_rand();

#endif
