// The platform layer: the built-in generator, the host hooks and the pool.
#include <gtest/gtest.h>

#include "camfx/platform.h"
#include "platform/lock.h"
#include "support/lock_contention.h"
#include "platform/pool.h"
#include "platform/random.h"
#include "support/test_support.h"

// Checks random numbers, pool blocks and the lock through process-wide state: a seed, a
// replaceable generator, a live-block count and a failure countdown. Each test therefore sets its
// own seed or compares with a count taken at its start, and puts back what it switched.
TEST(PlatformRand, ClassicGeneratorSequence)
{
    // state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF.
    camfx_srand(1);
    // From seed 1 the state becomes 214013 + 2531011 = 2745024, and shifting that right by 16 bits
    // gives 41.
    EXPECT_EQ(platform_rand(), 41);
    EXPECT_EQ(platform_rand(), 18467);
    EXPECT_EQ(platform_rand(), 6334);
    EXPECT_EQ(platform_rand(), 26500);
    // Seeding again restarts the sequence, so the same first value must return.
    camfx_srand(1);
    EXPECT_EQ(platform_rand(), 41);
}

TEST(PlatformRand, StaysInRange)
{
    camfx_srand(12345);
    for (int i = 0; i < 100000; ++i) {
        int32_t v = platform_rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, RAND_LIMIT);
    }
}

TEST(PlatformRand, HostGeneratorReplacesAndNullRestores)
{
    {
        camfx_test::ScriptedRand script({7, 9});
        EXPECT_EQ(platform_rand(), 7);
        EXPECT_EQ(platform_rand(), 9);
        // The script holds two values; a third call repeats the last one and still counts as a
        // call.
        EXPECT_EQ(platform_rand(), 9);
        EXPECT_EQ(camfx_test::ScriptedRand::calls(), 3);
    }
    camfx_srand(1);
    EXPECT_EQ(platform_rand(), 41);
}

TEST(Pool, CountsLiveBlocksAndRecordsRequest)
{
    // A baseline, not zero, because other tests may hold blocks, as PoolDeathTest does with its
    // static one.
    const int before = camfx_live_allocations();
    void *a = pool_allocate(NON_PAGED_POOL, 100, ALLOC_TAG);
    void *b = pool_allocate(NON_PAGED_POOL, 0, ALLOC_TAG);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The latest request was for 0 bytes, which still yields a real block that counts as live and
    // must be freed.
    EXPECT_EQ(pool_stats().last_request, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    // Alignment must not depend on malloc's: try many sizes.
    for (size_t bytes = 1; bytes < 200; ++bytes) {
        void *block = pool_allocate(NON_PAGED_POOL, bytes, ALLOC_TAG);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << bytes;
        pool_free(block);
    }
    EXPECT_EQ(camfx_live_allocations(), before + 2);
    pool_free(a);
    pool_free(b);
    pool_free(nullptr);
    EXPECT_EQ(camfx_live_allocations(), before);
}

TEST(Pool, FailsAfterNAllocationsUntilTurnedOff)
{
    const int before = camfx_live_allocations();
    camfx_fail_allocations_after(2);
    void *a = pool_allocate(NON_PAGED_POOL, 8, ALLOC_TAG);
    void *b = pool_allocate(NON_PAGED_POOL, 8, ALLOC_TAG);
    void *c = pool_allocate(NON_PAGED_POOL, 8, ALLOC_TAG);
    void *d = pool_allocate(NON_PAGED_POOL, 8, ALLOC_TAG);
    // Failure persists once the two allowed allocations are used up, so it must be turned off or
    // later allocations would fail too.
    camfx_fail_allocations_after(-1);
    void *e = pool_allocate(NON_PAGED_POOL, 8, ALLOC_TAG);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(d, nullptr);
    EXPECT_NE(e, nullptr);
    pool_free(a);
    pool_free(b);
    pool_free(e);
    EXPECT_EQ(camfx_live_allocations(), before);

    // With 0 the very next allocation fails.
    camfx_fail_allocations_after(0);
    EXPECT_EQ(pool_allocate(NON_PAGED_POOL, 8, ALLOC_TAG), nullptr);
    camfx_fail_allocations_after(-1);
}

TEST(PoolDeathTest, ReleasingAWrongTagTraps)
{
    // Kept reachable: the parent process can never release it.
    static void *block = pool_allocate(NON_PAGED_POOL, 16, 0x12345678u);
    ASSERT_NE(block, nullptr);
    // pool_free receives no tag, so the mismatch has to be found from the block itself.
    EXPECT_DEATH(pool_free(block), "");
}

TEST(PlatformLock, SerialisesHoldersFromAZeroedStart)
{
    // A global lock has no constructor: zeroed storage must be a free lock.
    static PlatformLock lock;
    constexpr int THREADS = 4, ROUNDS = 2000;
    // 4 threads of 2000 rounds must total 8000; overlapping holders could lose updates and end
    // lower.
    EXPECT_EQ(count_under_lock(&lock, THREADS, ROUNDS), THREADS * ROUNDS);
}
