/*
 * Supplies the tests with repeatable input and a repeatable rand. The byte and frame generators
 * depend only on their arguments; ScriptedRand installs a hook that plays back a list held in
 * file-level variables. A static initialiser also applies the CPU level cap as the program starts.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "camfx/platform.h"
#include "platform/cpu.h"

namespace camfx_test {

int32_t run_level_cap()
{
    const char *level = std::getenv("CAMFX_TEST_CPU_LEVEL");
    // Unset or any other value means AVX2, which is a ceiling and not a promise that the processor
    // has it.
    return level != nullptr && std::strcmp(level, "sse2") == 0 ? CPU_SSE2 : CPU_AVX2;
}

namespace {
// CAMFX_TEST_CPU_LEVEL=sse2 caps the fast paths at SSE2 for the whole test
// program, so that CTest can run the equality tests a second time on the
// paths written for processors without AVX2.
const bool cpu_level_from_environment = [] {
    camfx_limit_level(run_level_cap());
    return true;
}();
} // namespace

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::vector<uint8_t> bytes(n);
    for (auto &byte : bytes)
        byte = static_cast<uint8_t>(engine() >> 24);
    return bytes;
}

std::vector<uint8_t> grey_and_colour_runs(uint32_t seed, size_t pixels, const std::vector<uint8_t> &grey_levels,
                                          uint32_t longest_run)
{
    std::mt19937 engine(seed);
    std::vector<uint8_t> frame;
    while (frame.size() < 3 * pixels) {
        // Kind 0 is a listed grey, 1 any grey, 2 a weighted sum on a multiple of 1000 where one
        // exists, 3 a random colour. With r = g = 10, kind 2 finds b = 10, as 2990 + 5870 + 1140 =
        // 10000.
        const uint32_t kind = engine() % 4, run = 1 + engine() % longest_run;
        for (uint32_t i = 0; i < run; ++i) {
            uint32_t b = engine() % 256, g = engine() % 256, r = engine() % 256;
            if (kind == 0) {
                b = g = r = grey_levels[engine() % grey_levels.size()];
            } else if (kind == 1) {
                b = g = r = engine() % 256;
            } else if (kind == 2) {
                // The B that makes the weighted sum a multiple of 1000, if any.
                for (uint32_t c = 0; c < 256; ++c)
                    if ((299 * r + 587 * g + 114 * c) % 1000 == 0)
                        b = c;
            }
            for (uint32_t v : {b, g, r})
                frame.push_back(static_cast<uint8_t>(v));
        }
    }
    // The last run may overshoot, so the surplus is cut off.
    frame.resize(3 * pixels);
    return frame;
}

std::vector<uint8_t> pattern_bytes(size_t n, uint8_t salt)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + salt);
    return bytes;
}

namespace {
// Shared by all instances, because the hook is a plain function with no object to carry: use one
// ScriptedRand at a time.
std::vector<int> script_values;
size_t script_position = 0;
bool script_cycles = false;
int script_calls = 0;
} // namespace

ScriptedRand::ScriptedRand(std::vector<int> values, bool cycle)
{
    script_values = std::move(values);
    if (script_values.empty())
        script_values.push_back(0);
    script_position = 0;
    script_cycles = cycle;
    script_calls = 0;
    camfx_set_rand(&ScriptedRand::next);
}

ScriptedRand::~ScriptedRand()
{
    camfx_set_rand(nullptr);
}

int ScriptedRand::calls()
{
    return script_calls;
}

int ScriptedRand::next()
{
    ++script_calls;
    // Without cycling the last value repeats: {5, 8} gives 5, 8, 8; with it, 5, 8, 5.
    int value = script_values[script_position];
    if (script_position + 1 < script_values.size())
        ++script_position;
    else if (script_cycles)
        script_position = 0;
    return value;
}

std::string data_path(const std::string &relative)
{
    return std::string(CAMFX_DATA_DIR) + "/" + relative;
}

} // namespace camfx_test
