// The trees of a finished train_cascade checkpoint laid out as the
// detector's seven tables, so that eval_faces can measure a trained cascade
// beside the built-in one without rebuilding the library.
#ifndef CAMFX_TOOLS_EVAL_CHECKPOINT_TABLES_H
#define CAMFX_TOOLS_EVAL_CHECKPOINT_TABLES_H

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "facedetect/cascade.h"

namespace camfx_eval {

// Owns the storage behind the CascadeTables it hands out. The table pointers refer to this
// object's vectors, so it must outlive whoever uses them, and a copy would still point into the
// original. read appends to the vectors, so it is meant to be called once on a fresh object.
class CheckpointTables {
public:
    // Reads the "stage" and "tree" lines of the checkpoint; false (with
    // *error set) when it cannot be read or holds no stage.
    bool read(const std::string &path, std::string *error)
    {
        std::ifstream in(path);
        std::string line;
        // A file that cannot be opened fails at this first getline and gets the same message as
        // one with the wrong header.
        if (!std::getline(in, line) || line.rfind("camfx-cascade-checkpoint", 0) != 0) {
            *error = "not a train_cascade checkpoint: " + path;
            return false;
        }
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string tag;
            fields >> tag;
            if (tag == "stage") {
                int32_t index = 0, count = 0, threshold = 0;
                fields >> index >> count >> threshold;
                counts_.push_back(count);
                // The two zeros are placeholders for the next and previous stage, filled in once
                // the number of stages is known.
                records_.push_back({count, -1, 0, 0, threshold});
            } else if (tag == "tree" && !counts_.empty()) {
                int32_t threshold = 0, leaf0 = 0, leaf1 = 0;
                fields >> threshold >> leaf0 >> leaf1;
                // Every tree adds exactly three rectangles and weights, so those of tree t start
                // at index 3 * t.
                for (int r = 0; r < 3; ++r) {
                    std::array<int32_t, 4> rect{};
                    int32_t weight = 0;
                    fields >> rect[0] >> rect[1] >> rect[2] >> rect[3] >> weight;
                    rects_.push_back(rect);
                    weights_.push_back(weight);
                }
                // One test after all the reads is enough, since a stream that has failed stays
                // failed.
                if (!fields) {
                    *error = "malformed tree line in " + path;
                    return false;
                }
                thresholds_.push_back(threshold);
                left_.push_back(leaf0);
                right_.push_back(leaf1);
            }
        }
        const int32_t stages = (int32_t)counts_.size();
        if (stages == 0) {
            *error = "no stage in " + path;
            return false;
        }
        size_t trees = 0;
        for (int32_t s = 0; s < stages; ++s) {
            // Links the stages into a chain with -1 at both ends: three stages get next 1, 2, -1
            // and previous -1, 0, 1.
            records_[s][2] = s + 1 < stages ? s + 1 : -1;
            records_[s][3] = s - 1;
            trees += (size_t)counts_[s];
        }
        // Compares the totals, so that walking the stages by their counts ends at the last tree
        // read.
        if (trees != thresholds_.size()) {
            *error = "the stage counts do not match the trees in " + path;
            return false;
        }
        // One spare entry, as in the built-in tables.
        left_.push_back(0);
        right_.push_back(0);
        thresholds_.push_back(0);
        // The pointers are taken after the last push_back, because a growing vector may move its
        // data and leave them dangling.
        tables_.stage_count = stages;
        tables_.stage_counts = counts_.data();
        tables_.stage_records = reinterpret_cast<const int32_t(*)[5]>(records_.data());
        tables_.left_values = left_.data();
        tables_.right_values = right_.data();
        tables_.node_thresholds = thresholds_.data();
        tables_.rects = reinterpret_cast<const int32_t(*)[4]>(rects_.data());
        tables_.rect_weights = weights_.data();
        return true;
    }
    // The pointers inside are set once read has returned true.
    const CascadeTables *tables() const { return &tables_; }

private:
    std::vector<int32_t> counts_;
    std::vector<std::array<int32_t, 5>> records_;
    std::vector<int32_t> left_, right_, thresholds_;
    std::vector<std::array<int32_t, 4>> rects_;
    std::vector<int32_t> weights_;
    CascadeTables tables_{};
};

} // namespace camfx_eval

#endif
