// Shared pieces of the fuzz targets: reading arguments out of the fuzzer's
// bytes, frame buffers of exactly the size the library may touch, a rand
// source scripted from the input, and a failure report that aborts (so
// that libFuzzer and the replay runner both stop on a broken invariant).
#ifndef CAMFX_TESTS_FUZZ_SUPPORT_H
#define CAMFX_TESTS_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"

namespace camfx_fuzz {

[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                                          \
  do {                                                                                                                 \
    if (!(condition))                                                                                                  \
      ::camfx_fuzz::fail(#condition, __FILE__, __LINE__);                                                              \
  } while (0)

// Takes values from the front of the input; once it is used up every value
// is 0, so that short inputs still make complete calls.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= (uint32_t)u8() << (8 * i);
        return v;
    }
    int32_t i32() { return (int32_t)u32(); }
    bool flag() { return (u8() & 1) != 0; }
    // A value in lo..hi (inclusive), the bounds first brought into the
    // int32_t range; lo when hi is below lo.
    int32_t range(int64_t lo, int64_t hi)
    {
        lo = lo < INT32_MIN ? INT32_MIN : (lo > INT32_MAX ? INT32_MAX : lo);
        hi = hi < INT32_MIN ? INT32_MIN : (hi > INT32_MAX ? INT32_MAX : hi);
        if (hi <= lo)
            return (int32_t)lo;
        const uint64_t span = (uint64_t)(hi - lo) + 1;
        return (int32_t)(lo + (int64_t)(u32() % span));
    }
    // An argument that is usually ordinary but sometimes far outside the
    // interface: the extremes of int32_t and their neighbours, or any value.
    int32_t wild(int64_t lo, int64_t hi)
    {
        static const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -65536, -1000,         -2,       -1, 0, 1, 2, 255,
                                           256,       1000,          65536,  INT32_MAX - 1, INT32_MAX};
        const uint8_t kind = u8();
        if (kind < 200)
            return range(lo, hi);
        if (kind < 240)
            return extremes[u8() % (sizeof extremes / sizeof extremes[0])];
        return i32();
    }
    // The bytes not yet taken.
    const uint8_t *rest() const { return data_ + (pos_ < size_ ? pos_ : size_); }
    size_t rest_size() const { return pos_ < size_ ? size_ - pos_ : 0; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// A heap block of exactly `size` bytes (a distinct pointer even for 0
// bytes), so that AddressSanitizer reports any access past its end.
class Buffer {
public:
    explicit Buffer(size_t size) : size_(size), bytes_(new uint8_t[size]) {}
    uint8_t *data() { return bytes_.get(); }
    const uint8_t *data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    // Fills with the bytes of `pattern` repeated, or a salted ramp when the
    // pattern is empty.
    void fill(const uint8_t *pattern, size_t pattern_size, uint8_t salt = 0)
    {
        // Locals, since the byte stores may alias the members.
        uint8_t *bytes = bytes_.get();
        const size_t size = size_;
        for (size_t i = 0; i < size; ++i)
            bytes[i] = pattern_size ? pattern[i % pattern_size] : (uint8_t)(i * 7 + salt);
    }
    std::vector<uint8_t> copy() const { return std::vector<uint8_t>(bytes_.get(), bytes_.get() + size_); }
    bool equals(const std::vector<uint8_t> &other) const
    {
        return other.size() == size_ && (size_ == 0 || std::memcmp(bytes_.get(), other.data(), size_) == 0);
    }
    void assign(const std::vector<uint8_t> &other)
    {
        if (other.size() == size_ && size_ != 0)
            std::memcpy(bytes_.get(), other.data(), size_);
    }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};

// The library's rand, scripted from the input: the values cycle, and
// restart() replays them from the first, so that two runs of one call see
// the same numbers.
class ScriptedRand {
public:
    explicit ScriptedRand(Input &in)
    {
        const int n = 1 + in.u8() % 16;
        for (int i = 0; i < n; ++i)
            values_.push_back((int)(in.u32() & 0x7FFF));
        active_ = this;
        camfx_set_rand(&ScriptedRand::next);
    }
    ~ScriptedRand()
    {
        camfx_set_rand(nullptr);
        active_ = nullptr;
    }
    ScriptedRand(const ScriptedRand &) = delete;
    ScriptedRand &operator=(const ScriptedRand &) = delete;
    void restart()
    {
        position_ = 0;
        calls_ = 0;
    }
    long calls() const { return calls_; }

private:
    static int next()
    {
        ScriptedRand *self = active_;
        ++self->calls_;
        const int v = self->values_[self->position_];
        self->position_ = (self->position_ + 1) % self->values_.size();
        return v;
    }
    static inline ScriptedRand *active_ = nullptr;
    std::vector<int> values_;
    size_t position_ = 0;
    long calls_ = 0;
};

// Turns allocation failure off when a target leaves, whatever it set.
struct AllocationFailureOff {
    ~AllocationFailureOff() { camfx_fail_allocations_after(-1); }
};

} // namespace camfx_fuzz

#endif
