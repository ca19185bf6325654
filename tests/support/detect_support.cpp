/*
 * Runs the face detector over one packed grey picture and hands back its groups in a plain vector,
 * so tests need not handle sequences or pools.
 */
#include "support/detect_support.h"

#include <gtest/gtest.h>

namespace camfx_test {

std::vector<FaceGroup> detect_groups(const uint8_t *pixels, int32_t rows, int32_t cols, Cascade *cascade,
                                     int32_t min_neighbours, int32_t min_size)
{
    Matrix header;
    matrix_init_header(&header, rows, cols, MATRIX_DEPTH_U8, const_cast<uint8_t *>(pixels), cols);
    BlockPool *pool = block_pool_create(0);
    Sequence *result = detect_faces(&header, cascade, pool, 9830, min_neighbours, min_size, min_size);
    std::vector<FaceGroup> groups;
    EXPECT_NE(result, nullptr);
    if (result) {
        SequenceReader reader;
        sequence_reader_start(result, &reader);
        for (int32_t i = 0; i < result->count; ++i) {
            groups.push_back(*(const FaceGroup *)reader.read_pos);
            sequence_reader_step(&reader);
        }
    }
    // Released only after the loop has copied each group by value, since the sequence was built
    // with this pool.
    block_pool_release(&pool);
    return groups;
}

} // namespace camfx_test
