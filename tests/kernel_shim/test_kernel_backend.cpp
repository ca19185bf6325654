// What the kernel-mode image promises its callers, checked on its objects
// against the user-mode stand-in of the kernel (shim.h): every export runs
// inside exactly one saved floating-point state, every pool block is
// non-paged and carries the library's tag, an export that cannot save the
// state leaves the caller's buffers alone, and the lock sets its fast mutex
// up once and serialises its holders.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "platform/lock.h"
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
        {"FaceTrackDLL", [](Buffers &b, int32_t w) { FaceTrackDLL(b.src.data(), b.faces, &b.face_count, w, H, CAMFX_TRACK_I420); }},
        {"zoom", [](Buffers &b, int32_t w) { zoom(b.src.data(), w, H, W / 2, H / 2, W / 2, H / 2, 150, CAMFX_TRACK_YUY2); }},
        {"auto_zoom", [](Buffers &b, int32_t w) {
             b.faces[0] = {20, 20, 8};
             auto_zoom(b.src.data(), b.faces, 1, w, H, &b.zoom_cx, &b.zoom_cy, &b.zoom_width, CAMFX_TRACK_I420, 0);
         }},
        {"FxVideoRelievo", [](Buffers &b, int32_t w) { FxVideoRelievo(b.src.data(), b.luma.data(), w, H, CAMFX_EFFECT_RGB24); }},
        {"FxVideoEngrave", [](Buffers &b, int32_t w) { FxVideoEngrave(b.src.data(), b.luma.data(), w, H, CAMFX_EFFECT_RGB24); }},
        {"FxVideoWobble", [](Buffers &b, int32_t w) { FxVideoWobble(b.src.data(), b.dst.data(), b.luma.data(), w, H); }},
        {"FxVideoMosaic", [](Buffers &b, int32_t w) { FxVideoMosaic(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_I420); }},
        {"FxVideoGray", [](Buffers &b, int32_t w) { FxVideoGray(b.src.data(), w, H, CAMFX_EFFECT_RGB24); }},
        {"FxVideoNegative", [](Buffers &b, int32_t w) { FxVideoNegative(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_YUY2); }},
        {"FxVideoPseudo", [](Buffers &b, int32_t w) { FxVideoPseudo(b.src.data(), b.dst.data(), w, H); }},
        {"FxVideoDiffuse", [](Buffers &b, int32_t w) { FxVideoDiffuse(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_RGB24); }},
        {"FxVideoGauss", [](Buffers &b, int32_t w) { FxVideoGauss(b.src.data(), b.dst.data(), w, H); }},
        {"FxVideoContour", [](Buffers &b, int32_t w) { FxVideoContour(b.src.data(), b.dst.data(), w, H); }},
        {"FxVideoEdge", [](Buffers &b, int32_t w) { FxVideoEdge(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_I420); }},
        {"FxVideoFrame", [](Buffers &b, int32_t w) { FxVideoFrame(b.src.data(), b.dst.data(), b.aux.data(), w, H, CAMFX_EFFECT_RGB24); }},
        {"FxVideoAnimate", [](Buffers &b, int32_t w) { FxVideoAnimate(b.dst.data(), b.aux.data(), w, H, 16, 16, CAMFX_EFFECT_RGB24); }},
        {"FxVideoResize", [](Buffers &b, int32_t w) { FxVideoResize(b.src.data(), b.dst.data(), w, H, 60, 4, 4, CAMFX_EFFECT_RGB24); }},
        {"FxVideoAuto", [](Buffers &b, int32_t w) { FxVideoAuto(b.src.data(), b.dst.data(), w, H, CAMFX_EFFECT_I420); }},
        {"FxVideoZoom", [](Buffers &b, int32_t w) { FxVideoZoom(b.src.data(), b.dst.data(), w, H, 4, 4, 150, CAMFX_EFFECT_YUY2); }},
        {"SFWaveWrap", [](Buffers &b, int32_t w) { SFWaveWrap(b.src.data(), b.dst.data(), w, H, 4, 10, 8, CAMFX_EFFECT_RGB24); }},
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
    Buffers b;
    const KernelShimFloatingPoint before = kernel_shim_floating_point();
    EXPECT_EQ(DriverEntry(nullptr, nullptr), 0);
    EXPECT_EQ(DllUnload(), 0);
    EXPECT_EQ(kernel_shim_floating_point().saves, before.saves) << "the entries compute nothing";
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
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                platform_lock_acquire(&lock);
                // A read-modify-write that loses updates unless serialised.
                const int64_t seen = __atomic_load_n(&counter, __ATOMIC_RELAXED);
                std::this_thread::yield();
                __atomic_store_n(&counter, seen + 1, __ATOMIC_RELAXED);
                platform_lock_release(&lock);
            }
        });
    for (std::thread &t : threads)
        t.join();
    const KernelShimCounts after = kernel_shim_counts();
    EXPECT_EQ(counter, THREADS * ROUNDS);
    EXPECT_EQ(after.events_initialised - before.events_initialised, 1);
    EXPECT_EQ(after.mutex_acquisitions - before.mutex_acquisitions, THREADS * ROUNDS);
}
