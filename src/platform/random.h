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

// Where a kernel's numbers come from: the host's generator when `host` is
// set, else the built-in linear congruential generator at `state`, which
// the kernel steps in place. A stream's generator is one of these with no
// host; the global exports take platform_rand_begin's and hand the state
// reached to platform_rand_end.
struct RandStream {
    uint32_t state;
    int (*host)(void);
};

inline RandStream rand_stream_of_state(uint32_t state)
{
    return {state, nullptr};
}

inline int32_t rand_next(RandStream *r)
{
    if (r->host != nullptr)
        return r->host();
    r->state = r->state * 214013u + 2531011u;
    return rand_output(r->state);
}

// The stream of the global exports: the host's generator when one is
// installed, else the built-in generator's state; with the exports' lock
// held (platform_rand_lock), so that two exports never draw the same
// numbers.
RandStream platform_rand_begin();
void platform_rand_end(const RandStream &r);

void platform_rand_lock();
void platform_rand_unlock();

#endif
