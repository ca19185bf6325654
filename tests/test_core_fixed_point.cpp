// Fixed-point helpers and the detector's memory hooks.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "camfx/platform.h"
#include "facedetect/core/core.h"
#include "platform/pool.h"

// Results equal the product plus 4096, shifted right by 13 bits. Halves therefore go towards plus
// infinity and not away from zero: -3 * 4096 gives (-12288 + 4096) >> 13 = -1.
TEST(CoreFixedPoint, Q13MulRoundsHalvesUpwards)
{
    struct Case {
        int32_t a, b, expect;
    };
    const Case cases[] = {
        {12288, 12288, 18432},                  // 1.5 * 1.5 = 2.25
        {-1, 4096, 0},                          // -0.5 rounds up to 0
        {-1, 4097, -1},         {1, 4096, 1},   // +0.5 rounds up to 1
        {1, 4095, 0},           {-3, 4096, -1}, // -1.5 rounds up to -1
        {8192, -77777, -77777},
    };
    for (const Case &c : cases)
        EXPECT_EQ(q13_mul(c.a, c.b), c.expect) << c.a << " * " << c.b;
}

// 262144 * 8192 is 2^31, so the range ends just below it on the positive side and includes it on
// the negative one.
TEST(CoreFixedPoint, Q13MulByOneIsIdentityOverTheWholeDomain)
{
    // Every x whose product with 8192 fits 32 bits.
    for (int64_t x = -262144; x < 262144; ++x)
        ASSERT_EQ(q13_mul(8192, (int32_t)x), x);
}

TEST(CoreFixedPoint, Q13MulWrapsTheProductIn32Bits)
{
    // 65536 * 65536 wraps to 0 in 32-bit arithmetic.
    EXPECT_EQ(q13_mul(65536, 65536), 0);
}

// The result is the integer root held to 0 to 255. Negative input gives 0, and from 65025 = 255 *
// 255 on it stays at 255.
TEST(CoreFixedPoint, Isqrt8Boundaries)
{
    struct Case {
        int32_t v, expect;
    };
    const Case cases[] = {{-5, 0},      {0, 0},       {1, 1},         {3, 1},         {4, 2},          {16256, 127},
                          {65024, 254}, {65025, 255}, {1000000, 255}, {INT32_MIN, 0}, {INT32_MAX, 255}};
    for (const Case &c : cases)
        EXPECT_EQ(isqrt8(c.v), c.expect) << c.v;
    // Covers each input below the saturation point and finds the root by counting up, independent
    // of the method under test.
    for (int32_t v = 0; v <= 65024; ++v) {
        int32_t r = 0;
        while ((r + 1) * (r + 1) <= v)
            ++r;
        ASSERT_EQ(isqrt8(v), r) << v;
    }
}

TEST(CoreFixedPoint, MakeFaceRectKeepsFieldOrder)
{
    const FaceRect r = make_face_rect(1, -2, 3, 4);
    // Viewing the struct as raw words makes a swapped or padded field show up.
    const int32_t *words = reinterpret_cast<const int32_t *>(&r);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], -2);
    EXPECT_EQ(words[2], 3);
    EXPECT_EQ(words[3], 4);
}

TEST(CoreMemory, DefaultAllocateAsksForSizePlusSlack)
{
    struct Case {
        uint32_t size;
        size_t request;
    };
    // The slack is 36 bytes below a size of 4096 and 68 from there on, so 4095 and 4096 pin both
    // sides of the switch.
    const Case cases[] = {{0, 36}, {4095, 4131}, {4096, 4164}, {100, 136}};
    const int live = camfx_live_allocations();
    for (const Case &c : cases) {
        uint8_t *block = static_cast<uint8_t *>(default_allocate(c.size, 0));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(pool_stats().last_request, c.request) << c.size;
        EXPECT_EQ((uintptr_t)block % 32, 0u);
        // The saved word is the pool's address, 8 to 36 bytes before start.
        uint8_t *raw;
        memcpy(&raw, block - sizeof(void *), sizeof(void *));
        EXPECT_GE(block - raw, 8);
        EXPECT_LE(block - raw, 36);
        // Even the largest offset fits: with a slack of 36 and a start 36 bytes in, the block ends
        // exactly at the end of the request.
        EXPECT_LE(block + c.size, raw + c.request);
        memset(block, 0xEE, c.size); // the sanitizer build checks the bounds
        EXPECT_EQ(default_free(block, 0), 0);
    }
    EXPECT_EQ(camfx_live_allocations(), live);
}

TEST(CoreMemory, LibAllocPassesFailureOnAndLibFreeIgnoresNull)
{
    const int live = camfx_live_allocations();
    camfx_fail_allocations_after(0);
    EXPECT_EQ(lib_alloc(16), nullptr);
    camfx_fail_allocations_after(-1);
    // A request that would wrap the 32-bit byte count is refused.
    EXPECT_EQ(lib_alloc(UINT32_MAX - 40), nullptr);
    // Freeing null must leave the live count alone, which the next line checks together with the
    // two refused requests.
    lib_free(nullptr);
    EXPECT_EQ(camfx_live_allocations(), live);

    void *block = lib_alloc(64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(camfx_live_allocations(), live + 1);
    lib_free(block);
    EXPECT_EQ(camfx_live_allocations(), live);
}
