// Fuzz target for the per-stream objects: random frame descriptors (sizes,
// layouts, strides too small or negative, null planes, plane pointers
// anywhere in one buffer of the target's) and random call orders over up
// to three trackers (create, run, destroy, runs after failed allocations),
// the zoom and the point mapping.
//
// Checks: a descriptor the rules refuse gives CAMFX_BAD_ARGUMENT and
// touches nothing; a run never writes the frame, writes 0..10 faces inside
// the frame or (on failure) nothing; a run after a failed allocation and a
// fresh tracker agree; a strided zoom gives the packed zoom's pixels and
// leaves the bytes between rows alone; a failure leaves the frame whole;
// every object destroyed leaves no pool block behind (the shared cascade
// excepted, built before the first input).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camfx/stream.h"
#include "fuzz_support.h"

using camfx_fuzz::Input;

namespace {

constexpr size_t ARENA = 1 << 17;

bool verbose()
{
    static const bool on = std::getenv("CAMFX_FUZZ_VERBOSE") != nullptr;
    return on;
}
constexpr int SLOTS = 3;

int32_t pixel_bytes(int32_t layout)
{
    switch (layout) {
    case CAMFX_LAYOUT_BGR_BOTTOM_UP: return 3;
    case CAMFX_LAYOUT_I420: return 1;
    case CAMFX_LAYOUT_YUY2:
    case CAMFX_LAYOUT_UYVY: return 2;
    default: return 4;
    }
}

int64_t row_bytes(const camfx_frame &f, int p)
{
    if (f.layout == CAMFX_LAYOUT_I420)
        return p == 0 ? f.width : f.width / 2;
    return (int64_t)f.width * pixel_bytes(f.layout);
}

int32_t rows(const camfx_frame &f, int p)
{
    return f.layout == CAMFX_LAYOUT_I420 && p != 0 ? f.height / 2 : f.height;
}

int planes(const camfx_frame &f)
{
    return f.layout == CAMFX_LAYOUT_I420 ? 3 : 1;
}

// What the header's rules accept.
bool acceptable(const camfx_frame &f)
{
    if (f.width <= 0 || f.height <= 0 || f.layout < 0 || f.layout > CAMFX_LAYOUT_RGBA)
        return false;
    for (int p = 0; p < planes(f); ++p)
        if (f.plane[p] == nullptr || f.stride[p] < row_bytes(f, p))
            return false;
    return true;
}

// True when every row of every plane lies inside the arena.
bool inside(const camfx_frame &f, const uint8_t *arena)
{
    for (int p = 0; p < planes(f); ++p) {
        const int64_t start = f.plane[p] - arena;
        const int64_t end = start + (int64_t)(rows(f, p) - 1) * f.stride[p] + row_bytes(f, p);
        if (start < 0 || end > (int64_t)ARENA)
            return false;
    }
    return true;
}

camfx_frame make_frame(Input &in, uint8_t *arena)
{
    camfx_frame f{};
    f.width = in.flag() ? in.wild(1, 200) : in.range(1, 200);
    f.height = in.flag() ? in.wild(1, 160) : in.range(1, 160);
    f.layout = in.u8() < 240 ? in.range(0, CAMFX_LAYOUT_RGBA) : in.wild(-2, 12);
    for (int p = 0; p < CAMFX_MAX_PLANES; ++p) {
        const uint8_t kind = in.u8();
        const int64_t need = (f.layout >= 0 && f.layout <= CAMFX_LAYOUT_RGBA && f.width > 0) ? row_bytes(f, p) : 0;
        if (kind < 200)
            f.stride[p] = (int32_t)(need + in.range(0, 40));
        else if (kind < 220)
            f.stride[p] = (int32_t)(need - in.range(1, 8));
        else if (kind < 235)
            f.stride[p] = -(int32_t)need - in.range(0, 8);
        else
            f.stride[p] = in.i32();
        f.plane[p] = in.u8() < 8 ? nullptr : arena + in.range(0, ARENA - 1);
    }
    // Mostly lay the planes out one after another from a random start.
    if (in.u8() < 200 && acceptable(f)) {
        size_t at = (size_t)in.range(0, 4096);
        for (int p = 0; p < planes(f); ++p) {
            f.plane[p] = arena + at;
            at += (size_t)f.stride[p] * (size_t)rows(f, p);
        }
    }
    return f;
}

struct Faces {
    camfx_result result;
    int32_t count;
    FaceHit faces[CAMFX_MAX_FACES];
};

Faces run(camfx_tracker *t, const camfx_frame &f)
{
    Faces r;
    r.count = -77;
    for (FaceHit &h : r.faces)
        h = {-77, -77, -77};
    r.result = camfx_tracker_run(t, &f, r.faces, &r.count);
    return r;
}

bool same(const Faces &a, const Faces &b)
{
    if (a.result != b.result || a.count != b.count)
        return false;
    for (int32_t i = 0; i < a.count; ++i)
        if (a.faces[i].cx != b.faces[i].cx || a.faces[i].cy != b.faces[i].cy || a.faces[i].size != b.faces[i].size)
            return false;
    return true;
}

void check_run(const Faces &r, const camfx_frame &f)
{
    if (r.result != CAMFX_OK) {
        FUZZ_CHECK(r.count == -77);
        for (const FaceHit &h : r.faces)
            FUZZ_CHECK(h.cx == -77 && h.cy == -77 && h.size == -77);
        return;
    }
    FUZZ_CHECK(r.count >= 0 && r.count <= CAMFX_MAX_FACES);
    for (int32_t i = 0; i < r.count; ++i)
        FUZZ_CHECK(r.faces[i].cx >= 0 && r.faces[i].cx < f.width && r.faces[i].cy >= 0 && r.faces[i].cy < f.height);
    for (int32_t i = r.count; i < CAMFX_MAX_FACES; ++i)
        FUZZ_CHECK(r.faces[i].cx == -77);
}

// The frame's pixels packed, and the frame of a packed copy.
std::vector<uint8_t> pixels(const camfx_frame &f)
{
    std::vector<uint8_t> out;
    for (int p = 0; p < planes(f); ++p)
        for (int32_t r = 0; r < rows(f, p); ++r) {
            const uint8_t *row = f.plane[p] + (int64_t)r * f.stride[p];
            out.insert(out.end(), row, row + row_bytes(f, p));
        }
    return out;
}

camfx_frame packed_view(const camfx_frame &f, std::vector<uint8_t> &bytes)
{
    camfx_frame g = f;
    size_t at = 0;
    for (int p = 0; p < planes(f); ++p) {
        g.plane[p] = bytes.data() + at;
        g.stride[p] = (int32_t)row_bytes(f, p);
        at += (size_t)row_bytes(f, p) * (size_t)rows(f, p);
    }
    return g;
}

bool planes_disjoint(const camfx_frame &f)
{
    // Plane ranges (first to last byte) apart, and no stride below the row.
    for (int p = 0; p < planes(f); ++p)
        for (int q = p + 1; q < planes(f); ++q) {
            const uint8_t *a0 = f.plane[p], *a1 = a0 + (int64_t)(rows(f, p) - 1) * f.stride[p] + row_bytes(f, p);
            const uint8_t *b0 = f.plane[q], *b1 = b0 + (int64_t)(rows(f, q) - 1) * f.stride[q] + row_bytes(f, q);
            if (a0 < b1 && b0 < a1)
                return false;
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static camfx_fuzz::Buffer arena(ARENA);
    static bool warmed = false;
    if (!warmed) {
        // The shared cascade stays built from here on.
        camfx_tracker_destroy(camfx_tracker_create());
        warmed = true;
    }
    camfx_fuzz::AllocationFailureOff restore;
    Input in(data, size);
    arena.fill(nullptr, 0, in.u8());
    const int live = camfx_live_allocations();
    // Slot 0 starts with a tracker; the others wait for a create.
    camfx_tracker *slots[SLOTS] = {camfx_tracker_create(), nullptr, nullptr};
    FUZZ_CHECK(slots[0] != nullptr);

    for (int step = 0; step < 12 && in.rest_size() > 0; ++step) {
        const uint8_t op = in.u8() % 6;
        const int slot = in.u8() % SLOTS;
        if (verbose())
            std::fprintf(stderr, "op %d slot %d (%s)\n", op, slot, slots[slot] ? "tracker" : "empty");
        switch (op) {
        case 0: {
            if (slots[slot])
                break;
            const bool fail = in.u8() < 64;
            if (fail)
                camfx_fail_allocations_after(in.range(0, 3000));
            slots[slot] = camfx_tracker_create();
            camfx_fail_allocations_after(-1);
            if (!fail)
                FUZZ_CHECK(slots[slot] != nullptr);
            break;
        }
        case 1:
            camfx_tracker_destroy(slots[slot]);
            slots[slot] = nullptr;
            break;
        case 2:
        case 3: {
            const camfx_frame f = make_frame(in, arena.data());
            const bool ok = acceptable(f);
            if (ok && (!inside(f, arena.data()) || !planes_disjoint(f)))
                break;
            const std::vector<uint8_t> before = arena.copy();
            const bool fail = op == 3 && in.flag();
            if (fail)
                camfx_fail_allocations_after(in.range(0, 40));
            const Faces r = run(slots[slot], f);
            camfx_fail_allocations_after(-1);
            if (verbose())
                std::fprintf(stderr, "run %dx%d layout %d strides %d %d %d: result %d, %d faces\n", f.width, f.height,
                             f.layout, f.stride[0], f.stride[1], f.stride[2], r.result, r.count);
            FUZZ_CHECK(arena.equals(before));
            check_run(r, f);
            if (!ok || slots[slot] == nullptr) {
                FUZZ_CHECK(r.result == CAMFX_BAD_ARGUMENT);
                break;
            }
            if (!fail)
                FUZZ_CHECK(r.result != CAMFX_OUT_OF_MEMORY);
            // The tracker goes on as a fresh one would.
            const Faces again = run(slots[slot], f);
            camfx_tracker *fresh = camfx_tracker_create();
            FUZZ_CHECK(fresh != nullptr);
            const Faces reference = run(fresh, f);
            camfx_tracker_destroy(fresh);
            FUZZ_CHECK(same(again, reference));
            if (r.result == CAMFX_OK)
                FUZZ_CHECK(same(r, reference));
            break;
        }
        case 4: {
            const camfx_frame f = make_frame(in, arena.data());
            const int32_t percent = in.wild(1, 400);
            const int32_t ocx = in.wild(-10, 210), ocy = in.wild(-10, 170);
            const int32_t scx = in.wild(-10, 210), scy = in.wild(-10, 170);
            const bool ok = acceptable(f);
            if (ok && (!inside(f, arena.data()) || !planes_disjoint(f)))
                break;
            const std::vector<uint8_t> before = arena.copy();
            const bool fail = in.u8() < 32;
            std::vector<uint8_t> packed;
            camfx_result expected = CAMFX_BAD_ARGUMENT;
            if (ok) {
                packed = pixels(f);
                camfx_frame g = packed_view(f, packed);
                expected = camfx_zoom(&g, ocx, ocy, scx, scy, percent);
            }
            if (fail)
                camfx_fail_allocations_after(in.range(0, 5));
            const camfx_result r = camfx_zoom(&f, ocx, ocy, scx, scy, percent);
            camfx_fail_allocations_after(-1);
            if (verbose())
                std::fprintf(stderr, "zoom %dx%d layout %d percent %d: result %d\n", f.width, f.height, f.layout,
                             percent, r);
            if (!ok) {
                FUZZ_CHECK(r == CAMFX_BAD_ARGUMENT);
                FUZZ_CHECK(arena.equals(before));
                break;
            }
            if (r != CAMFX_OK) {
                FUZZ_CHECK(arena.equals(before));
                FUZZ_CHECK(r == expected || (fail && r == CAMFX_OUT_OF_MEMORY));
                break;
            }
            FUZZ_CHECK(expected == CAMFX_OK);
            FUZZ_CHECK(pixels(f) == packed);
            // Only the rows changed: put the packed pixels back over a copy
            // of the old arena and compare.
            std::vector<uint8_t> now = arena.copy();
            std::vector<uint8_t> rebuilt = before;
            size_t at = 0;
            for (int p = 0; p < planes(f); ++p)
                for (int32_t row = 0; row < rows(f, p); ++row, at += (size_t)row_bytes(f, p))
                    std::memcpy(rebuilt.data() + (f.plane[p] + (int64_t)row * f.stride[p] - arena.data()),
                                packed.data() + at, (size_t)row_bytes(f, p));
            FUZZ_CHECK(now == rebuilt);
            break;
        }
        case 5: {
            camfx_zoom_state state = {in.wild(-10, 210), in.wild(-10, 170), in.wild(-10, 250)};
            const int32_t w = in.wild(1, 200), h = in.wild(1, 160);
            const int32_t x = in.wild(-10, 210), y = in.wild(-10, 170);
            int32_t ox = -77, oy = -77;
            const camfx_result r = camfx_zoom_map_point(&state, w, h, x, y, &ox, &oy);
            if (w <= 0 || h <= 0) {
                FUZZ_CHECK(r == CAMFX_BAD_ARGUMENT && ox == -77 && oy == -77);
            } else {
                FUZZ_CHECK(r == CAMFX_OK);
                if (state.width >= w || state.width < 1)
                    FUZZ_CHECK(ox == x && oy == y);
            }
            break;
        }
        }
    }
    for (camfx_tracker *t : slots)
        camfx_tracker_destroy(t);
    FUZZ_CHECK(camfx_live_allocations() == live);
    return 0;
}
