// The fast kernels against the plain ones: a call runs on its own copy of
// one input with the plain kernels forced and then at every vector level
// the processor has (no higher than the cap CAMFX_TEST_CPU_LEVEL sets for
// the whole run), and every result must equal the plain one exactly.
//
//     EXPECT_TRUE(fast_equals_plain(frame, [&](Bytes &f) { FxVideoGray(f.data(), w, h, format); })) << where;
//
// The input is any copyable type with ==: a byte vector, or a struct of the
// buffers and results one call touches. Byte vectors report the first byte
// that differs. Frame sizes and layouts for such tables are below.
#ifndef CAMFX_TESTS_FAST_PATHS_H
#define CAMFX_TESTS_FAST_PATHS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace camfx_test {

using Bytes = std::vector<uint8_t>;

// One way through the kernels: the plain ones, or the fastest at most `level`.
struct CodePath {
    const char *name; // "plain", "sse2", "avx2"
    bool plain;       // camfx_force_plain(true)
    int32_t level;    // else the cap given to camfx_limit_level
};

// The plain path.
CodePath plain_path();

// Each vector level from SSE2 up to the processor's best and the run's cap,
// in that order; empty in a build without vector code.
std::vector<CodePath> vector_paths();

// Takes `path` for its lifetime, then returns to the run's own level
// (the fastest, capped by CAMFX_TEST_CPU_LEVEL).
class OnPath {
public:
    explicit OnPath(const CodePath &path);
    ~OnPath();
    OnPath(const OnPath &) = delete;
    OnPath &operator=(const OnPath &) = delete;
};

// Index of the first byte that differs, the shorter size when one is a
// prefix of the other, or -1 when both are equal.
long first_difference(const Bytes &a, const Bytes &b);

namespace detail {
inline void explain(::testing::AssertionResult &result, const Bytes &plain, const Bytes &fast)
{
    const long at = first_difference(plain, fast);
    result << ", first at byte " << at << " of " << plain.size();
    if (at >= 0 && static_cast<size_t>(at) < plain.size() && static_cast<size_t>(at) < fast.size())
        result << " (plain " << int(plain[static_cast<size_t>(at)]) << ", fast " << int(fast[static_cast<size_t>(at)])
               << ")";
}
template <typename State>
void explain(::testing::AssertionResult &, const State &, const State &)
{
}
} // namespace detail

// Runs call(copy) on the plain path and on every vector path, each on a
// fresh copy of `input`, and succeeds when every copy ends equal to the
// plain one. The call may do its own set-up (seed rand, poison memory)
// since it runs the same way on every path.
template <typename State, typename Call>
::testing::AssertionResult fast_equals_plain(const State &input, Call call)
{
    State plain = input;
    {
        OnPath on(plain_path());
        call(plain);
    }
    for (const CodePath &path : vector_paths()) {
        State fast = input;
        {
            OnPath on(path);
            call(fast);
        }
        if (!(fast == plain)) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            failure << path.name << " differs from plain";
            detail::explain(failure, plain, fast);
            return failure;
        }
    }
    return ::testing::AssertionSuccess();
}

// As above, for a call whose expected result comes from elsewhere (a plain
// kernel called directly, say): succeeds when call(copy) on the plain path
// and on every vector path leaves `expect`.
template <typename State, typename Call>
::testing::AssertionResult every_path_gives(const State &input, const State &expect, Call call)
{
    std::vector<CodePath> paths = vector_paths();
    paths.insert(paths.begin(), plain_path());
    for (const CodePath &path : paths) {
        State got = input;
        {
            OnPath on(path);
            call(got);
        }
        if (!(got == expect)) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            failure << path.name << " differs from the expected result";
            detail::explain(failure, expect, got);
            return failure;
        }
    }
    return ::testing::AssertionSuccess();
}

// Frame tables for effect comparisons.
struct FrameSize {
    int32_t width, height;
};

// The effect layouts (RGB24, I420, YUY2).
extern const int32_t EFFECT_LAYOUTS[3];

// Sizes where vector code meets its edges (one pixel, one row, one column,
// around 16 and 32 bytes, a 640-pixel row), then `count` random sizes of at
// most max_width by max_height drawn from `seed`.
std::vector<FrameSize> edge_and_random_sizes(uint32_t seed, int count, int32_t max_width, int32_t max_height);

// frame_bytes of an effect frame as a size_t (0 for empty sides).
size_t effect_bytes(FrameSize size, int32_t layout);

// "WxH layout L", for failure messages.
std::string describe(FrameSize size, int32_t layout);

} // namespace camfx_test

#endif
