// The rectangle features and the detector's window arithmetic at scale 1.0,
// integer for integer: Q20 weights divided by the inner window area with the
// first weight rebalanced, mean and mean square over the inner 18x18 window,
// the 8-bit integer square root, 32-bit wrapping feature sums and the
// threshold scaled by the window's standard deviation.
#include "train_cascade.h"

#include <chrono>

namespace train {

const int STAGE_TREES[STAGES] = {3,   16,  21,  39,  33,  44,  50,  51,  56,  71,  80,
                                 103, 111, 102, 135, 137, 140, 160, 177, 182, 211, 213};

namespace {

// The forms beyond halves, thirds and diagonal quarters that the detector's
// trees can hold (rectangle 0 of weight -1 containing the others, rectangle 1
// of weight 2 or 3, an optional rectangle 2 of weight 2, weighted areas
// summing to 0):
// - a centred strip: the middle half of the box, across or down, twice;
// - a centre-surround: a centred box of a third of the area, margins on all
//   four sides, three times;
// - a pair: two boxes of a quarter of the area each, mirror images of each
//   other about the box's vertical (or horizontal) centre line and apart,
//   twice each: two eyes against the band that holds them.
void add_wide_features(std::vector<Feature> &out)
{
    const Rect none{0, 0, 0, 0, 0};
    for (int h = 1; h <= WIN; ++h) {
        for (int w = 1; w <= WIN; ++w) {
            const int area = w * h;
            for (int y = 0; y + h <= WIN; ++y) {
                for (int x = 0; x + w <= WIN; ++x) {
                    const Rect whole{x, y, w, h, -1};
                    if (w % 4 == 0) {
                        out.push_back(Feature{{whole, Rect{x + w / 4, y, w / 2, h, 2}, none}});
                    }
                    if (h % 4 == 0) {
                        out.push_back(Feature{{whole, Rect{x, y + h / 4, w, h / 2, 2}, none}});
                    }
                    if (area % 3 == 0) {
                        for (int ih = 1; ih < h; ++ih) {
                            if ((area / 3) % ih != 0) {
                                continue;
                            }
                            const int iw = area / 3 / ih;
                            if (iw >= w || (w - iw) % 2 != 0 || (h - ih) % 2 != 0) {
                                continue;
                            }
                            out.push_back(Feature{{whole, Rect{x + (w - iw) / 2, y + (h - ih) / 2, iw, ih, 3}, none}});
                        }
                    }
                    if (area % 4 == 0) {
                        for (int bh = 1; bh <= h; ++bh) {
                            for (int bw = 1; bw <= w; ++bw) {
                                if (4 * bw * bh != area) {
                                    continue;
                                }
                                // Side by side and apart (touching boxes are a
                                // half or a strip; the two outer columns are
                                // the centred strip turned over).
                                for (int a = 0; 2 * (a + bw) < w; ++a) {
                                    for (int b = 0; b + bh <= h; ++b) {
                                        if (bh == h && a == 0) {
                                            continue;
                                        }
                                        out.push_back(Feature{{whole, Rect{x + a, y + b, bw, bh, 2},
                                                               Rect{x + w - a - bw, y + b, bw, bh, 2}}});
                                    }
                                }
                                // One above the other, apart.
                                for (int a = 0; 2 * (a + bh) < h; ++a) {
                                    for (int b = 0; b + bw <= w; ++b) {
                                        if (bw == w && a == 0) {
                                            continue;
                                        }
                                        out.push_back(Feature{{whole, Rect{x + b, y + a, bw, bh, 2},
                                                               Rect{x + b, y + h - a - bh, bw, bh, 2}}});
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace

std::vector<Feature> enumerate_features(bool wide)
{
    std::vector<Feature> out;
    auto add = [&](Rect a, Rect b, Rect c) { out.push_back(Feature{{a, b, c}}); };
    const Rect none{0, 0, 0, 0, 0};
    for (int h = 1; h <= WIN; ++h) {
        for (int w = 1; w <= WIN; ++w) {
            for (int y = 0; y + h <= WIN; ++y) {
                for (int x = 0; x + w <= WIN; ++x) {
                    const Rect whole{x, y, w, h, -1};
                    if (w % 2 == 0) { // left | right: the right half counts twice
                        add(whole, Rect{x + w / 2, y, w / 2, h, 2}, none);
                    }
                    if (h % 2 == 0) { // top over bottom: the bottom half counts twice
                        add(whole, Rect{x, y + h / 2, w, h / 2, 2}, none);
                    }
                    if (w % 3 == 0) { // the middle column third counts three times
                        add(whole, Rect{x + w / 3, y, w / 3, h, 3}, none);
                    }
                    if (h % 3 == 0) { // the middle row third counts three times
                        add(whole, Rect{x, y + h / 3, w, h / 3, 3}, none);
                    }
                    if (w % 2 == 0 && h % 2 == 0) { // two diagonal quarters twice
                        add(whole, Rect{x + w / 2, y, w / 2, h / 2, 2}, Rect{x, y + h / 2, w / 2, h / 2, 2});
                    }
                }
            }
        }
    }
    if (wide) {
        add_wide_features(out);
    }
    return out;
}

BoundFeature bind_feature(const Feature &f, int stride)
{
    BoundFeature b{};
    b.n = (f.r[2].weight != 0 && f.r[2].w != 0 && f.r[2].h != 0) ? 3 : 2;
    for (int r = 0; r < 3; ++r) {
        const Rect &q = f.r[r];
        b.c[r][0] = q.y * stride + q.x;
        b.c[r][1] = q.y * stride + q.x + q.w;
        b.c[r][2] = (q.y + q.h) * stride + q.x;
        b.c[r][3] = (q.y + q.h) * stride + q.x + q.w;
        b.wt[r] = (q.weight * 1048576) / WINDOW_AREA;
    }
    const int32_t a1 = b.wt[1] * f.r[1].h * f.r[1].w;
    const int32_t a2 = b.wt[2] * f.r[2].h * f.r[2].w;
    b.wt[0] = -((a1 + a2) / (f.r[0].h * f.r[0].w));
    if (b.n == 2) { // an absent third rectangle adds nothing
        b.wt[2] = 0;
        for (int k = 0; k < 4; ++k) {
            b.c[2][k] = 0;
        }
    }
    return b;
}

int32_t isqrt8(int32_t v)
{
    if (v <= 0) {
        return 0;
    }
    int32_t r = 0;
    for (int32_t bit = 128; bit > 0; bit >>= 1) {
        const int32_t t = r | bit;
        if (t * t <= v) {
            r = t;
        }
    }
    return r;
}

BoundCascade bind_cascade(const std::vector<Stage> &stages, int count, int stride)
{
    BoundCascade bc;
    bc.stride = stride;
    bc.inner[0] = 1 * stride + 1;
    bc.inner[1] = 1 * stride + 19;
    bc.inner[2] = 19 * stride + 1;
    bc.inner[3] = 19 * stride + 19;
    for (int s = 0; s < count; ++s) {
        for (const Tree &t : stages[s].trees) {
            bc.nodes.push_back(BoundCascade::Node{bind_feature(t.f, stride), t.threshold, t.leaf0, t.leaf1});
        }
        bc.stage_end.push_back(static_cast<int>(bc.nodes.size()));
        bc.stage_thr.push_back(stages[s].stored_threshold - STAGE_BIAS);
    }
    return bc;
}

int32_t window_variance_norm(const BoundCascade &bc, const int32_t *sum, const int64_t *sq)
{
    const int32_t *c = bc.inner;
    const int32_t s = sum[c[3]] - sum[c[2]] - sum[c[1]] + sum[c[0]];
    const int64_t q = sq[c[3]] - sq[c[2]] - sq[c[1]] + sq[c[0]];
    const int32_t mean = s / WINDOW_AREA;
    const int32_t meansq = static_cast<int32_t>(q / WINDOW_AREA);
    const int32_t variance =
        static_cast<int32_t>(static_cast<uint32_t>(meansq) - static_cast<uint32_t>(mean) * static_cast<uint32_t>(mean));
    return variance < 0 ? 1 : isqrt8(variance);
}

int32_t cascade_result(const BoundCascade &bc, const int32_t *sum, const int64_t *sq, int32_t *last_sum)
{
    const uint32_t vn = static_cast<uint32_t>(window_variance_norm(bc, sum, sq));
    int k = 0;
    for (size_t s = 0; s < bc.stage_end.size(); ++s) {
        uint32_t acc = 0;
        for (const int end = bc.stage_end[s]; k < end; ++k) {
            const BoundCascade::Node &n = bc.nodes[k];
            const int32_t v = feature_value(n.f, sum);
            const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(n.threshold) * vn);
            acc += static_cast<uint32_t>(v < t ? n.leaf0 : n.leaf1);
        }
        if (last_sum) {
            *last_sum = static_cast<int32_t>(acc) - bc.stage_thr[s];
        }
        if (static_cast<int32_t>(acc) < bc.stage_thr[s]) {
            return -static_cast<int32_t>(s);
        }
    }
    return 1;
}

bool cascade_accepts(const BoundCascade &bc, const int32_t *sum, const int64_t *sq)
{
    return cascade_result(bc, sum, sq, nullptr) > 0;
}

void image_integrals(const uint8_t *px, int w, int h, int32_t *sum, int64_t *sq)
{
    const int stride = w + 1;
    for (int x = 0; x <= w; ++x) {
        sum[x] = 0;
        sq[x] = 0;
    }
    for (int y = 0; y < h; ++y) {
        int32_t *srow = sum + (y + 1) * stride;
        int64_t *qrow = sq + (y + 1) * stride;
        const int32_t *sprev = srow - stride;
        const int64_t *qprev = qrow - stride;
        srow[0] = 0;
        qrow[0] = 0;
        int32_t s = 0;
        int64_t q = 0;
        const uint8_t *p = px + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int32_t v = p[x];
            s += v;
            q += v * v;
            srow[x + 1] = sprev[x + 1] + s;
            qrow[x + 1] = qprev[x + 1] + q;
        }
    }
}

void window_integrals(const uint8_t px[WIN * WIN], int32_t sum[II_SIZE], int64_t sq[II_SIZE])
{
    image_integrals(px, WIN, WIN, sum, sq);
}

// ---------------------------------------------------------------- threads

static int g_threads = 12;

int thread_count()
{
    return g_threads;
}
void set_thread_count(int n)
{
    g_threads = n < 1 ? 1 : n;
}

void parallel_for(int64_t n, const std::function<void(int64_t)> &fn, int64_t chunk)
{
    if (n <= 0) {
        return;
    }
    std::atomic<int64_t> next{0};
    auto work = [&]() {
        for (;;) {
            const int64_t start = next.fetch_add(chunk);
            if (start >= n) {
                return;
            }
            const int64_t end = start + chunk < n ? start + chunk : n;
            for (int64_t i = start; i < end; ++i) {
                fn(i);
            }
        }
    };
    const int64_t workers = std::min<int64_t>(g_threads, (n + chunk - 1) / chunk);
    std::vector<std::thread> pool;
    for (int64_t t = 1; t < workers; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (auto &t : pool) {
        t.join();
    }
}

uint64_t mix64(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

uint64_t hash_of(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e)
{
    uint64_t h = mix64(a + 0x9E3779B97F4A7C15ull);
    h = mix64(h ^ (b + 0x632BE59BD9B4E019ull));
    h = mix64(h ^ (c + 0x85EBCA77C2B2AE63ull));
    h = mix64(h ^ (d + 0xC2B2AE3D27D4EB4Full));
    h = mix64(h ^ (e + 0x165667B19E3779F9ull));
    return h;
}

double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace train
