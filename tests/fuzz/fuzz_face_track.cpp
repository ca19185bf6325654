// Fuzz target for FaceTrackDLL.
//
// The input gives the frame size, the format, an allocation failure point
// and a grey picture; the target lays the picture out as the luma of the
// chosen layout (upright, so that layouts stored bottom-up are flipped) with
// the other bytes from the input too, in a buffer of exactly
// track_frame_bytes. Checked for every input:
// - the count is 0..10, the hits past it are untouched, every hit's centre
//   lies inside the frame and its size is even and not negative;
// - a second call on the same frame gives the same hits and leaves the
//   number of live pool blocks where the first left it (the detector's
//   cascade and pool grow to the largest frame seen and then stay);
// - the same picture in a second layout gives the same faces, their rows
//   mirrored for the bottom-up layouts, and the plain path the faces of
//   the vector fast path;
// - a call that runs out of pool reports either no face with the hits
//   untouched or what the call without failure reports, and the next call
//   without failure is normal again, also after a failed first call.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/cpu.h"

using camfx_fuzz::Buffer;
using camfx_fuzz::Input;

namespace {

constexpr int64_t MAX_PIXELS = 1 << 16;
constexpr FaceHit UNTOUCHED = {0x5A5A5A5A, -0x5A5A5A5B, 0x3C3C3C3C};

bool verbose()
{
    static const bool on = std::getenv("CAMFX_FUZZ_VERBOSE") != nullptr;
    return on;
}

struct Result {
    int32_t count;
    FaceHit faces[CAMFX_MAX_FACES];
    bool operator==(const Result &other) const
    {
        if (count != other.count)
            return false;
        for (int32_t i = 0; i < CAMFX_MAX_FACES; ++i)
            if (faces[i].cx != other.faces[i].cx || faces[i].cy != other.faces[i].cy ||
                faces[i].size != other.faces[i].size)
                return false;
        return true;
    }
    bool no_face() const
    {
        if (count != 0)
            return false;
        for (const FaceHit &face : faces)
            if (face.cx != UNTOUCHED.cx || face.cy != UNTOUCHED.cy || face.size != UNTOUCHED.size)
                return false;
        return true;
    }
};

// The frame of one layout: picture (width x height grey bytes, upright)
// as its luma, `other` (cycled) for every byte that is not luma.
Buffer make_frame(int32_t width, int32_t height, int32_t format, const std::vector<uint8_t> &picture,
                  const uint8_t *other, size_t other_size)
{
    const int32_t size_format = format >= 0 && format <= 4 ? format : CAMFX_TRACK_I420;
    Buffer frame((size_t)track_frame_bytes(width, height, size_format));
    frame.fill(other, other_size, 0x6B);
    if (width <= 0 || height <= 0 || picture.empty())
        return frame;
    uint8_t *bytes = frame.data();
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            const uint8_t luma = picture[((size_t)r * width + c) % picture.size()];
            const size_t upright = (size_t)r * width + c;
            const size_t flipped = (size_t)(height - 1 - r) * width + c;
            switch (format) {
            case CAMFX_TRACK_BGRX_BOTTOM_UP: bytes[4 * flipped + 1] = luma; break;
            case CAMFX_TRACK_BGR_BOTTOM_UP: bytes[3 * flipped + 1] = luma; break;
            case CAMFX_TRACK_I420: bytes[upright] = luma; break;
            case CAMFX_TRACK_YUY2: bytes[2 * upright] = luma; break;
            case CAMFX_TRACK_UYVY: bytes[2 * upright + 1] = luma; break;
            default: break;
            }
        }
    return frame;
}

Result track(Buffer &frame, int32_t width, int32_t height, int32_t format)
{
    Result result;
    result.count = -12345;
    std::fill(std::begin(result.faces), std::end(result.faces), UNTOUCHED);
    const std::vector<uint8_t> before = frame.copy();
    const int32_t status = FaceTrackDLL(frame.data(), result.faces, &result.count, width, height, format);
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(frame.equals(before));
    FUZZ_CHECK(result.count >= 0 && result.count <= CAMFX_MAX_FACES);
    for (int32_t i = 0; i < CAMFX_MAX_FACES; ++i) {
        const FaceHit &face = result.faces[i];
        if (i >= result.count) {
            FUZZ_CHECK(face.cx == UNTOUCHED.cx && face.cy == UNTOUCHED.cy && face.size == UNTOUCHED.size);
            continue;
        }
        FUZZ_CHECK(face.cx >= 0 && face.cx < width && face.cy >= 0 && face.cy < height);
        FUZZ_CHECK(face.size >= 0 && face.size % 2 == 0);
    }
    if (verbose()) {
        std::fprintf(stderr, "  %dx%d format %d: %d faces", width, height, format, result.count);
        for (int32_t i = 0; i < result.count; ++i)
            std::fprintf(stderr, " (%d,%d,%d)", result.faces[i].cx, result.faces[i].cy, result.faces[i].size);
        std::fprintf(stderr, "\n");
    }
    return result;
}

bool bottom_up(int32_t format)
{
    return format == CAMFX_TRACK_BGRX_BOTTOM_UP || format == CAMFX_TRACK_BGR_BOTTOM_UP;
}

bool first_call = true;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const int32_t width = in.wild(-2, 256);
    const int32_t height = in.wild(-2, 256);
    const int32_t format = in.wild(-1, 5);
    const int32_t other_format = in.u8() % 5;
    const uint8_t fail_kind = in.u8();
    const int fail_after = fail_kind < 64 ? fail_kind : -1;
    if (width > 0 && height > 0 && (int64_t)width * height > MAX_PIXELS)
        return 0;
    if (verbose())
        std::fprintf(stderr, "%dx%d format %d (and %d), fail after %d\n", width, height, format, other_format,
                     fail_after);

    // The picture: the input's bytes from here on, row by row; the other
    // bytes of the frame: the same read backwards.
    std::vector<uint8_t> picture(in.rest(), in.rest() + in.rest_size());
    std::vector<uint8_t> other(picture.rbegin(), picture.rend());
    Buffer frame = make_frame(width, height, format, picture, other.data(), other.size());

    Result failed{};
    const bool fail_first = fail_after >= 0 && first_call;
    if (fail_first) {
        camfx_fuzz::AllocationFailureOff restore;
        camfx_fail_allocations_after(fail_after);
        failed = track(frame, width, height, format);
    }
    first_call = false;

    const Result normal = track(frame, width, height, format);
    const int live = camfx_live_allocations();
    const Result again = track(frame, width, height, format);
    FUZZ_CHECK(again == normal);
    FUZZ_CHECK(camfx_live_allocations() == live);
    if (cpu_level() > CPU_PLAIN) {
        camfx_force_plain(true);
        const Result plain = track(frame, width, height, format);
        camfx_force_plain(false);
        FUZZ_CHECK(plain == normal);
    }
    if (fail_first)
        FUZZ_CHECK(failed.no_face() || failed == normal);

    if (fail_after >= 0 && !fail_first) {
        {
            camfx_fuzz::AllocationFailureOff restore;
            camfx_fail_allocations_after(fail_after);
            failed = track(frame, width, height, format);
        }
        FUZZ_CHECK(failed.no_face() || failed == normal);
        const Result recovered = track(frame, width, height, format);
        FUZZ_CHECK(recovered == normal);
        FUZZ_CHECK(camfx_live_allocations() == live);
    }

    // The same picture in another layout finds the same faces.
    if (format >= 0 && format <= 4 && other_format != format && width > 0 && height > 0) {
        Buffer second = make_frame(width, height, other_format, picture, other.data(), other.size());
        Result moved = track(second, width, height, other_format);
        FUZZ_CHECK(moved.count == normal.count);
        for (int32_t i = 0; i < normal.count; ++i) {
            int32_t cy = moved.faces[i].cy;
            if (bottom_up(other_format) != bottom_up(format))
                cy = height - 1 - cy;
            FUZZ_CHECK(moved.faces[i].cx == normal.faces[i].cx && cy == normal.faces[i].cy &&
                       moved.faces[i].size == normal.faces[i].size);
        }
    }
    return 0;
}
