// The multi-scale scan: a coarse first pass over the first two stages marks
// candidate windows, a second pass runs the rest on them; the raw hits are
// partitioned, averaged into groups, and groups inside others are dropped.
#include "facedetect/detect.h"

#include <string.h>

#include "facedetect/classify.h"
#include "facedetect/compile.h"

namespace {

// Per class: the sums of the members' rectangles and their number.
struct ClassSums {
    int32_t x, y, width, height, count;
};

// The mean of m values whose sum is total, rounded to nearest, halves up.
inline int32_t rounded_mean(int32_t total, int32_t m)
{
    return (int32_t)((2 * (int64_t)total + m) / (2 * (int64_t)m));
}

bool inside(const FaceGroup &g, const FaceGroup &h)
{
    const int32_t d = (h.rect.width + 2) / 5;
    return g.rect.x >= h.rect.x - d && g.rect.y >= h.rect.y - d &&
           g.rect.x + g.rect.width <= h.rect.x + h.rect.width + d &&
           g.rect.y + g.rect.height <= h.rect.y + h.rect.height + d;
}

// Of two groups found at the same face, the one kept: more members, or
// the same number and earlier in the group sequence.
bool ranks_before(const FaceGroup &g, int32_t g_index, const FaceGroup &h, int32_t h_index)
{
    return g.neighbours > h.neighbours || (g.neighbours == h.neighbours && g_index < h_index);
}

// Runs the scan over every scale and pushes the raw hits; false when a push
// finds no memory. With kernels that evaluate several windows together the
// first pass classifies every grid position of a row in one run and then
// walks the row as the column rule says, so a window it steps over is
// classified but never used (others classify the windows the walk visits,
// one at a time); the second pass gathers the marked windows of
// consecutive rows into runs.
bool scan(const WindowKernels &windows, Cascade *cascade, const ScanBuffers &buffers, int32_t rows, int32_t cols,
          int32_t scale_factor, int32_t min_width, int32_t min_height, Sequence *hits, bool hits_are_groups)
{
    CompiledCascade *compiled = cascade->compiled;
    Matrix *mask = buffers.mask;
    WindowAt *const run = buffers.run;
    int32_t *const results = buffers.results;
    const bool two_pass = cascade->stage_count >= 3 && !compiled->is_tree;
    const int32_t first_pass_stages = two_pass ? SPLIT_STAGE : cascade->stage_count;
    const auto classify_run = windows.classify_run;

    auto push_hit = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
        if (hits_are_groups) {
            FaceGroup group = {make_face_rect(x, y, w, h), 0};
            return sequence_push(hits, &group) != nullptr;
        }
        FaceRect rect = make_face_rect(x, y, w, h);
        return sequence_push(hits, &rect) != nullptr;
    };

    // The scale steps in 64 bits keep the scan going on images whose sides
    // are both 649 pixels or more.
    for (int64_t factor = SCAN_FIRST_SCALE; cascade->window_width * factor < (int64_t)(cols - SCAN_MARGIN) * Q13_ONE &&
                                            cascade->window_height * factor < (int64_t)(rows - SCAN_MARGIN) * Q13_ONE;
         factor = q13_mul_wide(factor, scale_factor)) {
        const int64_t grid_step = factor > SCAN_MIN_GRID_STEP ? factor : SCAN_MIN_GRID_STEP;
        const int32_t win_w = q13_mul(cascade->window_width, (int32_t)factor);
        const int32_t win_h = q13_mul(cascade->window_height, (int32_t)factor);
        const int64_t rows_to_scan = ((int64_t)(rows - win_h) * Q13_ONE + grid_step / 2) / grid_step;
        // At most cols / 2 + 1, within the run buffer.
        const int32_t cols_to_scan = (int32_t)(((int64_t)(cols - win_w) * Q13_ONE + grid_step / 2) / grid_step);
        if (win_w < min_width || win_h < min_height)
            continue;

        windows.bind(cascade, buffers.sum, buffers.sqsum, (int32_t)factor);
        matrix_zero(mask);
        compiled->stage_count = first_pass_stages;
        // The last row and column scanned keep the window at least one
        // pixel inside the image, which absorbs the one pixel a rectangle's
        // rounded corners may reach past the window.
        for (int64_t k = 0; k < rows_to_scan; ++k) {
            const int32_t y = (int32_t)q13_round(k * grid_step);
            uint8_t *mask_row = mask->data + (intptr_t)y * mask->step;
            for (int32_t j = 0; j < cols_to_scan; ++j)
                run[j] = {(int32_t)q13_round(j * grid_step), y};
            if (windows.lanes > 1)
                classify_run(cascade, run, cols_to_scan, 0, results, buffers.work);
            for (int32_t j = 0; j < cols_to_scan;) {
                const int32_t r = windows.lanes > 1 ? results[j] : windows.classify(cascade, run[j].x, y, 0);
                if (r > 0) {
                    if (two_pass)
                        mask_row[run[j].x] = 1;
                    else if (!push_hit(run[j].x, y, win_w, win_h))
                        return false;
                }
                j += r < 0 ? 1 : 2;
            }
        }
        compiled->stage_count = cascade->stage_count;
        if (!two_pass)
            continue;

        int32_t pending = 0;
        auto flush = [&]() {
            classify_run(cascade, run, pending, first_pass_stages, results, buffers.work);
            const int32_t count = pending;
            pending = 0;
            for (int32_t i = 0; i < count; ++i) {
                if (results[i] > 0 && !push_hit(run[i].x, run[i].y, win_w, win_h))
                    return false;
            }
            return true;
        };
        for (int64_t k = 0; k < rows_to_scan; ++k) {
            const int32_t y = (int32_t)q13_round(k * grid_step);
            const uint8_t *mask_row = mask->data + (intptr_t)y * mask->step;
            for (int32_t j = 0; j < cols_to_scan; ++j) {
                const int32_t x = (int32_t)q13_round(j * grid_step);
                if (mask_row[x] == 0)
                    continue;
                run[pending++] = {x, y};
                if (pending == buffers.run_capacity && !flush())
                    return false;
            }
        }
        if (!flush())
            return false;
    }
    return true;
}

} // namespace

// Partitions the raw hits, averages every class of at least min_neighbours
// members into `groups`, then copies the groups lying inside no other group
// (or winning over every group they lie inside of that also lies inside
// them) to `result`. False when memory runs out.
bool group_raw_hits(Sequence *hits, Sequence *groups, Sequence *result, int32_t min_neighbours)
{
    Sequence *labels = nullptr;
    const int32_t n = sequence_partition(hits, nullptr, &labels, similar_face_rects, 0);
    if (n < 0 || !labels)
        return false;
    const uint32_t sums_bytes = (uint32_t)(n + 1) * (uint32_t)sizeof(ClassSums);
    ClassSums *sums = (ClassSums *)lib_alloc(sums_bytes);
    if (!sums)
        return false;
    memset(sums, 0, sums_bytes);

    SequenceReader hit_reader, label_reader;
    sequence_reader_start(hits, &hit_reader);
    sequence_reader_start(labels, &label_reader);
    for (int32_t i = 0; i < hits->count; ++i) {
        const FaceRect *rect = (const FaceRect *)hit_reader.read_pos;
        const int32_t label = *(const int32_t *)label_reader.read_pos;
        ClassSums &c = sums[label];
        c.x = wrap_add(c.x, rect->x);
        c.y = wrap_add(c.y, rect->y);
        c.width = wrap_add(c.width, rect->width);
        c.height = wrap_add(c.height, rect->height);
        c.count += 1;
        sequence_reader_step(&hit_reader);
        sequence_reader_step(&label_reader);
    }

    bool ok = true;
    for (int32_t k = 0; k < n && ok; ++k) {
        const int32_t m = sums[k].count;
        if (m < min_neighbours)
            continue;
        FaceGroup group = {make_face_rect(rounded_mean(sums[k].x, m), rounded_mean(sums[k].y, m),
                                          rounded_mean(sums[k].width, m), rounded_mean(sums[k].height, m)),
                           m};
        ok = sequence_push(groups, &group) != nullptr;
    }
    lib_free(sums);
    if (!ok)
        return false;

    // A group inside another is a second find of the same face and goes.
    // Two groups that each lie inside the other (one face found at two
    // neighbouring scales that the similarity rule does not link) are two
    // finds of one face: the one with more members stays, the first of
    // them on a tie, so the face is still reported once.
    SequenceReader g_reader, h_reader;
    sequence_reader_start(groups, &g_reader);
    for (int32_t i = 0; i < groups->count; ++i) {
        const FaceGroup &g = *(const FaceGroup *)g_reader.read_pos;
        bool dropped = false;
        sequence_reader_start(groups, &h_reader);
        for (int32_t j = 0; j < groups->count && !dropped; ++j) {
            const FaceGroup &h = *(const FaceGroup *)h_reader.read_pos;
            if (j != i && inside(g, h))
                dropped = !(inside(h, g) && ranks_before(g, i, h, j));
            sequence_reader_step(&h_reader);
        }
        if (!dropped && !sequence_push(result, &g))
            return false;
        sequence_reader_step(&g_reader);
    }
    return true;
}

int32_t similar_face_rects(const void *a_ptr, const void *b_ptr, uint32_t)
{
    const FaceRect &a = *(const FaceRect *)a_ptr;
    const FaceRect &b = *(const FaceRect *)b_ptr;
    const int32_t d = (a.width + 2) / 5;
    if (b.x > a.x + d || b.x < a.x - d)
        return 0;
    if (b.y > a.y + d || b.y < a.y - d)
        return 0;
    if (b.width > (6 * a.width + 2) / 5)
        return 0;
    if ((6 * b.width + 2) / 5 < a.width)
        return 0;
    return 1;
}

bool scan_integral_images(Cascade *cascade, const ScanBuffers &buffers, int32_t rows, int32_t cols,
                          int32_t scale_factor, int32_t min_width, int32_t min_height, Sequence *hits,
                          bool hits_are_groups)
{
    return scan(window_kernels(cascade, buffers.sum, buffers.sqsum), cascade, buffers, rows, cols, scale_factor,
                min_width, min_height, hits, hits_are_groups);
}

bool scan_buffers_create(ScanBuffers *buffers, int32_t rows, int32_t cols)
{
    buffers->mask = matrix_create(rows, cols, MATRIX_DEPTH_U8);
    buffers->sum = matrix_create(rows + 1, cols + 1, MATRIX_DEPTH_S32);
    buffers->sqsum = matrix_create(rows + 1, cols + 1, MATRIX_DEPTH_S64);
    // A run holds a row's grid positions, at most cols / 2 + 1; the block
    // is refused (as memory running out) where its size passes 32 bits.
    const int32_t capacity = cols + 1;
    const uint64_t bytes = (3u * (uint64_t)capacity + window_run_work_words(capacity)) * sizeof(int32_t);
    int32_t *block = bytes <= UINT32_MAX ? (int32_t *)lib_alloc((uint32_t)bytes) : nullptr;
    buffers->run = (WindowAt *)block;
    buffers->results = block ? block + 2 * capacity : nullptr;
    buffers->work = block ? block + 3 * capacity : nullptr;
    buffers->run_capacity = capacity;
    if (buffers->mask && buffers->sum && buffers->sqsum && block)
        return true;
    scan_buffers_release(buffers);
    return false;
}

void scan_buffers_release(ScanBuffers *buffers)
{
    matrix_release(&buffers->mask);
    matrix_release(&buffers->sum);
    matrix_release(&buffers->sqsum);
    lib_free(buffers->run);
    buffers->run = nullptr;
    buffers->results = nullptr;
    buffers->work = nullptr;
    buffers->run_capacity = 0;
}

Sequence *detect_faces_in(void *image, Cascade *cascade, BlockPool *pool, const ScanBuffers &buffers,
                          int32_t scale_factor, int32_t min_neighbours, int32_t min_width, int32_t min_height)
{
    Matrix image_header;
    Matrix *source = array_get_matrix(image, &image_header);
    if (!source)
        return nullptr;
    BlockPool *work = block_pool_create_child(pool);
    Sequence *result = nullptr;
    bool ok = work != nullptr;
    if (ok) {
        Sequence *hits = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceRect), work);
        Sequence *groups = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceGroup), work);
        result = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceGroup), pool);
        ok = hits && groups && result;
        if (ok && min_neighbours == 0)
            hits = result;
        if (ok) {
            integral_images(source, buffers.sum, buffers.sqsum);
            ok = scan_integral_images(cascade, buffers, source->rows, source->cols, scale_factor, min_width, min_height,
                                      hits, hits == result);
        }
        if (ok && min_neighbours != 0)
            ok = group_raw_hits(hits, groups, result, min_neighbours);
    }
    block_pool_release(&work);
    // The result lives in the caller's pool, which cannot take a record
    // back; a failed call leaves it to the pool's next clear.
    return ok ? result : nullptr;
}

Sequence *detect_faces(void *image, Cascade *cascade, BlockPool *pool, int32_t scale_factor, int32_t min_neighbours,
                       int32_t min_width, int32_t min_height)
{
    Matrix image_header;
    Matrix *source = array_get_matrix(image, &image_header);
    if (!source)
        return nullptr;
    ScanBuffers buffers;
    if (!scan_buffers_create(&buffers, source->rows, source->cols))
        return nullptr;
    Sequence *result = nullptr;
    if (cascade->compiled || compile_cascade(cascade))
        result = detect_faces_in(image, cascade, pool, buffers, scale_factor, min_neighbours, min_width, min_height);
    scan_buffers_release(&buffers);
    return result;
}
