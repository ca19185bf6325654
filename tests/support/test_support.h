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

// Path of a file in the shared data folder (faces, negatives, demo).
std::string data_path(const std::string &relative);

} // namespace camfx_test

#endif
