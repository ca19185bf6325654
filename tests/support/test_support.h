// Shared helpers for the test suite: random frames, byte patterns and a
// scripted random number source.
#ifndef CAMFX_TESTS_SUPPORT_H
#define CAMFX_TESTS_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace camfx_test {

// n bytes from a seeded generator (independent of the library's rand).
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);

// n bytes of a recognisable pattern (byte i is (i * 7 + salt) & 0xFF).
std::vector<uint8_t> pattern_bytes(size_t n, uint8_t salt = 0xA5);

// An RGB24 picture of `pixels` pixels in runs of 1 to longest_run pixels of
// one kind each: grey pixels of the given levels, other grey pixels, colours
// whose weighted luma sum 299 R + 587 G + 114 B is a multiple of 1000 (where
// one exists for the R and G drawn) and other colours. The fast colour paths
// treat such runs, and the steps where they change, differently.
std::vector<uint8_t> grey_and_colour_runs(uint32_t seed, size_t pixels, const std::vector<uint8_t> &grey_levels,
                                          uint32_t longest_run);

// Installs a scripted rand source for its lifetime: it returns the values in
// order and then repeats the last one (or cycles when `cycle` is true), and
// counts the calls. Restores the built-in generator on destruction.
class ScriptedRand {
public:
    explicit ScriptedRand(std::vector<int> values, bool cycle = false);
    ~ScriptedRand();
    ScriptedRand(const ScriptedRand &) = delete;
    ScriptedRand &operator=(const ScriptedRand &) = delete;
    static int calls();

private:
    static int next();
};

// The highest vector level this test run may use: CPU_SSE2 when the
// environment sets CAMFX_TEST_CPU_LEVEL=sse2, else CPU_AVX2.
int32_t run_level_cap();

// Path of a file in the shared data folder (faces, negatives, demo).
std::string data_path(const std::string &relative);

} // namespace camfx_test

#endif
