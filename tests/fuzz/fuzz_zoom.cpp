// Fuzz target for the face-following zoom: zoom on its own, and auto_zoom
// driven like a host over a few frames, carrying its zoom state.
//
// Sizes, format, centres, percentage, faces, the zoom state and an
// allocation failure point come from the input, far outside the interface
// too. Frames and face arrays are exactly as long as their counts. Checked
// for every input:
// - no pool block is left allocated, with or without a failed allocation;
// - zoom leaves a frame of an unknown format unchanged, clears byte 3 of
//   every pixel of a 4-byte frame it zooms, and, when an allocation fails,
//   leaves the frame either unchanged or as the call without failure
//   makes it;
// - auto_zoom never writes the faces, touches the state only when it has
//   faces, leaves the frame unchanged when the window is the whole width
//   (or no width at all), and otherwise zooms exactly as zoom does with the
//   updated state;
// - a centre and faces inside the frame keep the centre inside the frame;
// - zoom's plain implementation gives the bytes of its vector fast path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "platform/cpu.h"

using camfx_fuzz::Buffer;
using camfx_fuzz::Input;

namespace {

constexpr int64_t MAX_FRAME_BYTES = 1 << 16;

bool verbose()
{
    static const bool on = std::getenv("CAMFX_FUZZ_VERBOSE") != nullptr;
    return on;
}

void fuzz_zoom(Input &in, int32_t width, int32_t height, int32_t format, Buffer &frame)
{
    const int32_t out_cx = in.wild(-4, (int64_t)width + 4);
    const int32_t out_cy = in.wild(-4, (int64_t)height + 4);
    const int32_t src_cx = in.wild(-4, (int64_t)width + 4);
    const int32_t src_cy = in.wild(-4, (int64_t)height + 4);
    const int32_t percent = in.wild(-2, 800);
    const int fail_after = in.u8() % 8;
    if (verbose())
        std::fprintf(stderr, "zoom %dx%d format %d out %d,%d src %d,%d percent %d fail after %d\n", width, height,
                     format, out_cx, out_cy, src_cx, src_cy, percent, fail_after);

    const std::vector<uint8_t> before = frame.copy();
    const int live = camfx_live_allocations();
    zoom(frame.data(), width, height, out_cx, out_cy, src_cx, src_cy, percent, format);
    FUZZ_CHECK(camfx_live_allocations() == live);
    const std::vector<uint8_t> zoomed = frame.copy();
    if (cpu_level() > CPU_PLAIN) {
        frame.assign(before);
        camfx_force_plain(true);
        zoom(frame.data(), width, height, out_cx, out_cy, src_cx, src_cy, percent, format);
        camfx_force_plain(false);
        FUZZ_CHECK(frame.equals(zoomed));
    }
    if (format < 0 || format > 4)
        FUZZ_CHECK(zoomed == before);
    if (format == CAMFX_TRACK_BGRX_BOTTOM_UP && zoomed != before)
        for (size_t i = 3; i < zoomed.size(); i += 4)
            FUZZ_CHECK(zoomed[i] == 0);

    // The same call running out of pool after fail_after blocks.
    frame.assign(before);
    {
        camfx_fuzz::AllocationFailureOff restore;
        camfx_fail_allocations_after(fail_after);
        zoom(frame.data(), width, height, out_cx, out_cy, src_cx, src_cy, percent, format);
    }
    FUZZ_CHECK(camfx_live_allocations() == live);
    FUZZ_CHECK(frame.equals(before) || frame.equals(zoomed));
}

void fuzz_auto_zoom(Input &in, int32_t width, int32_t height, int32_t format, Buffer &frame)
{
    const int32_t mode = in.wild(0, 3);
    int32_t cx = in.wild(-2, (int64_t)width + 1);
    int32_t cy = in.wild(-2, (int64_t)height + 1);
    int32_t zw = in.wild(-2, (int64_t)width + 40);
    const int frames = 1 + in.u8() % 6;
    for (int f = 0; f < frames; ++f) {
        const uint8_t count_kind = in.u8();
        int32_t count = count_kind < 240 ? count_kind % 11 : in.wild(-3, 40);
        if (count > 64)
            count = 64;
        std::vector<FaceHit> faces(count > 0 ? (size_t)count : 0);
        bool faces_inside = true;
        for (FaceHit &face : faces) {
            face.cx = in.wild(0, (int64_t)width - 1);
            face.cy = in.wild(0, (int64_t)height - 1);
            face.size = in.wild(0, height);
            faces_inside = faces_inside && face.cx >= 0 && face.cx < width && face.cy >= 0 && face.cy < height;
        }
        const std::vector<FaceHit> faces_before = faces;
        const bool centre_inside = cx >= 0 && cx < width && cy >= 0 && cy < height;
        const int fail_after = in.u8() % 12 == 0 ? (int)(in.u8() % 6) : -1;
        if (verbose())
            std::fprintf(stderr, "auto_zoom %dx%d format %d mode %d faces %d state %d,%d,%d fail after %d\n", width,
                         height, format, mode, count, cx, cy, zw, fail_after);

        const std::vector<uint8_t> before = frame.copy();
        const int32_t cx_in = cx, cy_in = cy, zw_in = zw;
        const int live = camfx_live_allocations();
        {
            camfx_fuzz::AllocationFailureOff restore;
            camfx_fail_allocations_after(fail_after);
            auto_zoom(frame.data(), faces.empty() ? nullptr : faces.data(), count, width, height, &cx, &cy, &zw, format,
                      mode);
        }
        FUZZ_CHECK(camfx_live_allocations() == live);
        for (size_t i = 0; i < faces.size(); ++i)
            FUZZ_CHECK(faces[i].cx == faces_before[i].cx && faces[i].cy == faces_before[i].cy &&
                       faces[i].size == faces_before[i].size);
        if (count <= 0)
            FUZZ_CHECK(cx == cx_in && cy == cy_in && zw == zw_in);
        if (faces_inside && centre_inside && width > 0 && height > 0)
            FUZZ_CHECK(cx >= 0 && cx < width && cy >= 0 && cy < height);

        if (width <= 0 || height <= 0 || zw >= width || zw < 1) {
            FUZZ_CHECK(frame.equals(before));
            continue;
        }
        // auto_zoom's picture is zoom's with the updated state.
        Buffer expected(before.size());
        expected.assign(before);
        zoom(expected.data(), width, height, width / 2, height / 2, cx, cy, (int32_t)(((int64_t)width * 100) / zw),
             format);
        FUZZ_CHECK(frame.equals(expected.copy()) || (fail_after >= 0 && frame.equals(before)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const bool automatic = in.flag();
    const int32_t width = in.wild(-2, 64);
    const int32_t height = in.wild(-2, 64);
    const int32_t format = in.wild(-1, 5);
    if (width > 0 && height > 0 && (int64_t)width * height > MAX_FRAME_BYTES / 4)
        return 0;
    const int32_t size_format = format >= 0 && format <= 4 ? format : CAMFX_TRACK_BGRX_BOTTOM_UP;
    Buffer frame((size_t)track_frame_bytes(width, height, size_format));
    const uint8_t salt = in.u8();
    // The pixels come from the end of the input, the arguments from its
    // start.
    const size_t pixel_bytes = in.rest_size() / 2;
    frame.fill(in.rest() + in.rest_size() - pixel_bytes, pixel_bytes, salt);
    if (automatic)
        fuzz_auto_zoom(in, width, height, format, frame);
    else
        fuzz_zoom(in, width, height, format, frame);
    return 0;
}
