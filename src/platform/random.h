// The platform random number source: integers in 0..32767.
#ifndef CAMFX_PLATFORM_RANDOM_H
#define CAMFX_PLATFORM_RANDOM_H

#include <stdint.h>

// Largest value platform_rand returns.
constexpr int32_t RAND_LIMIT = 32767;

// The next random number: the host's generator when one is installed with
// camfx_set_rand, else the built-in linear congruential generator.
int32_t platform_rand();

// The built-in generator for fast paths that draw many numbers at once:
// its step state * 214013 + 2531011 (mod 2^32) is affine, so any number of
// steps is one multiply-add too, and numbers far apart in the sequence can
// be made without the ones between. The number of a state is bits 16..30.
struct RandJump {
    uint32_t mul, add;
};

// The map of `steps` generator steps.
RandJump rand_jump(uint64_t steps);

inline uint32_t rand_apply(RandJump jump, uint32_t state)
{
    return state * jump.mul + jump.add;
}

inline int32_t rand_output(uint32_t state)
{
    return (int32_t)((state >> 16) & 0x7FFFu);
}

// Reads the built-in generator's state into *state and returns true, or
// returns false when a host generator is installed (its numbers can only
// be had by calling it).
bool platform_rand_state(uint32_t *state);

// Sets the built-in generator's state, as after the draws a fast path made.
void platform_rand_set_state(uint32_t state);

// The lock that the random effects hold while they draw, so that a call
// drawing from a caller's generator (platform_rand_swap) never shares the
// built-in generator with another call.
void platform_rand_lock();
void platform_rand_unlock();

// With the lock held: makes every draw come from the built-in generator at
// *state (the host's generator set aside), or, called again with the same
// pointer, stores the state reached in *state and puts the built-in
// generator and the host's back as they were.
struct RandSwap {
    uint32_t saved_state;
    int (*saved_host)(void);
};
void platform_rand_swap_in(RandSwap *swap, uint32_t state);
uint32_t platform_rand_swap_out(const RandSwap *swap);

#endif
