#include "platform/random.h"

#include "camfx/platform.h"
#include "platform/lock.h"

namespace {

// The classic C-library generator: state = state * 214013 + 2531011 mod 2^32,
// result bits 16..30. Constant-initialised, so the library is seeded with 1
// at load without a global constructor.
uint32_t generator_state = 1;
int (*host_generator)(void) = nullptr;
PlatformLock draw_lock;

} // namespace

int32_t platform_rand()
{
    int (*next)(void) = __atomic_load_n(&host_generator, __ATOMIC_RELAXED);
    if (next != nullptr)
        return next();
    // Concurrent callers share the sequence; a relaxed load/store pair keeps
    // that race benign (two callers may draw the same value).
    uint32_t state = __atomic_load_n(&generator_state, __ATOMIC_RELAXED);
    state = state * 214013u + 2531011u;
    __atomic_store_n(&generator_state, state, __ATOMIC_RELAXED);
    return (int32_t)((state >> 16) & 0x7FFFu);
}

RandJump rand_jump(uint64_t steps)
{
    // Square-and-multiply over compositions of the single step.
    RandJump result = {1u, 0u}, power = {214013u, 2531011u};
    while (steps != 0) {
        if (steps & 1)
            result = {result.mul * power.mul, result.add * power.mul + power.add};
        power = {power.mul * power.mul, power.add * power.mul + power.add};
        steps >>= 1;
    }
    return result;
}

bool platform_rand_state(uint32_t *state)
{
    if (__atomic_load_n(&host_generator, __ATOMIC_RELAXED) != nullptr)
        return false;
    *state = __atomic_load_n(&generator_state, __ATOMIC_RELAXED);
    return true;
}

extern "C" void camfx_set_rand(int (*next)(void))
{
    __atomic_store_n(&host_generator, next, __ATOMIC_RELAXED);
}

extern "C" void camfx_srand(unsigned int seed)
{
    __atomic_store_n(&generator_state, (uint32_t)seed, __ATOMIC_RELAXED);
}

void platform_rand_lock()
{
    platform_lock_acquire(&draw_lock);
}

void platform_rand_unlock()
{
    platform_lock_release(&draw_lock);
}

RandStream platform_rand_begin()
{
    RandStream r;
    r.host = __atomic_load_n(&host_generator, __ATOMIC_RELAXED);
    r.state = __atomic_load_n(&generator_state, __ATOMIC_RELAXED);
    return r;
}

void platform_rand_end(const RandStream &r)
{
    if (r.host == nullptr)
        __atomic_store_n(&generator_state, r.state, __ATOMIC_RELAXED);
}
