// Kernel mode: a fast mutex in the lock's backend bytes. A zeroed lock sets
// its mutex up on first use (the mutex's event must be initialised by the
// kernel, and a global has no constructor to do it); the state word goes
// 0 (never used) -> 1 (being set up) -> 2 (ready).
#include "platform/lock.h"

#include "platform/kernel/nt.h"

namespace {

constexpr int32_t LOCK_UNUSED = 0;
constexpr int32_t LOCK_SETTING_UP = 1;
constexpr int32_t LOCK_READY = 2;

static_assert(sizeof(FAST_MUTEX) <= sizeof(PlatformLock::backend), "a fast mutex fits the lock");
static_assert(sizeof(FAST_MUTEX) == 32 || sizeof(void *) != 4, "the 32-bit x86 fast mutex is 32 bytes");

FAST_MUTEX *mutex_of(PlatformLock *lock)
{
    return reinterpret_cast<FAST_MUTEX *>(lock->backend);
}

void set_up_once(PlatformLock *lock)
{
    int32_t state = __atomic_load_n(&lock->state, __ATOMIC_ACQUIRE);
    if (state == LOCK_READY)
        return;
    if (state == LOCK_UNUSED &&
        __atomic_compare_exchange_n(&lock->state, &state, LOCK_SETTING_UP, false, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE)) {
        FAST_MUTEX *mutex = mutex_of(lock);
        mutex->count = 1;
        mutex->owner = nullptr;
        mutex->contention = 0;
        KeInitializeEvent(&mutex->event, SYNCHRONIZATION_EVENT, 0);
        __atomic_store_n(&lock->state, LOCK_READY, __ATOMIC_RELEASE);
        return;
    }
    // Another thread is setting it up: a few instructions' wait.
    while (__atomic_load_n(&lock->state, __ATOMIC_ACQUIRE) != LOCK_READY)
        __builtin_ia32_pause();
}

} // namespace

void platform_lock_acquire(PlatformLock *lock)
{
    set_up_once(lock);
    ExAcquireFastMutex(mutex_of(lock));
}

void platform_lock_release(PlatformLock *lock)
{
    ExReleaseFastMutex(mutex_of(lock));
}
