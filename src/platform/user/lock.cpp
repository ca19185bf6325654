// User mode: a test-and-test-and-set spin lock on the state word.
#include "platform/lock.h"

namespace {

inline void spin_pause()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void platform_lock_acquire(PlatformLock *lock)
{
    for (;;) {
        if (__atomic_exchange_n(&lock->state, 1, __ATOMIC_ACQUIRE) == 0)
            return;
        // Wait on plain loads, so that waiters do not fight over the line.
        while (__atomic_load_n(&lock->state, __ATOMIC_RELAXED) != 0)
            spin_pause();
    }
}

void platform_lock_release(PlatformLock *lock)
{
    __atomic_store_n(&lock->state, 0, __ATOMIC_RELEASE);
}
