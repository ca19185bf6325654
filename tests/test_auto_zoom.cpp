// Zoom target following: target choice, dead bands, the window width and its
// size ramp, the zoom call it makes and the cases without faces.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "support/test_support.h"

using camfx_test::random_bytes;

using Bytes = std::vector<uint8_t>;

namespace {

constexpr int32_t W = 320, H = 240;
constexpr int32_t FORMAT = CAMFX_TRACK_I420;

struct State {
    int32_t x, y, z;
    bool operator==(const State &) const = default;
};

std::ostream &operator<<(std::ostream &out, const State &s)
{
    return out << "(" << s.x << ", " << s.y << ", " << s.z << ")";
}

Bytes picture(int32_t w = W, int32_t h = H)
{
    return random_bytes(static_cast<size_t>(track_frame_bytes(w, h, FORMAT)), 99);
}

// Runs auto_zoom on a copy of `frame` and returns the state it leaves.
State follow(Bytes &frame, std::vector<FaceHit> faces, State state, int32_t mode, int32_t w = W, int32_t h = H)
{
    auto_zoom(frame.data(), faces.empty() ? nullptr : faces.data(), static_cast<int32_t>(faces.size()), w, h, &state.x,
              &state.y, &state.z, FORMAT, mode);
    return state;
}

// The frame as zoom shows it for a centre and a percentage, the call that
// auto_zoom is expected to make.
Bytes zoomed(Bytes frame, State s, int32_t percent, int32_t w = W, int32_t h = H)
{
    zoom(frame.data(), w, h, w / 2, h / 2, s.x, s.y, percent, FORMAT);
    return frame;
}

} // namespace

TEST(AutoZoom, WorkedExamples)
{
    struct Case {
        std::vector<FaceHit> faces;
        int32_t mode;
        State after;
        int32_t percent; // 0: no zoom, frame untouched
    } cases[] = {
        // Goal (159, 120) inside the dead band; z = 315 by the edges, 210 by the ramp.
        {{{160, 120, 40}}, 1, {160, 120, 298}, 107},
        // A face below height / 12: z = width / 3 = 106.
        {{{160, 120, 10}}, 1, {160, 120, 277}, 115},
        // Face 1 is nearer; goal (186, 106).
        {{{240, 60, 30}, {200, 100, 30}}, 1, {165, 117, 287}, 111},
        // Centroid goal (199, 93); z = 299 is within 40 of 320.
        {{{240, 60, 30}, {200, 100, 30}}, 2, {167, 114, 320}, 0},
    };
    for (const Case &c : cases) {
        const Bytes before = picture();
        Bytes frame = before;
        const State after = follow(frame, c.faces, {160, 120, 320}, c.mode);
        EXPECT_EQ(after, c.after) << "mode " << c.mode << " faces " << c.faces.size();
        EXPECT_EQ(frame, c.percent == 0 ? before : zoomed(before, c.after, c.percent))
            << "mode " << c.mode << " faces " << c.faces.size();
    }
}

TEST(AutoZoom, CentreDeadBandIsTenPixelsAndMovesBothCoordinates)
{
    // Mode 3 aims at (0, 0) whatever the faces: goal (320/6, 240/6) = (53, 40).
    struct Case {
        State before;
        int32_t x, y;
    } cases[] = {
        {{63, 30, 320}, 63, 30}, // goal 10 left and 10 below: stays
        {{43, 50, 320}, 43, 50}, // 10 right and 10 above: stays
        {{64, 30, 320}, 61, 32}, // 11 left: both move
        {{63, 29, 320}, 61, 31}, // 11 below: both move
        {{42, 50, 320}, 44, 48}, {{43, 51, 320}, 45, 48},
    };
    for (const Case &c : cases) {
        Bytes frame = picture();
        const State after = follow(frame, {{300, 200, 50}}, c.before, 3);
        EXPECT_EQ(after.x, c.x) << c.before;
        EXPECT_EQ(after.y, c.y) << c.before;
    }
}

TEST(AutoZoom, WidthDeadBandIsFortyPixels)
{
    // Centre (63, 30) stays (mode 3); the edges give z = (30*320*2)/240 - 5 = 75.
    struct Case {
        int32_t z, after, percent;
    } cases[] = {
        {115, 115, 278},
        {116, 107, 299},
        {35, 35, 914},
        {34, 42, 761},
    };
    for (const Case &c : cases) {
        const Bytes before = picture();
        Bytes frame = before;
        const State after = follow(frame, {{300, 200, 50}}, {63, 30, c.z}, 3);
        EXPECT_EQ(after, (State{63, 30, c.after})) << c.z;
        EXPECT_EQ(frame, zoomed(before, after, c.percent)) << c.z;
    }
}

TEST(AutoZoom, NearestFaceTiesAndFarFaces)
{
    struct Case {
        std::vector<FaceHit> faces;
        State before;
        int32_t x, y;
    } cases[] = {
        // Equal distances: the earlier face is followed.
        {{{200, 120, 40}, {120, 120, 40}}, {160, 120, 320}, 165, 120},
        {{{120, 120, 40}, {200, 120, 40}}, {160, 120, 320}, 154, 120},
        // Face 1 is nearer but at exactly 1000000: the default face 0 wins.
        {{{2000, 0, 40}, {1000, 0, 40}}, {0, 0, 320}, 277, 8},
        {{{2000, 0, 40}, {0, 1000, 40}}, {0, 0, 320}, 277, 8},
        {{{2000, 0, 40}, {999, 0, 40}}, {0, 0, 320}, 143, 8},
    };
    for (const Case &c : cases) {
        Bytes frame = picture();
        const State after = follow(frame, c.faces, c.before, 1);
        EXPECT_EQ(after.x, c.x) << c.faces[0].cx << " " << c.faces[1].cx;
        EXPECT_EQ(after.y, c.y) << c.faces[0].cx << " " << c.faces[1].cx;
    }
}

TEST(AutoZoom, FaceSizeRampInNearestModeOnly)
{
    // From Z = 400 the width moves to ((z + 1600) * 2) / 10; by the edges
    // z = 315; lo = 20, hi = 60, zmin = 106.
    struct Case {
        FaceHit face;
        int32_t mode, z_after;
    } cases[] = {
        {{160, 120, 19}, 1, 341}, // below lo: z = zmin
        {{40, 200, 5}, 1, 341},   // elsewhere in the frame: still zmin
        {{160, 120, 20}, 1, 341}, // ramp start
        {{160, 120, 30}, 1, 351}, // z = (10 * 209) / 40 + 106 = 158
        {{160, 120, 40}, 1, 362}, // z = 210
        {{160, 120, 60}, 1, 383}, // ramp end: z = 315
        {{160, 120, 61}, 1, 383}, // above hi: the size has no effect
        {{160, 120, 5}, 2, 383},  // no size rule when following the centroid
    };
    for (const Case &c : cases) {
        Bytes frame = picture();
        const State after = follow(frame, {c.face}, {160, 120, 400}, c.mode);
        EXPECT_EQ(after.z, c.z_after) << "size " << c.face.size << " mode " << c.mode;
    }
}

TEST(AutoZoom, WithoutFacesTheZoomHolds)
{
    for (int32_t count : {0, -1}) {
        // Zoom width at the frame width: nothing happens at all.
        const Bytes before = picture();
        Bytes frame = before;
        int32_t x = 100, y = 90, z = W;
        auto_zoom(frame.data(), nullptr, count, W, H, &x, &y, &z, FORMAT, 1);
        EXPECT_EQ((State{x, y, z}), (State{100, 90, W})) << count;
        EXPECT_EQ(frame, before) << count;

        // A held zoom keeps being applied with the unchanged state.
        z = 200;
        auto_zoom(frame.data(), nullptr, count, W, H, &x, &y, &z, FORMAT, 1);
        EXPECT_EQ((State{x, y, z}), (State{100, 90, 200})) << count;
        EXPECT_EQ(frame, zoomed(before, {100, 90, 200}, 160)) << count;
    }
}

TEST(AutoZoom, ZeroDivisorsAndDegenerateWidths)
{
    // 16x12, mode 3: goal (2, 2), so a centre on row 0 or row 11 stays put
    // and has dy = 0. The window is then the one of height 2 * dy: z = -5.
    struct Case {
        State before, after;
        int32_t percent; // 0: frame untouched
    } cases[] = {
        {{8, 0, 100}, {8, 0, 79}, 0},                                  // not 2 * dx - 5 = 11, which would give 82
        {{8, 11, 100}, {8, 11, 79}, 0}, {{8, 0, 10}, {8, 0, 10}, 160}, // z within 40 of 10: zoom at 160 percent
        {{8, 0, -60}, {8, 0, -49}, 0},                                 // a width below 1 never zooms
        {{8, 0, 0}, {8, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        const Bytes before = picture(16, 12);
        Bytes frame = before;
        const State after = follow(frame, {{1, 1, 4}}, c.before, 3, 16, 12);
        EXPECT_EQ(after, c.after) << c.before;
        EXPECT_EQ(frame, c.percent == 0 ? before : zoomed(before, after, c.percent, 16, 12)) << c.before;
    }

    // Heights below 4: lo = hi = 0, the ramp is skipped instead of dividing
    // by hi - lo. z = (1 * 8 * 2) / 3 - 5 = 0.
    Bytes small = picture(8, 4);
    EXPECT_EQ(follow(small, {{4, 1, 0}}, {4, 1, 45}, 1, 8, 3), (State{4, 1, 36}));

    // A frame without pixels is left alone, state included.
    Bytes none(16, 7);
    EXPECT_EQ(follow(none, {{4, 1, 20}}, {4, 1, 45}, 1, 8, 0), (State{4, 1, 45}));
    EXPECT_EQ(none, Bytes(16, 7));
}
