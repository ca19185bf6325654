// Threads that take a PlatformLock in turn around a read-modify-write that
// loses updates unless the lock serialises them.
#ifndef CAMFX_TESTS_SUPPORT_LOCK_CONTENTION_H
#define CAMFX_TESTS_SUPPORT_LOCK_CONTENTION_H

#include <stdint.h>

#include <thread>
#include <vector>

#include "platform/lock.h"

// The count that `threads` threads reach by each adding 1 `rounds` times
// under the lock: threads * rounds when no update was lost.
inline int64_t count_under_lock(PlatformLock *lock, int threads, int rounds)
{
    int64_t counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                platform_lock_acquire(lock);
                const int64_t seen = __atomic_load_n(&counter, __ATOMIC_RELAXED);
                std::this_thread::yield();
                __atomic_store_n(&counter, seen + 1, __ATOMIC_RELAXED);
                platform_lock_release(lock);
            }
        });
    for (std::thread &w : workers)
        w.join();
    return counter;
}

#endif
