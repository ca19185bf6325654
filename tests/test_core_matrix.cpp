// Matrix and image headers: steps, continuity, element sizes, data blocks.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "camfx/platform.h"
#include "facedetect/core/core.h"
#include "platform/pool.h"

// Fixes the exact numbers behind matrix and image headers: element sizes, row steps, type bits,
// pool request sizes and reference counts. Headers come either from create functions, which
// allocate, or from init functions laid over local buffers, which own nothing. Tests that allocate
// note camfx_live_allocations() first and compare with it after the releases, so a leaked or
// doubly freed block shows up as a changed count. Later tests pass images through array_get_matrix
// and run copy and zero over packed and strided rows.
TEST(CoreMatrix, ElementSizesFollowTheDepthShifts)
{
    const int32_t bytes_per_channel[8] = {1, 1, 2, 2, 4, 4, 8, 4};
    for (uint32_t depth = 0; depth < 8; ++depth) {
        EXPECT_EQ(element_size_of_type(depth), bytes_per_channel[depth]) << depth;
        // Three channels: channel count - 1 in bits 3..8.
        EXPECT_EQ(element_size_of_type(depth | (2u << 3)), 3 * bytes_per_channel[depth]) << depth;
    }
    // The largest channel field, 63 in bits 3..8, means 64 channels; at depth 0 each takes one
    // byte, so the element is 64 bytes.
    EXPECT_EQ(element_size_of_type(63u << 3), 64);
}

TEST(CoreMatrix, OneRowMatrixHasStepZeroAndIsContinuous)
{
    const int live = camfx_live_allocations();
    Matrix *created = matrix_create_header(1, 10, 4);
    ASSERT_NE(created, nullptr);
    // Ten elements of 4 bytes would make a 40-byte row, but a single row has no next row to step
    // to, so 0 is stored.
    EXPECT_EQ(created->step, 0);
    EXPECT_EQ(created->type, MATRIX_MAGIC | MATRIX_CONTINUOUS | 4u);
    EXPECT_EQ(created->header_refcount, 1);
    EXPECT_EQ(created->data, nullptr);
    matrix_release(&created);
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(camfx_live_allocations(), live);

    uint8_t bytes[64];
    Matrix view;
    // A step of 40 is passed for a 10-byte row, and one row still overrides it with 0.
    matrix_init_header(&view, 1, 10, 0, bytes, 40);
    EXPECT_EQ(view.step, 0);
    EXPECT_EQ(view.type, MATRIX_MAGIC | MATRIX_CONTINUOUS);
    // The count is 1 for a header from matrix_create_header and 0 for one set up in the caller's
    // own storage. The data block has a separate counter, null here because the caller supplied
    // the bytes.
    EXPECT_EQ(view.header_refcount, 0);
    EXPECT_EQ(view.refcount, nullptr);
}

TEST(CoreMatrix, InitHeaderStepsAndContinuity)
{
    uint8_t bytes[64];
    Matrix view;
    struct Case {
        int32_t rows, cols;
        uint32_t type;
        int32_t step, expect_step;
        bool continuous;
    };
    // The minimal step is columns times element size, and both 0 and INT32_MAX ask for it. In the
    // masked case 0xFFFFFE0C keeps 0x00C, which is depth 4 with two channels: 8 bytes times 5
    // columns gives 40. A step of 8 over 5-byte rows leaves gaps, so that matrix is not
    // continuous.
    const Case cases[] = {
        {3, 5, 0, 0, 5, true},
        {3, 5, 0, INT32_MAX, 5, true},
        {3, 5, 4, 20, 20, true},
        {3, 5, 0, 8, 8, false},
        // The type argument keeps only its low 9 bits.
        {3, 5, 0xFFFFFE0Cu, 0, 40, true},
        // Exactly 2^31 bytes: the step is minimal but the span is too long.
        {2, 1 << 30, 0, 0, 1 << 30, false},
        {3, 1 << 30, 0, 0, 1 << 30, false},
    };
    for (const Case &c : cases) {
        // Only the header may be filled in here: the 2^30-column cases describe far more than the
        // 64 bytes behind the pointer.
        matrix_init_header(&view, c.rows, c.cols, c.type, bytes, c.step);
        EXPECT_EQ(view.step, c.expect_step) << c.rows << "x" << c.cols << " step " << c.step;
        EXPECT_EQ((view.type & MATRIX_CONTINUOUS) != 0, c.continuous) << c.rows << "x" << c.cols << " step " << c.step;
        // Once the continuity and type bits are masked off, just the magic may remain, which
        // proves that the high bits of 0xFFFFFE0C did not leak into the tag.
        EXPECT_EQ(view.type & ~(MATRIX_CONTINUOUS | MATRIX_TYPE_MASK), MATRIX_MAGIC);
        EXPECT_EQ(view.type & MATRIX_TYPE_MASK, c.type & MATRIX_TYPE_MASK);
    }
    // The span rule also holds for an allocated header. No data block is requested, so the
    // 2^31-byte span costs no memory.
    Matrix *long_one = matrix_create_header(2, 1 << 30, 0);
    ASSERT_NE(long_one, nullptr);
    EXPECT_EQ(long_one->step, 1 << 30);
    EXPECT_EQ(long_one->type & MATRIX_CONTINUOUS, 0u);
    matrix_release(&long_one);
}

TEST(CoreMatrix, CreateAllocatesOneAlignedCountedDataBlock)
{
    const int live = camfx_live_allocations();
    Matrix *m = matrix_create(3, 5, 4);
    ASSERT_NE(m, nullptr);
    // One allocation is the header, the other the data block.
    EXPECT_EQ(camfx_live_allocations(), live + 2);
    // 60 bytes of elements + 36, plus default_allocate's 36 of slack.
    EXPECT_EQ(pool_stats().last_request, 96u + 36u);
    EXPECT_EQ(m->step, 20);
    EXPECT_EQ(m->type, 0x42424004u);
    ASSERT_NE(m->refcount, nullptr);
    EXPECT_EQ(*m->refcount, 1);
    EXPECT_EQ((uintptr_t)m->data % 32, 0u);
    // The counter sits at the start of the same block, 32 bytes ahead of the elements, so freeing
    // that block frees both.
    EXPECT_EQ(m->data, reinterpret_cast<uint8_t *>(m->refcount) + 32);
    memset(m->data, 0xAB, 60);

    // A second holder of the block: the first release keeps it alive.
    Matrix shared = *m;
    // A struct copy shares the pointers without raising the count. Without this increment the
    // release below would take the count to 0 and free the block while m still points at it.
    ++*m->refcount;
    matrix_release_data(&shared);
    EXPECT_EQ(shared.data, nullptr);
    EXPECT_EQ(shared.refcount, nullptr);
    EXPECT_EQ(*m->refcount, 1);
    EXPECT_EQ(camfx_live_allocations(), live + 2);

    matrix_release(&m);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(camfx_live_allocations(), live);
    matrix_release(&m); // twice is harmless
}

TEST(CoreMatrix, ReleaseDataOfAViewFreesNothing)
{
    const int live = camfx_live_allocations();
    uint8_t bytes[16];
    Matrix view;
    matrix_init_header(&view, 2, 8, 0, bytes, 0);
    // With a null refcount there is nothing to count down or free; the view just drops its data
    // pointer.
    matrix_release_data(&view);
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(camfx_live_allocations(), live);
    matrix_release_data(nullptr);
    // The first word is no array tag, so the release has to turn it away before reading further
    // fields: these 16 bytes are shorter than a Matrix.
    int32_t not_an_array[4] = {7, 0, 0, 0};
    matrix_release_data(reinterpret_cast<Matrix *>(not_an_array));
    array_release_data(not_an_array);
    array_release_data(nullptr);
}

TEST(CoreMatrix, ImageRowStepsAndColourNames)
{
    ImageHeader header;
    image_init_header(&header, 3, 2, 16, 3, 0, 4);
    // This is expected without a pointer-width guard, so the field holds 112 even where
    // sizeof(ImageHeader) differs.
    EXPECT_EQ(header.header_size, 112);
    EXPECT_EQ(header.row_step, 20); // 3 * 3 * 2 = 18 bytes, aligned to 4
    EXPECT_EQ(header.image_size, 40);
    // Four bytes are compared because the names are fixed 4-byte fields; "GRAY" and "BGRA" fill
    // them with no terminator.
    EXPECT_EQ(memcmp(header.colour_model, "RGB\0", 4), 0);
    EXPECT_EQ(memcmp(header.channel_order, "BGR\0", 4), 0);
    EXPECT_EQ(header.image_data, nullptr);
    EXPECT_EQ(header.data_origin, nullptr);

    // Zero channels are stored as one, so the row is 3 bytes, padded to 4.
    image_init_header(&header, 3, 2, 8, 0, 0, 4);
    EXPECT_EQ(header.channels, 1);
    EXPECT_EQ(header.row_step, 4);

    // Signed depth: bit 31 does not count towards the bits per value.
    image_init_header(&header, 5, 1, IMAGE_DEPTH_SIGN | 32, 1, 0, 8);
    // Five 32-bit values are 20 bytes, rounded up to 24 by the alignment of 8.
    EXPECT_EQ(header.row_step, 24);

    struct Names {
        int32_t channels;
        const char *model;
        const char *order;
    };
    const Names names[] = {{0, "\0\0\0\0", "\0\0\0\0"}, {1, "GRAY", "GRAY"},  {2, "\0\0\0\0", "\0\0\0\0"},
                           {3, "RGB\0", "BGR\0"},       {4, "RGB\0", "BGRA"}, {5, "\0\0\0\0", "\0\0\0\0"}};
    for (const Names &n : names) {
        // Prefilled with 'x' so that a byte left unwritten fails the comparison, also for channel
        // counts whose name is four zeros.
        char model[4] = {'x', 'x', 'x', 'x'}, order[4] = {'x', 'x', 'x', 'x'};
        colour_model_for_channels(n.channels, model, order);
        EXPECT_EQ(memcmp(model, n.model, 4), 0) << n.channels;
        EXPECT_EQ(memcmp(order, n.order, 4), 0) << n.channels;
    }
}

TEST(CoreMatrix, GetMatrixViewsImagesAndPassesMatricesThrough)
{
    const int live = camfx_live_allocations();
    Matrix view;
    // Stale bytes in the view make any field that array_get_matrix forgets to set visible.
    memset(&view, 0x5A, sizeof(view));

    ImageHeader *narrow = image_create(13, 4, IMAGE_DEPTH_8U, 1);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->data_origin, narrow->image_data);
    EXPECT_EQ((uintptr_t)narrow->image_data % 32, 0u);
    Matrix *m = array_get_matrix(narrow, &view);
    ASSERT_EQ(m, &view);
    // The 13-byte rows are padded to 16, so the view takes the image's step and lacks the
    // continuity bit. The 16-pixel image below has no padding and gains 0x4000.
    EXPECT_EQ(m->step, 16);
    EXPECT_EQ(m->type, 0x42420000u);
    EXPECT_EQ(m->rows, 4);
    EXPECT_EQ(m->cols, 13);
    EXPECT_EQ(m->data, narrow->image_data);
    image_release(&narrow);
    EXPECT_EQ(narrow, nullptr);

    ImageHeader *wide = image_create_header(16, 4, IMAGE_DEPTH_8U, 1);
    ASSERT_NE(wide, nullptr);
    m = array_get_matrix(wide, &view);
    EXPECT_EQ(m->type, 0x42424000u);
    EXPECT_EQ(m->step, 16);
    image_release_header(&wide);

    // Depth codes of image depths; three channels add 16 to the type.
    struct Depth {
        int32_t depth;
        uint32_t code;
    };
    const Depth depths[] = {
        {8, 0}, {IMAGE_DEPTH_SIGN | 8, 1}, {16, 2}, {IMAGE_DEPTH_SIGN | 16, 3}, {IMAGE_DEPTH_SIGN | 32, 4}, {32, 5},
        {64, 6}};
    for (const Depth &d : depths) {
        ImageHeader header;
        image_init_header(&header, 2, 2, d.depth, 3, 0, 4);
        m = array_get_matrix(&header, &view);
        ASSERT_NE(m, nullptr) << d.depth;
        EXPECT_EQ(m->type & MATRIX_TYPE_MASK, d.code + 16) << d.depth;
    }
    ImageHeader odd;
    image_init_header(&odd, 2, 2, 12, 1, 0, 4);
    // A depth of 12 bits has no matrix depth code, so no view is made.
    EXPECT_EQ(array_get_matrix(&odd, &view), nullptr);

    Matrix *own = matrix_create_header(2, 2, 0);
    ASSERT_NE(own, nullptr);
    // Snapshot to show that a real matrix is returned as it is, with the view left unused.
    Matrix untouched = view;
    EXPECT_EQ(array_get_matrix(own, &view), own);
    EXPECT_EQ(memcmp(&view, &untouched, sizeof(view)), 0);
    matrix_release(&own);

    EXPECT_EQ(array_get_matrix(nullptr, &view), nullptr);
    // The tag differs from the matrix magic 0x42420000 in its upper half, so it is neither viewed
    // nor given data.
    int32_t other[8] = {0x42430000};
    EXPECT_EQ(array_get_matrix(other, &view), nullptr);
    EXPECT_FALSE(array_create_data(other));
    EXPECT_EQ(camfx_live_allocations(), live);
}

TEST(CoreMatrix, CopyAndZeroTouchOnlyTheRowBytes)
{
    // 3 rows of 5 bytes, strided at 8 on both sides: padding must survive.
    std::vector<uint8_t> src(24), dst(24, 0xEE);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = (uint8_t)(i + 1);
    Matrix s, d;
    matrix_init_header(&s, 3, 5, 0, src.data(), 8);
    matrix_init_header(&d, 3, 5, 0, dst.data(), 8);
    matrix_copy(&s, &d);
    for (size_t i = 0; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], (i % 8) < 5 ? src[i] : 0xEE) << i;

    matrix_zero(&d);
    for (size_t i = 0; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], (i % 8) < 5 ? 0 : 0xEE) << i;

    // Continuous both ways: one run of rows * row bytes, into a larger buffer.
    std::vector<uint8_t> packed(15), out(20, 0xEE);
    for (size_t i = 0; i < packed.size(); ++i)
        packed[i] = (uint8_t)(100 + i);
    matrix_init_header(&s, 3, 5, 0, packed.data(), 0);
    // The header covers 15 of the 20 bytes, so the last five reveal a run that goes too far.
    matrix_init_header(&d, 3, 5, 0, out.data(), 0);
    matrix_copy(&s, &d);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], i < 15 ? packed[i] : 0xEE) << i;
    matrix_zero(&d);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], i < 15 ? 0 : 0xEE) << i;

    // A continuous source into a strided destination goes row by row.
    std::vector<uint8_t> strided(24, 0xEE);
    matrix_init_header(&d, 3, 5, 0, strided.data(), 8);
    matrix_copy(&s, &d);
    // Destination byte 9 is row 1, column 1, and must come from packed[1 * 5 + 1], which is
    // packed[6].
    for (size_t i = 0; i < strided.size(); ++i)
        EXPECT_EQ(strided[i], (i % 8) < 5 ? packed[(i / 8) * 5 + i % 8] : 0xEE) << i;
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// Built just for 4-byte pointers, since both records contain pointers and their sizes change with
// pointer width.
TEST(CoreMatrix, RecordsHaveTheir32BitSizes)
{
    EXPECT_EQ(sizeof(Matrix), 28u);
    EXPECT_EQ(sizeof(ImageHeader), 112u);
}
#endif
