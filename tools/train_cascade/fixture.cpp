// A fixture of synthetic 20x20 windows with the cascade's result for each, for
// the test that runs the generated tables through the library's window
// classification. The windows come from noise, gradients, flat patches and
// drawn cartoon faces, some of them pushed by a seeded random search until
// they pass every stage, so that every exit (stage 0, later stages, accept)
// is represented. No image data goes into it.
#include "fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace train {

namespace {

struct Scored {
    int32_t result;
    int32_t margin;
};

Scored score(const BoundCascade &bc, const uint8_t *px)
{
    int32_t sum[II_SIZE];
    int64_t sq[II_SIZE];
    window_integrals(px, sum, sq);
    Scored s{};
    s.result = cascade_result(bc, sum, sq, &s.margin);
    return s;
}

// Deeper is better; at the same depth a larger margin.
bool better_or_equal(const Scored &a, const Scored &b)
{
    const int da = a.result > 0 ? 1000 : -a.result;
    const int db = b.result > 0 ? 1000 : -b.result;
    return da != db ? da > db : a.margin >= b.margin;
}

uint8_t clamp255(double v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

void cartoon_face(Rng &rng, uint8_t *px)
{
    const double bg = 40 + 150 * rng.uniform();
    const double skin = 120 + 100 * rng.uniform();
    const double eye = 10 + 60 * rng.uniform();
    const double ey = 6.5 + rng.uniform();
    const double ex = 5.0 + rng.uniform();
    const double my = 14.5 + rng.uniform();
    for (int y = 0; y < WIN; ++y) {
        for (int x = 0; x < WIN; ++x) {
            const double dx = (x + 0.5 - 10) / 8.5, dy = (y + 0.5 - 10.5) / 10.5;
            double v = dx * dx + dy * dy < 1 ? skin : bg;
            const double e1 = std::hypot((x + 0.5 - ex) / 2.2, (y + 0.5 - ey) / 1.2);
            const double e2 = std::hypot((x + 0.5 - (20 - ex)) / 2.2, (y + 0.5 - ey) / 1.2);
            if (e1 < 1 || e2 < 1)
                v = eye;
            if (std::fabs(y + 0.5 - my) < 0.8 && std::fabs(x + 0.5 - 10) < 3.5)
                v = eye + 20;
            if (y + 0.5 < ey - 1.5 && y + 0.5 > ey - 2.5 && std::fabs(std::fabs(x + 0.5 - 10) - 5) < 2.5)
                v = eye + 30;
            px[y * WIN + x] = clamp255(v + 6 * (rng.uniform() - 0.5));
        }
    }
}

} // namespace

std::vector<FixtureWindow> make_fixture(const std::vector<Stage> &stages, uint64_t seed)
{
    const BoundCascade bc = bind_cascade(stages, static_cast<int>(stages.size()), II);
    std::vector<FixtureWindow> out;
    Rng rng(hash_of(seed, 4242));
    auto add = [&](const uint8_t *px) {
        FixtureWindow w;
        std::copy(px, px + WIN * WIN, w.px);
        w.result = score(bc, px).result;
        out.push_back(w);
    };
    uint8_t px[WIN * WIN];
    for (int k = 0; k < 4; ++k) { // flat windows: variance_norm 0
        std::fill(px, px + WIN * WIN, static_cast<uint8_t>(k * 80));
        add(px);
    }
    for (int k = 0; k < 12; ++k) { // noise
        for (uint8_t &p : px)
            p = static_cast<uint8_t>(rng.next() & 0xFF);
        add(px);
    }
    for (int k = 0; k < 12; ++k) { // gradients and bars
        const double a = rng.uniform() * 6.283, f = 0.1 + rng.uniform();
        for (int y = 0; y < WIN; ++y)
            for (int x = 0; x < WIN; ++x)
                px[y * WIN + x] = clamp255(128 + 100 * std::sin(f * (std::cos(a) * x + std::sin(a) * y)));
        add(px);
    }
    // Cartoon faces, some searched until the cascade accepts them.
    int accepted = 0;
    for (int k = 0; k < 400 && accepted < 24; ++k) {
        cartoon_face(rng, px);
        if (k < 12) {
            add(px);
        }
        Scored cur = score(bc, px);
        uint8_t trial[WIN * WIN];
        for (int it = 0; it < 4000 && cur.result <= 0; ++it) {
            std::copy(px, px + WIN * WIN, trial);
            const int x0 = static_cast<int>(rng.next() % WIN), y0 = static_cast<int>(rng.next() % WIN);
            const int w = 1 + static_cast<int>(rng.next() % 4), h = 1 + static_cast<int>(rng.next() % 4);
            const int d = static_cast<int>(rng.next() % 41) - 20;
            for (int y = y0; y < std::min(WIN, y0 + h); ++y)
                for (int x = x0; x < std::min(WIN, x0 + w); ++x)
                    trial[y * WIN + x] = clamp255(trial[y * WIN + x] + d);
            const Scored t = score(bc, trial);
            if (better_or_equal(t, cur)) {
                cur = t;
                std::copy(trial, trial + WIN * WIN, px);
            }
        }
        if (cur.result > 0) {
            add(px);
            ++accepted;
        } else if (k % 8 == 0) {
            add(px); // stuck somewhere in the middle of the cascade
        }
    }
    return out;
}

bool write_fixture(const std::string &path, const std::vector<FixtureWindow> &windows, const std::string &note)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        return false;
    }
    std::fprintf(f, "# %s\n# result, then 400 pixels in hex, row by row\n", note.c_str());
    for (const FixtureWindow &w : windows) {
        std::fprintf(f, "%d ", w.result);
        for (uint8_t p : w.px) {
            std::fprintf(f, "%02x", p);
        }
        std::fprintf(f, "\n");
    }
    return std::fclose(f) == 0;
}

} // namespace train
