// What the kernel-mode image promises its callers, checked on its objects
// against the user-mode stand-in of the kernel (shim.h): every export runs
// inside exactly one saved floating-point state, every pool block is
// non-paged and carries the library's tag, an export that cannot save the
// state leaves the caller's buffers alone, the lock sets its fast mutex
// up once and serialises its holders, and the run-time helpers the image
// supplies itself compute what the C library would.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "platform/kernel/nt.h"
#include "platform/lock.h"
#include "support/lock_contention.h"
#include "platform/pool.h"
#include "shim.h"
#include "support/test_support.h"

namespace {

using camfx_test::pattern_bytes;
using camfx_test::random_bytes;

constexpr int32_t W = 64, H = 48;

// Buffers large enough for any layout of a W x H frame.
struct Buffers {
    std::vector<uint8_t> src = random_bytes(4 * W * H, 1);
    std::vector<uint8_t> dst = pattern_bytes(4 * W * H);
    std::vector<uint8_t> aux = random_bytes(4 * W * H, 2);
    std::vector<uint8_t> luma = std::vector<uint8_t>(W * H);
    FaceHit faces[CAMFX_MAX_FACES] = {};
    int32_t face_count = -1;
    int32_t zoom_cx = W / 2, zoom_cy = H / 2, zoom_width = W;
};

struct ExportCall {
    const char *name;
    std::function<void(Buffers &, int32_t width)> call;
};

// Every export but the load and unload entries, in a layout it handles.
const std::vector<ExportCall> &export_calls()
{
    static const std::vector<ExportCall> calls = {
        {"FaceTrackDLL",
         [](Buffers &b, int32_t w) { FaceTrackDLL(b.src.data(), b.faces, &b.face_count, w, H, CAMFX_TRACK_I420); }},
        {"zoom",
         [](Buffers &b, int32_t w) { zoom(b.src.data(), w, H, W / 2, H / 2, W / 2, H / 2, 150, CAMFX_TRACK_YUY2); }},
        {"auto_zoom",
         [](Buffers &b, int32_t w) {
             b.faces[0] = {20, 20, 8};
             auto_zoom(b.src.data(), b.faces, 1, w, H, &b.zoom_cx, &b.zoom_cy, &b.zoom_width, CAMFX_TRACK_I420, 0);
         }},
        {"FxVideoRelievo",
         [](Buffers &b, int32_t w) { FxVideoRelievo(b.src.data(), b.luma.data(), w, H, CAMFX_EFFECT_RGB24); }},
        {"FxVideoEngrave",
         [](Buffers &b, int32_t w) { FxVideoEngrave(b.src.data(), b.luma.data(), w, H, CAMFX_EFFECT_RGB24); }},
        {"FxVideoWobble",
         [](Buffers &b, int32_t w) { FxVideoWobble(b.src.data(), b.dst.data(), b.luma.data(), w, H); }},
        {"FxVideoMosaic",
         [](Buffers &b, int32_t w) { FxVideoMosaic(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_I420); }},
        {"FxVideoGray", [](Buffers &b, int32_t w) { FxVideoGray(b.src.data(), w, H, CAMFX_EFFECT_RGB24); }},
        {"FxVideoNegative",
         [](Buffers &b, int32_t w) { FxVideoNegative(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_YUY2); }},
        {"FxVideoPseudo", [](Buffers &b, int32_t w) { FxVideoPseudo(b.src.data(), b.dst.data(), w, H); }},
        {"FxVideoDiffuse",
         [](Buffers &b, int32_t w) { FxVideoDiffuse(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_RGB24); }},
        {"FxVideoGauss", [](Buffers &b, int32_t w) { FxVideoGauss(b.src.data(), b.dst.data(), w, H); }},
        {"FxVideoContour", [](Buffers &b, int32_t w) { FxVideoContour(b.src.data(), b.dst.data(), w, H); }},
        {"FxVideoEdge",
         [](Buffers &b, int32_t w) { FxVideoEdge(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_I420); }},
        {"FxVideoFrame",
         [](Buffers &b, int32_t w) {
             FxVideoFrame(b.src.data(), b.dst.data(), b.aux.data(), w, H, CAMFX_EFFECT_RGB24);
         }},
        {"FxVideoAnimate",
         [](Buffers &b, int32_t w) { FxVideoAnimate(b.dst.data(), b.aux.data(), w, H, 16, 16, CAMFX_EFFECT_RGB24); }},
        {"FxVideoResize",
         [](Buffers &b, int32_t w) { FxVideoResize(b.src.data(), b.dst.data(), w, H, 60, 4, 4, CAMFX_EFFECT_RGB24); }},
        {"FxVideoAuto",
         [](Buffers &b, int32_t w) { FxVideoAuto(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_I420); }},
        {"FxVideoZoom",
         [](Buffers &b, int32_t w) { FxVideoZoom(b.src.data(), b.dst.data(), w, H, 4, 4, 150, CAMFX_EFFECT_YUY2); }},
        {"SFWaveWrap",
         [](Buffers &b, int32_t w) { SFWaveWrap(b.src.data(), b.dst.data(), w, H, 4, 10, 8, CAMFX_EFFECT_RGB24); }},
        {"SFGrid", [](Buffers &b, int32_t w) { SFGrid(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_I420); }},
        {"SFBlow", [](Buffers &b, int32_t w) { SFBlow(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_YUY2); }},
    };
    return calls;
}

} // namespace

TEST(KernelBackend, EveryExportSavesAndRestoresTheFloatingPointStateOncePerCall)
{
    // A frame to work on, and an empty one that returns at once: both must
    // run inside one save.
    for (const ExportCall &e : export_calls())
        for (const int32_t width : {W, 0}) {
            Buffers b;
            const KernelShimFloatingPoint before = kernel_shim_floating_point();
            e.call(b, width);
            const KernelShimFloatingPoint after = kernel_shim_floating_point();
            EXPECT_EQ(after.saves - before.saves, 1) << e.name << " width " << width;
            EXPECT_EQ(after.restores - before.restores, 1) << e.name << " width " << width;
            EXPECT_EQ(after.depth, 0) << e.name << " width " << width;
        }
    const KernelShimFloatingPoint before = kernel_shim_floating_point();
    EXPECT_EQ(DriverEntry(nullptr, nullptr), 0);
    EXPECT_EQ(DllUnload(), 0);
    EXPECT_EQ(kernel_shim_floating_point().saves, before.saves) << "the entries compute nothing";
}

extern "C" NTSTATUS CAMFX_NTAPI camfx_driver_entry(void *driver_object, void *registry_path);

TEST(KernelBackend, TheImageEntryPointIsCalledAsTheSystemCallsIt)
{
    // stdcall: the entry pops its two arguments. Called many times from one
    // frame, a mismatch would walk the stack pointer away.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(camfx_driver_entry(nullptr, nullptr), STATUS_SUCCESS);
}

TEST(KernelBackend, AnExportThatCannotSaveTheStateLeavesTheBuffersAlone)
{
    for (const ExportCall &e : export_calls()) {
        Buffers b;
        const Buffers untouched = b;
        const KernelShimCounts pool_before = kernel_shim_counts();
        kernel_shim_refuse_floating_point(true);
        e.call(b, W);
        kernel_shim_refuse_floating_point(false);
        EXPECT_EQ(b.src, untouched.src) << e.name;
        EXPECT_EQ(b.dst, untouched.dst) << e.name;
        EXPECT_EQ(b.aux, untouched.aux) << e.name;
        EXPECT_EQ(b.luma, untouched.luma) << e.name;
        EXPECT_EQ(b.zoom_width, untouched.zoom_width) << e.name;
        EXPECT_EQ(kernel_shim_counts().pool_allocations, pool_before.pool_allocations) << e.name;
        if (e.name == std::string("FaceTrackDLL")) {
            EXPECT_EQ(b.face_count, 0) << "no face without the floating-point state";
        }
    }
}

TEST(KernelBackend, EveryPoolBlockIsNonPagedAndCarriesTheTag)
{
    // The face tracker's pools, zoom's row tables and the pool layer itself;
    // the stand-in aborts on a release under another tag.
    const KernelShimCounts before = kernel_shim_counts();
    for (const ExportCall &e : export_calls()) {
        Buffers b;
        e.call(b, W);
    }
    void *block = pool_allocate(NON_PAGED_POOL, 100, ALLOC_TAG);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << "16-byte aligned over the kernel's 8";
    pool_free(block);
    const KernelShimCounts after = kernel_shim_counts();
    EXPECT_GT(after.pool_allocations, before.pool_allocations);
    EXPECT_EQ(after.foreign_tags, 0);
    EXPECT_EQ(after.paged_allocations, 0);
    // Every block the pool layer counts is one kernel block, and back.
    EXPECT_EQ(after.live_blocks, camfx_live_allocations());
    EXPECT_EQ(after.pool_frees - before.pool_frees,
              (after.pool_allocations - before.pool_allocations) - (after.live_blocks - before.live_blocks));
}

TEST(KernelBackend, LockSetsItsMutexUpOnceAndSerialisesHolders)
{
    static PlatformLock lock; // zero-initialised, as a library global is
    const KernelShimCounts before = kernel_shim_counts();
    constexpr int THREADS = 4, ROUNDS = 2000;
    EXPECT_EQ(count_under_lock(&lock, THREADS, ROUNDS), THREADS * ROUNDS);
    const KernelShimCounts after = kernel_shim_counts();
    EXPECT_EQ(after.events_initialised - before.events_initialised, 1);
    EXPECT_EQ(after.mutex_acquisitions - before.mutex_acquisitions, THREADS * ROUNDS);
}

// In these programs the compiler's 64-bit division helpers and floor are the
// kernel backend's (src/platform/kernel/runtime.cpp), over the kernel's
// division routines; volatile operands keep the compiler from folding.
TEST(KernelRuntime, SixtyFourBitDivisionTruncatesTowardsZero)
{
    struct Case {
        int64_t a, b, quotient, remainder;
    } cases[] = {
        {7, 2, 3, 1},
        {-7, 2, -3, -1},
        {7, -2, -3, 1},
        {-7, -2, 3, -1},
        {INT64_MIN + 1, 3, -3074457345618258602, -1},
        {1099511627781, 8589934593, 127, 8589934470}, // a divisor over 32 bits
        {-1099511627781, 8589934593, -127, -8589934470},
        {1000000000000000000, -7, -142857142857142857, 1},
        {5, 1000000000000, 0, 5},
    };
    for (const Case &c : cases) {
        volatile int64_t a = c.a, b = c.b;
        const int64_t q = a / b, r = a % b; // together: __divmoddi4
        volatile int64_t a2 = c.a, b2 = c.b;
        EXPECT_EQ(q, c.quotient) << c.a << " / " << c.b;
        EXPECT_EQ(r, c.remainder) << c.a << " % " << c.b;
        EXPECT_EQ(a2 / b2, c.quotient) << c.a << " / " << c.b;
    }
    volatile uint64_t big = UINT64_MAX, d1 = 4294967299u, d2 = 10;
    EXPECT_EQ(big / d1, 4294967293u);
    EXPECT_EQ(big % d1, 8u);
    EXPECT_EQ(big / d2, 1844674407370955161u);
    EXPECT_EQ(big % d2, 5u);
}

TEST(KernelRuntime, FloorRoundsTowardsMinusInfinity)
{
    const double inf = __builtin_inf();
    struct Case {
        double x, expect;
    } cases[] = {
        {0.0, 0.0},    {2.5, 2.0},     {-2.5, -3.0},
        {-0.25, -1.0}, {0.25, 0.0},    {-1.0, -1.0},
        {-1.5, -2.0},  {1e300, 1e300}, {-4503599627370495.5, -4503599627370496.0},
        {inf, inf},    {-inf, -inf},   {-0.999999999999, -1.0},
    };
    for (const Case &c : cases) {
        volatile double x = c.x;
        EXPECT_EQ(floor(x), c.expect) << c.x;
    }
    volatile double negative_zero = -0.0, nan = __builtin_nan("");
    EXPECT_TRUE(__builtin_signbit(floor(negative_zero))) << "-0 stays -0";
    EXPECT_NE(floor(nan), floor(nan)) << "NaN stays NaN";
}
