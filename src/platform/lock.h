// A lock that serialises callers of a section, for state shared by every
// caller of an export. It is zero-initialised (a global needs no
// constructor and no set-up call), not recursive, and released by the
// thread that took it.
//
// User mode spins on an atomic word (with pause) while another thread holds
// it. A kernel-mode image uses a fast mutex: a waiter sleeps, and the holder
// runs at APC_LEVEL, so it may be taken at IRQL <= APC_LEVEL only.
#ifndef CAMFX_PLATFORM_LOCK_H
#define CAMFX_PLATFORM_LOCK_H

#include <stdint.h>

struct PlatformLock {
    int32_t state; // backend's: user mode the lock word, kernel mode set-up progress
    alignas(8) unsigned char backend[40];
};

void platform_lock_acquire(PlatformLock *lock);
void platform_lock_release(PlatformLock *lock);

#endif
