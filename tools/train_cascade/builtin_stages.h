// The built-in cascade tables read back as the trainer's stages, for the
// checks that compare the library's decisions with the trainer's.
#ifndef CAMFX_TRAIN_BUILTIN_STAGES_H
#define CAMFX_TRAIN_BUILTIN_STAGES_H

#include <vector>

#include "facedetect/cascade_tables.h"
#include "train_cascade.h"

namespace train {

inline std::vector<Stage> builtin_stages()
{
    std::vector<Stage> stages(CASCADE_STAGE_COUNT);
    int32_t t = 0;
    for (int32_t s = 0; s < CASCADE_STAGE_COUNT; ++s) {
        stages[s].stored_threshold = cascade_stage_records[s][4];
        for (int32_t k = 0; k < cascade_stage_counts[s]; ++k, ++t) {
            Tree tree{};
            for (int r = 0; r < 3; ++r) {
                const int32_t *q = cascade_rects[3 * t + r];
                tree.f.r[r] = Rect{q[0], q[1], q[2], q[3], cascade_rect_weights[3 * t + r]};
            }
            tree.threshold = cascade_node_thresholds[t];
            tree.leaf0 = cascade_left_values[t];
            tree.leaf1 = cascade_right_values[t];
            stages[s].trees.push_back(tree);
        }
    }
    return stages;
}

} // namespace train

#endif
