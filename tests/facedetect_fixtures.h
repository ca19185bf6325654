// Small cascades for the detector tests, built from rows given in the test
// instead of the built-in tables, and helpers for integral images.
#ifndef CAMFX_TESTS_FACEDETECT_FIXTURES_H
#define CAMFX_TESTS_FACEDETECT_FIXTURES_H

#include <cstdint>
#include <utility>
#include <vector>

#include "facedetect/cascade.h"
#include "facedetect/core/integral.h"
#include "facedetect/core/matrix.h"

namespace camfx_test {

// One stump: feature threshold, the two leaf values and three rectangles
// (x, y, width, height, weight); an absent third rectangle is all zero.
struct TreeRow {
    int32_t threshold;
    int32_t leaf0;
    int32_t leaf1;
    int32_t rect[3][5];
};

struct StageRow {
    int32_t threshold;
    std::vector<TreeRow> trees;
};

// Four trees of a full-size cascade whose bound numbers the tests work out
// by hand: trees 0, 1 and 2 (stage 0) and the last tree, 2134.
inline const TreeRow TREE_0 = {4209, 35435, 878508, {{3, 7, 14, 4, -1}, {3, 9, 14, 2, 2}, {0, 0, 0, 0, 0}}};
inline const TreeRow TREE_1 = {15887, 158768, 785258, {{1, 2, 18, 4, -1}, {7, 2, 6, 4, 3}, {0, 0, 0, 0, 0}}};
inline const TreeRow TREE_2 = {4415, 94423, 668448, {{1, 7, 15, 9, -1}, {1, 10, 15, 3, 3}, {0, 0, 0, 0, 0}}};
inline const TreeRow TREE_2134 = {45259, 496839, 683982, {{0, 0, 10, 6, -1}, {0, 0, 5, 3, 2}, {5, 3, 5, 3, 2}}};
inline const int32_t STAGE_0_THRESHOLD = 862652;
inline const int32_t STAGE_21_THRESHOLD = 110898552;

// Owns the tables of a cascade of the given stages (a plain chain: next -1,
// child the following stage, parent the preceding one) and builds from them.
class TableSet {
public:
    explicit TableSet(const std::vector<StageRow> &stages)
    {
        int32_t s = 0;
        const int32_t n = (int32_t)stages.size();
        for (const StageRow &stage : stages) {
            counts_.push_back((int32_t)stage.trees.size());
            records_.push_back({(int32_t)stage.trees.size(), -1, s + 1 < n ? s + 1 : -1, s - 1, stage.threshold});
            for (const TreeRow &tree : stage.trees) {
                thresholds_.push_back(tree.threshold);
                left_.push_back(tree.leaf0);
                right_.push_back(tree.leaf1);
                for (int r = 0; r < 3; ++r) {
                    rects_.push_back({tree.rect[r][0], tree.rect[r][1], tree.rect[r][2], tree.rect[r][3]});
                    weights_.push_back(tree.rect[r][4]);
                }
            }
            ++s;
        }
        tables_.stage_count = n;
        tables_.stage_counts = counts_.data();
        tables_.stage_records = reinterpret_cast<const int32_t(*)[5]>(records_.data());
        tables_.left_values = left_.data();
        tables_.right_values = right_.data();
        tables_.node_thresholds = thresholds_.data();
        tables_.rects = reinterpret_cast<const int32_t(*)[4]>(rects_.data());
        tables_.rect_weights = weights_.data();
    }

    const CascadeTables *tables() const { return &tables_; }
    Cascade *build() const { return build_cascade(&tables_); }

private:
    struct Record {
        int32_t v[5];
    };
    struct Rect {
        int32_t v[4];
    };
    std::vector<int32_t> counts_, thresholds_, left_, right_, weights_;
    std::vector<Record> records_;
    std::vector<Rect> rects_;
    CascadeTables tables_{};
};

// A cascade released at the end of the test.
struct CascadeHolder {
    Cascade *cascade = nullptr;
    explicit CascadeHolder(Cascade *c) : cascade(c) {}
    ~CascadeHolder() { cascade_release(&cascade); }
    CascadeHolder(const CascadeHolder &) = delete;
    CascadeHolder &operator=(const CascadeHolder &) = delete;
    Cascade *operator->() const { return cascade; }
    Cascade *get() const { return cascade; }
};

// A stump whose feature is the left half of the window against the whole
// (value = sum of the left half - sum of the right half, in Q20 units per
// pixel) with the given leaves; it is a plain building block for scans.
inline TreeRow left_half_tree(int32_t threshold, int32_t leaf0, int32_t leaf1)
{
    return {threshold, leaf0, leaf1, {{0, 0, 20, 20, -1}, {0, 0, 10, 20, 2}, {0, 0, 0, 0, 0}}};
}

// An 8-bit picture with its library integral images.
struct Picture {
    int32_t rows, cols;
    std::vector<uint8_t> pixels;
    Matrix view{};
    Matrix *sum = nullptr;
    Matrix *sqsum = nullptr;

    Picture(int32_t r, int32_t c, std::vector<uint8_t> p) : rows(r), cols(c), pixels(std::move(p))
    {
        matrix_init_header(&view, rows, cols, MATRIX_DEPTH_U8, pixels.data(), cols);
        sum = matrix_create(rows + 1, cols + 1, MATRIX_DEPTH_S32);
        sqsum = matrix_create(rows + 1, cols + 1, MATRIX_DEPTH_S64);
        integral_images(&view, sum, sqsum);
    }
    ~Picture()
    {
        matrix_release(&sum);
        matrix_release(&sqsum);
    }
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    uint8_t at(int32_t r, int32_t c) const { return pixels[(size_t)r * cols + c]; }
};

} // namespace camfx_test

#endif
