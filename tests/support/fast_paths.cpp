/*
 * Switches the library between its plain and vector kernels and supplies sizes, byte counts and
 * labels for comparing them. An OnPath sets both the forced-plain flag and the level cap when
 * built, and its destructor puts the run's defaults back.
 */
#include "support/fast_paths.h"

#include <algorithm>
#include <random>

#include "camfx/camfx.h"
#include "platform/cpu.h"
#include "support/test_support.h"

namespace camfx_test {

CodePath plain_path()
{
    return {"plain", true, CPU_PLAIN};
}

std::vector<CodePath> vector_paths()
{
    std::vector<CodePath> paths;
    // The lower of the two limits decides: an AVX2 processor with the run capped at SSE2 yields
    // the sse2 path alone.
    const int32_t best = std::min(cpu_detected_level(), run_level_cap());
    if (best >= CPU_SSE2)
        paths.push_back({"sse2", false, CPU_SSE2});
    if (best >= CPU_AVX2)
        paths.push_back({"avx2", false, CPU_AVX2});
    return paths;
}

OnPath::OnPath(const CodePath &path)
{
    camfx_force_plain(path.plain);
    camfx_limit_level(path.plain ? run_level_cap() : path.level);
}

OnPath::~OnPath()
{
    // Goes back to the run's defaults, not to the settings found on entry, so an inner OnPath
    // would end an outer one early.
    camfx_force_plain(false);
    camfx_limit_level(run_level_cap());
}

long first_difference(const Bytes &a, const Bytes &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<long>(i);
    // With no mismatch in the common part, {1, 2} against {1, 2, 3} gives 2.
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

const int32_t EFFECT_LAYOUTS[3] = {CAMFX_EFFECT_RGB24, CAMFX_EFFECT_I420, CAMFX_EFFECT_YUY2};

std::vector<FrameSize> edge_and_random_sizes(uint32_t seed, int count, int32_t max_width, int32_t max_height)
{
    std::vector<FrameSize> sizes = {{1, 1}, {2, 2}, {1, 7}, {15, 1}, {16, 1}, {17, 3}, {31, 2}, {33, 2}, {640, 4}};
    std::mt19937 engine(seed);
    for (int i = 0; i < count; ++i) {
        const int32_t w = 1 + static_cast<int32_t>(engine() % static_cast<uint32_t>(max_width));
        const int32_t h = 1 + static_cast<int32_t>(engine() % static_cast<uint32_t>(max_height));
        sizes.push_back({w, h});
    }
    return sizes;
}

size_t effect_bytes(FrameSize size, int32_t layout)
{
    return static_cast<size_t>(frame_bytes(size.width, size.height, layout));
}

std::string describe(FrameSize size, int32_t layout)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height) + " layout " + std::to_string(layout);
}

} // namespace camfx_test
