// Diffuse with the built-in generator run inline. The plain version draws
// one number per sample, columns outer; here the number of sample (y, x) is
// made straight from the generator state (see rand_jump), so the frame can
// be walked row by row, which keeps the reads near each other in memory:
// with four independent generator chains per row, or with AVX2 the states
// and offsets of 16 columns at a time (the group kernels below). Walking by
// rows gives the same bytes in place too: a sample's source lies at or
// below and at or right of it, and row order writes neither of those
// before reading it. The one exception is YUY2 in place, whose chroma read
// can be the byte of the pixel left of the source, which column order may
// already have rewritten where row order has not; it keeps the plain
// order. With a host generator installed every number has to come from a
// call, so the plain version runs; so it does for buffers that overlap
// without being the same.
#include "effects/diffuse.h"

#ifdef CAMFX_X86_KERNELS

#  include <string.h>

#  include "effects/vector_ops.h"
#  include "frame/frame.h"
#  include "platform/random.h"

namespace {

constexpr int32_t PIXEL_SPREAD = 15;
constexpr int32_t CHROMA_SPREAD = 7;

// Visits rows y_begin .. height - 1 and in each the columns x_begin ..
// width - 1, calling copy(y, x, d) with the offset the plain version draws
// for (y, x) when it starts from generator state `state`. Returns the
// state after all of that version's draws.
template <typename Copy>
uint32_t visit_rows(uint32_t state, int32_t x_begin, int32_t width, int32_t y_begin, int32_t height, int32_t spread,
                    Copy copy)
{
    const int32_t rows = height - y_begin, columns = width - x_begin;
    if (rows <= 0 || columns <= 0)
        return state;
    // Draw (x - x_begin) * rows + (y - y_begin) is sample (y, x): a row's
    // next column is `rows` draws on, its next row one draw on.
    const RandJump one = rand_jump(1), across = rand_jump((uint64_t)rows), across4 = rand_jump(4 * (uint64_t)rows);
    uint32_t row_start = state;
    for (int32_t y = y_begin; y < height; ++y) {
        row_start = rand_apply(one, row_start);
        uint32_t c0 = row_start;
        int32_t x = x_begin;
        uint32_t c1 = rand_apply(across, c0), c2 = rand_apply(across, c1), c3 = rand_apply(across, c2);
        for (; x + 4 <= width; x += 4) {
            copy(y, x, diffuse_offset_int(rand_output(c0), spread));
            copy(y, x + 1, diffuse_offset_int(rand_output(c1), spread));
            copy(y, x + 2, diffuse_offset_int(rand_output(c2), spread));
            copy(y, x + 3, diffuse_offset_int(rand_output(c3), spread));
            c0 = rand_apply(across4, c0), c1 = rand_apply(across4, c1);
            c2 = rand_apply(across4, c2), c3 = rand_apply(across4, c3);
        }
        for (; x < width; ++x) {
            copy(y, x, diffuse_offset_int(rand_output(c0), spread));
            c0 = rand_apply(across, c0);
        }
    }
    return rand_apply(rand_jump((uint64_t)rows * (uint64_t)columns), state);
}

// The plain version's order, columns outer, with the generator inline.
template <typename Copy>
uint32_t visit_columns(uint32_t state, int32_t width, int32_t height, int32_t spread, Copy copy)
{
    const RandJump one = rand_jump(1);
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) {
            state = rand_apply(one, state);
            copy(y, x, diffuse_offset_int(rand_output(state), spread));
        }
    return state;
}

// The group kernels (AVX2 processors, 16-byte vectors in AVX encoding)
// take 16 neighbouring samples of a row at a time. The generator states of
// the 16 columns come from the state of the first one by a fixed
// multiply-add per lane, so a group needs no state of its neighbours, and
// the offsets follow in vectors. For a plane of bytes the 16 samples take
// their sources from at most spread + 1 places: with offset d the whole
// group would read the vector that starts d rows down and d samples right.
// So the plane kernel loads those spread + 1 candidate vectors and picks,
// byte by byte, the one its offset names, with a tree of blends on the
// offset's bits (bit 0 first). Rows past the last are the last row (the
// candidates of a row are fixed per row), and the groups only cover
// columns whose sources do not pass the last column; the columns beyond
// take the scalar copy.
constexpr int32_t GROUP = 16;

CAMFX_TARGET_AVX2 inline __m128i load128(const void *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

CAMFX_TARGET_AVX2 inline void store128(void *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// Lane j's state is c * mul[j] + add[j] when c is the state of the group's
// first column (columns are `rows` draws apart).
struct LaneJumps {
    alignas(16) uint32_t mul[GROUP];
    alignas(16) uint32_t add[GROUP];
};

LaneJumps lane_jumps(int32_t rows)
{
    LaneJumps l;
    const RandJump step = rand_jump((uint64_t)rows);
    RandJump at = {1u, 0u};
    for (int32_t j = 0; j < GROUP; ++j) {
        l.mul[j] = at.mul;
        l.add[j] = at.add;
        at = {at.mul * step.mul, at.add * step.mul + step.add};
    }
    return l;
}

// The offsets of the group whose first column has state c, one per byte:
// bits 16..30 of each state, then the multiply-and-shift form of the offset
// (diffuse_offset_magic) as a 16-bit high product and a shift.
template <int32_t spread>
CAMFX_TARGET_AVX2 inline __m128i group_offsets(const LaneJumps &l, uint32_t c)
{
    const __m128i cv = _mm_set1_epi32((int32_t)c);
    __m128i high[4];
    for (int32_t q = 0; q < 4; ++q)
        high[q] =
            _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi32(cv, load128(l.mul + 4 * q)), load128(l.add + 4 * q)), 16);
    const __m128i low15 = _mm_set1_epi16(0x7FFF);
    const __m128i magic = _mm_set1_epi16((int16_t)(spread == PIXEL_SPREAD ? DIFFUSE_MAGIC_15 : DIFFUSE_MAGIC_7));
    constexpr int32_t shift = (spread == PIXEL_SPREAD ? DIFFUSE_SHIFT_15 : DIFFUSE_SHIFT_7) - 16;
    const __m128i r0 = _mm_and_si128(_mm_packus_epi32(high[0], high[1]), low15);
    const __m128i r1 = _mm_and_si128(_mm_packus_epi32(high[2], high[3]), low15);
    return _mm_packus_epi16(_mm_srli_epi16(_mm_mulhi_epu16(r0, magic), shift),
                            _mm_srli_epi16(_mm_mulhi_epu16(r1, magic), shift));
}

// Bit k of every offset byte moved to the byte's top bit, the bit a blend
// looks at (offsets are below 16, so the 16-bit shift carries nothing into
// the next byte).
struct OffsetBits {
    __m128i bit[4];
};

CAMFX_TARGET_AVX2 inline OffsetBits offset_bits(__m128i d)
{
    OffsetBits b;
    b.bit[3] = _mm_slli_epi16(d, 4);
    b.bit[2] = _mm_add_epi8(b.bit[3], b.bit[3]);
    b.bit[1] = _mm_add_epi8(b.bit[2], b.bit[2]);
    b.bit[0] = _mm_add_epi8(b.bit[1], b.bit[1]);
    return b;
}

// Byte i of candidate d_i for every byte i, candidate d being load(d), of
// `count` (16 or 8).
template <int32_t count, typename Load>
CAMFX_TARGET_AVX2 CAMFX_INLINE __m128i select(const OffsetBits &b, Load load)
{
    __m128i c[count / 2];
    for (int32_t k = 0; k < count / 2; ++k)
        c[k] = _mm_blendv_epi8(load(2 * k), load(2 * k + 1), b.bit[0]);
    int32_t level = 1;
    for (int32_t n = count / 2; n > 1; n /= 2, ++level)
        for (int32_t k = 0; k < n / 2; ++k)
            c[k] = _mm_blendv_epi8(c[2 * k], c[2 * k + 1], b.bit[level]);
    return c[0];
}

// Addresses p + k * stride for k = 0 .. 15, written so that each is one
// base register plus a stride register times 1, 2 or 4: with the group's
// candidates 16 apart in a loop of their own the compiler would otherwise
// keep 16 pointers, more than there are registers.
struct Diagonal {
    const uint8_t *p0, *p8;
    int64_t s1, s3, s5, s7;

    CAMFX_INLINE Diagonal(const uint8_t *p, int64_t stride)
        : p0(p), p8(p + 8 * stride), s1(stride), s3(3 * stride), s5(5 * stride), s7(7 * stride)
    {
    }

    CAMFX_INLINE const uint8_t *at(int32_t k) const
    {
        const uint8_t *base = k < 8 ? p0 : p8;
        switch (k & 7) {
        case 0: return base;
        case 1: return base + s1;
        case 2: return base + 2 * s1;
        case 3: return base + s3;
        case 4: return base + 4 * s1;
        case 5: return base + s5;
        case 6: return base + 2 * s3;
        default: return base + s7;
        }
    }
};

// Walks rows y_begin .. height - 1 as the scalar visit does, giving the
// groups that start at x_begin, x_begin + 16, ... and end by vec_end to
// group(y, x, c), c being the state of column x, and the rest of the row to
// copy(y, x, d). When the groups do not end at vec_end exactly a last group
// is moved back to end there: its columns shared with the one before get
// the same values again. Only in place on the last row, whose sources lie
// in the row itself, could that group read what its predecessor wrote, so
// there the columns after the whole groups are copied one by one.
template <typename Begin, typename Group, typename Copy>
CAMFX_INLINE uint32_t select_rows(uint32_t state, int32_t x_begin, int32_t vec_end, int32_t width, int32_t y_begin,
                                  int32_t height, int32_t spread, bool in_place, Begin begin_row, Group group,
                                  Copy copy)
{
    const int32_t rows = height - y_begin, columns = width - x_begin;
    if (rows <= 0 || columns <= 0)
        return state;
    const RandJump one = rand_jump(1), across = rand_jump((uint64_t)rows), ahead = rand_jump(GROUP * (uint64_t)rows);
    const bool groups = vec_end - x_begin >= GROUP;
    const int32_t tail_x = vec_end - GROUP;
    const RandJump to_tail = rand_jump((uint64_t)(groups ? tail_x - x_begin : 0) * rows);
    const RandJump to_end = rand_jump((uint64_t)(groups ? vec_end - x_begin : 0) * rows);
    uint32_t row_state = state;
    for (int32_t y = y_begin; y < height; ++y) {
        row_state = rand_apply(one, row_state);
        int32_t x = x_begin;
        uint32_t c = row_state;
        if (groups) {
            begin_row(y);
            for (; x + GROUP <= vec_end; x += GROUP) {
                group(y, x, c);
                c = rand_apply(ahead, c);
            }
            if (x < vec_end && !(in_place && y == height - 1)) {
                group(y, tail_x, rand_apply(to_tail, row_state));
                x = vec_end;
                c = rand_apply(to_end, row_state);
            }
        }
        for (; x < width; ++x) {
            copy(y, x, diffuse_offset_int(rand_output(c), spread));
            c = rand_apply(across, c);
        }
    }
    return rand_apply(rand_jump((uint64_t)rows * (uint64_t)columns), state);
}

// Candidate rows of row y: byte offset of (min(y + d, height - 1), d) in a
// plane of that stride and `n` bytes per sample.
template <int32_t spread>
struct CandidateRows {
    int64_t at[spread + 1];

    void begin(int32_t y, int64_t stride, int32_t height, int32_t n)
    {
        for (int32_t d = 0; d <= spread; ++d)
            at[d] = (int64_t)min_int32(y + d, height - 1) * stride + (int64_t)n * d;
    }
};

// A plane of bytes: its first sample and its stride.
struct PlaneBytes {
    const uint8_t *src;
    int64_t src_stride;
    uint8_t *dst;
    int64_t dst_stride;
};

// One plane of bytes (and a second one with the same offsets, the I420 V
// plane, when `twin` has a source).
template <int32_t spread, typename Copy>
CAMFX_TARGET_AVX2 uint32_t plane_select(uint32_t state, PlaneBytes plane, PlaneBytes twin, int32_t width,
                                        int32_t height, bool in_place, Copy copy)
{
    constexpr int32_t count = spread == PIXEL_SPREAD ? 16 : 8;
    const LaneJumps lanes = lane_jumps(height);
    CandidateRows<spread> rows[2];
    auto one_plane = [&](const PlaneBytes &pb, const CandidateRows<spread> &candidates, int32_t y, int32_t x,
                         const OffsetBits &bits) CAMFX_TARGET_AVX2 {
        const uint8_t *from = pb.src + (int64_t)y * pb.src_stride + x;
        uint8_t *to = pb.dst + (int64_t)y * pb.dst_stride + x;
        // Above the last `spread` rows candidate d starts d rows and d
        // samples on.
        if (y + spread < height) {
            const Diagonal p(from, pb.src_stride + 1);
            store128(to, select<count>(bits, [&](int32_t d) CAMFX_TARGET_AVX2 { return load128(p.at(d)); }));
        } else {
            store128(to, select<count>(bits, [&](int32_t d)
                                                 CAMFX_TARGET_AVX2 { return load128(pb.src + candidates.at[d] + x); }));
        }
    };
    auto group = [&](int32_t y, int32_t x, uint32_t c) CAMFX_TARGET_AVX2 {
        const OffsetBits bits = offset_bits(group_offsets<spread>(lanes, c));
        one_plane(plane, rows[0], y, x, bits);
        if (twin.src != nullptr)
            one_plane(twin, rows[1], y, x, bits);
    };
    auto begin = [&](int32_t y) {
        rows[0].begin(y, plane.src_stride, height, 1);
        if (twin.src != nullptr)
            rows[1].begin(y, twin.src_stride, height, 1);
    };
    return select_rows(state, 0, width - spread, width, 0, height, spread, in_place, begin, group, copy);
}

// RGB24, YUY2 and 32-bit samples are several bytes wide, so that selecting
// among the candidates would take one blend tree per 16 bytes instead of
// per 16 samples; there the group's offsets are made in vectors and its
// samples moved one by one with the candidate rows' offsets from a table.

// Pixels of n bytes from row 1 and column 1. Apart from src, each 3-byte
// pixel moves as 4 bytes, the fourth landing on the next pixel's first
// byte, which that pixel's own copy (or, after the group, the next group
// or the scalar copy: groups end 15 pixels before the row does) writes
// again.
template <int32_t n, bool apart, typename Copy>
CAMFX_TARGET_AVX2 uint32_t pixel_groups(uint32_t state, const DiffuseFrames &f, Copy copy)
{
    const int32_t width = f.width, height = f.height;
    const uint8_t *src = f.src[0];
    uint8_t *dst = f.dst[0];
    const int64_t src_stride = f.src_stride[0], dst_stride = f.dst_stride[0];
    const LaneJumps lanes = lane_jumps(height - 1);
    CandidateRows<PIXEL_SPREAD> rows;
    auto move = [](uint8_t *to, const uint8_t *from) {
        if (apart || n == 4) {
            uint32_t word;
            memcpy(&word, from, 4);
            memcpy(to, &word, 4);
        } else {
            uint8_t bytes[3];
            memcpy(bytes, from, 3);
            memcpy(to, bytes, 3);
        }
    };
    // Above the last 15 rows the source of pixel j of the group lies
    // d (stride + n) + n j bytes after the group's first pixel: made for
    // the 16 pixels at once in 32-bit lanes (strides below 100 MiB), read
    // back from a small array (extracting bytes from a vector one by one
    // costs more).
    const bool lanes32 = PIXEL_SPREAD * (src_stride + n) + n * GROUP < ((int64_t)1 << 31);
    const __m128i diagonal = _mm_set1_epi32((int32_t)(src_stride + n));
    auto group = [&](int32_t y, int32_t x, uint32_t c) CAMFX_TARGET_AVX2 {
        const __m128i d = group_offsets<PIXEL_SPREAD>(lanes, c);
        uint8_t *out = dst + (int64_t)y * dst_stride + (int64_t)n * x;
        if (lanes32 && y + PIXEL_SPREAD < height) {
            alignas(16) int32_t from[GROUP];
            // (The byte shifts spelled out: their count must be a constant
            // even where the loop is not unrolled.)
            const __m128i quarters[4] = {d, _mm_srli_si128(d, 4), _mm_srli_si128(d, 8), _mm_srli_si128(d, 12)};
            for (int32_t q = 0; q < 4; ++q) {
                const __m128i dq = _mm_cvtepu8_epi32(quarters[q]);
                const __m128i jn = _mm_setr_epi32(4 * n * q, (4 * q + 1) * n, (4 * q + 2) * n, (4 * q + 3) * n);
                _mm_store_si128(reinterpret_cast<__m128i *>(from + 4 * q),
                                _mm_add_epi32(_mm_mullo_epi32(dq, diagonal), jn));
            }
            const uint8_t *first = src + (int64_t)y * src_stride + (int64_t)n * x;
            for (int32_t j = 0; j < GROUP; ++j)
                move(out + n * j, first + from[j]);
            return;
        }
        alignas(16) uint8_t dj[GROUP];
        store128(dj, d);
        const uint8_t *first = src + (int64_t)n * x;
        for (int32_t j = 0; j < GROUP; ++j)
            move(out + n * j, first + rows.at[dj[j]] + n * j);
    };
    return select_rows(
        state, 1, width - PIXEL_SPREAD, width, 1, height, PIXEL_SPREAD, !apart,
        [&](int32_t y) { rows.begin(y, src_stride, height, n); }, group, copy);
}

// YUY2, src and dst apart. With the source pixel d rows (at most; fewer at
// the bottom) and d columns on, the luma is a fixed byte offset from the
// output pixel's own place, and so is the chroma: the byte after the
// source pixel when the output and the source pixel have the same parity,
// else the pair's other chroma byte (one byte back for an even output
// pixel, three on for an odd one). Parities are those of the pixel's index
// in the frame for a packed buffer (whose pairs run across row ends for
// odd widths), of the column in a frame with strides. So the row starts
// with a table of both byte offsets per offset d and parity of the output
// pixel; the two bytes go out as one 16-bit store. The groups stop one
// pixel early so that the chroma three bytes on stays in the row.
template <typename Copy>
CAMFX_TARGET_AVX2 uint32_t yuy2_groups(uint32_t state, const DiffuseFrames &f, Copy copy)
{
    const int32_t width = f.width, height = f.height;
    const LaneJumps lanes = lane_jumps(height);
    // Byte offsets of the luma and the chroma of an output pixel's source
    // with offset d, from the output pixel's place in src:
    // [parity of the output pixel][d].
    int64_t luma[PIXEL_SPREAD + 1], chroma[2][PIXEL_SPREAD + 1];
    auto begin = [&](int32_t y) {
        for (int32_t d = 0; d <= PIXEL_SPREAD; ++d) {
            const int64_t rows = min_int32(y + d, height - 1) - y;
            const int64_t delta = f.packed ? rows * width + d : d;
            luma[d] = rows * f.src_stride[0] + 2 * d;
            chroma[0][d] = luma[d] + ((delta & 1) ? -1 : 1);
            chroma[1][d] = luma[d] + ((delta & 1) ? 3 : 1);
        }
    };
    // Locals: the stores below may alias anything reached through f.
    const uint8_t *const src = f.src[0];
    uint8_t *const dst = f.dst[0];
    const int64_t src_stride = f.src_stride[0], dst_stride = f.dst_stride[0];
    // The parity of a row's first pixel in the frame's count.
    const int64_t row_parity = f.packed ? width & 1 : 0;
    auto group = [&](int32_t y, int32_t x, uint32_t c) CAMFX_TARGET_AVX2 {
        const uint8_t *from = src + (int64_t)y * src_stride + 2 * (int64_t)x;
        uint8_t *to = dst + (int64_t)y * dst_stride + 2 * (int64_t)x;
        const int32_t first = (int32_t)((row_parity * y + x) & 1);
        alignas(16) uint8_t d[GROUP];
        store128(d, group_offsets<PIXEL_SPREAD>(lanes, c));
        for (int32_t j = 0; j < GROUP; j += 2) {
            const uint8_t *a = from + 2 * j, *b = a + 2;
            const uint16_t pa = (uint16_t)(a[luma[d[j]]] | a[chroma[first][d[j]]] << 8);
            const uint16_t pb = (uint16_t)(b[luma[d[j + 1]]] | b[chroma[first ^ 1][d[j + 1]]] << 8);
            memcpy(to + 2 * j, &pa, 2);
            memcpy(to + 2 * j + 2, &pb, 2);
        }
    };
    return select_rows(state, 0, width - PIXEL_SPREAD - 1, width, 0, height, PIXEL_SPREAD, false, begin, group, copy);
}

// The source sample of (y, x) with offset d (at most `spread`) in a width x
// height plane: row *sy, column *sx.
inline void source_of(int32_t y, int32_t x, int32_t d, int32_t width, int32_t height, int32_t spread, int64_t *sy,
                      int64_t *sx)
{
    if (x + spread < width && y + spread < height) {
        *sy = (int64_t)y + d;
        *sx = (int64_t)x + d;
        return;
    }
    *sy = min_int32(y + d, height - 1);
    *sx = min_int32(x + d, width - 1);
}

template <int32_t n, bool avx2>
uint32_t diffuse_pixels(uint32_t state, const DiffuseFrames &f)
{
    // The copies capture what they use by value: their stores may alias
    // anything reached through f.
    const int32_t width = f.width, height = f.height;
    const uint8_t *src = f.src[0];
    uint8_t *dst = f.dst[0];
    const int64_t src_stride = f.src_stride[0], dst_stride = f.dst_stride[0];
    auto copy = [=](int32_t y, int32_t x, int32_t d) {
        int64_t sy, sx;
        source_of(y, x, d, width, height, PIXEL_SPREAD, &sy, &sx);
        uint8_t pixel[n];
        memcpy(pixel, src + sy * src_stride + n * sx, n);
        memcpy(dst + (int64_t)y * dst_stride + (int64_t)n * x, pixel, n);
    };
    // The group kernels take src and dst apart or the same frame; the
    // entry leaves other overlaps to the plain kernel.
    if (avx2)
        return f.same ? pixel_groups<n, false>(state, f, copy) : pixel_groups<n, true>(state, f, copy);
    return visit_rows(state, 1, width, 1, height, PIXEL_SPREAD, copy);
}

template <bool avx2>
uint32_t diffuse_i420(uint32_t state, const DiffuseFrames &f)
{
    const int32_t width = f.width, height = f.height, cw = width / 2, ch = height / 2;
    const uint8_t *const sy0 = f.src[0], *const su = f.src[1], *const sv = f.src[2];
    uint8_t *const dy0 = f.dst[0], *const du = f.dst[1], *const dv = f.dst[2];
    const int64_t ss0 = f.src_stride[0], ssu = f.src_stride[1], ssv = f.src_stride[2];
    const int64_t ds0 = f.dst_stride[0], dsu = f.dst_stride[1], dsv = f.dst_stride[2];
    auto luma = [=](int32_t y, int32_t x, int32_t d) {
        int64_t sy, sx;
        source_of(y, x, d, width, height, PIXEL_SPREAD, &sy, &sx);
        dy0[(int64_t)y * ds0 + x] = sy0[sy * ss0 + sx];
    };
    auto chroma = [=](int32_t y, int32_t x, int32_t d) {
        int64_t sy, sx;
        source_of(y, x, d, cw, ch, CHROMA_SPREAD, &sy, &sx);
        du[(int64_t)y * dsu + x] = su[sy * ssu + sx];
        dv[(int64_t)y * dsv + x] = sv[sy * ssv + sx];
    };
    if (avx2) {
        const PlaneBytes y = {f.src[0], f.src_stride[0], f.dst[0], f.dst_stride[0]};
        const PlaneBytes u = {f.src[1], f.src_stride[1], f.dst[1], f.dst_stride[1]};
        const PlaneBytes v = {f.src[2], f.src_stride[2], f.dst[2], f.dst_stride[2]};
        state = plane_select<PIXEL_SPREAD>(state, y, PlaneBytes{}, width, height, f.same, luma);
        return plane_select<CHROMA_SPREAD>(state, u, v, cw, ch, f.same, chroma);
    }
    state = visit_rows(state, 0, width, 0, height, PIXEL_SPREAD, luma);
    return visit_rows(state, 0, cw, 0, ch, CHROMA_SPREAD, chroma);
}

template <bool avx2>
uint32_t diffuse_yuy2(uint32_t state, const DiffuseFrames &f)
{
    const int32_t width = f.width, height = f.height;
    const DiffuseFrames frames = f;
    const uint8_t *src = f.src[0];
    uint8_t *dst = f.dst[0];
    const int64_t dst_stride = f.dst_stride[0];
    auto copy = [=](int32_t y, int32_t x, int32_t d) {
        int64_t sy, sx, luma, chroma;
        source_of(y, x, d, width, height, PIXEL_SPREAD, &sy, &sx);
        diffuse_yuy2_source(frames, y, x, (int32_t)sy, (int32_t)sx, &luma, &chroma);
        uint8_t *to = dst + (int64_t)y * dst_stride + 2 * (int64_t)x;
        to[0] = src[luma];
        // As in the plain version: nothing past a packed frame's end.
        if (chroma >= 0)
            to[1] = src[chroma];
    };
    if (f.same)
        return visit_columns(state, width, height, PIXEL_SPREAD, copy);
    if (avx2)
        return yuy2_groups(state, f, copy);
    return visit_rows(state, 0, width, 0, height, PIXEL_SPREAD, copy);
}

template <bool avx2>
bool diffuse(RandStream *rand, const DiffuseFrames &f)
{
    if (rand->host != nullptr || f.overlap)
        return false;
    uint32_t state = rand->state;
    switch (f.kind) {
    case DIFFUSE_PIXELS:
        state = f.pixel_bytes == 3 ? diffuse_pixels<3, avx2>(state, f) : diffuse_pixels<4, avx2>(state, f);
        break;
    case DIFFUSE_I420: state = diffuse_i420<avx2>(state, f); break;
    case DIFFUSE_YUY2: state = diffuse_yuy2<avx2>(state, f); break;
    }
    rand->state = state;
    return true;
}

} // namespace

bool fx_video_diffuse_fast(RandStream *rand, const DiffuseFrames &frames)
{
    return diffuse<false>(rand, frames);
}

bool fx_video_diffuse_avx2(RandStream *rand, const DiffuseFrames &frames)
{
    return diffuse<true>(rand, frames);
}

#endif
