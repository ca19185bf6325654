// Every allocation of each allocating core operation made to fail in turn:
// the operation reports the failure, nothing leaks, and what was built
// before stays usable.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <vector>

#include "camfx/platform.h"
#include "facedetect/core/core.h"
#include "platform/pool.h"
#include "support/test_support.h"

namespace {

// Runs scenario with the n-th allocation failing, for n = 0, 1, ... until a
// run needs no refused allocation. The scenario gets whether allocations
// may fail and must release everything it made; the live block count must
// come back after every run.
void for_each_failure(const std::function<void(int n)> &scenario)
{
    // The bound turns a scenario that keeps meeting refusals into a test failure instead of an
    // endless loop.
    for (int n = 0; n < 10000; ++n) {
        const int live = camfx_live_allocations();
        // An unchanged failure counter after a run means that no allocation was refused, so the
        // scenario has gone through completely and the sweep can stop.
        const int64_t failures = pool_stats().failures;
        camfx_fail_allocations_after(n);
        scenario(n);
        // Failures are switched off before the checks, so an early return from the assertion does
        // not leave them on for later tests.
        camfx_fail_allocations_after(-1);
        ASSERT_EQ(camfx_live_allocations(), live) << "failing allocation " << n;
        if (pool_stats().failures == failures)
            return;
    }
    FAIL() << "scenario never ran to completion";
}

// Integer division makes this an equivalence: 32 and 37 both give 3 and belong together, while 39
// and 40 do not. The third parameter is not needed.
int32_t same_tens(const void *a, const void *b, uint32_t)
{
    return *static_cast<const int32_t *>(a) / 10 == *static_cast<const int32_t *>(b) / 10;
}

} // namespace

TEST(CoreAllocFaults, MatrixAndImageCreation)
{
    for_each_failure([](int) {
        Matrix *m = matrix_create(3, 5, 4);
        // Creation is all or nothing: a matrix that comes back must have its data. The memset
        // writes all 3 * 5 * 4 = 60 bytes.
        if (m != nullptr) {
            ASSERT_NE(m->data, nullptr);
            memset(m->data, 1, 60);
        }
        matrix_release(&m);
    });
    for_each_failure([](int) {
        ImageHeader *image = image_create(13, 4, IMAGE_DEPTH_8U, 1);
        if (image != nullptr) {
            ASSERT_NE(image->image_data, nullptr);
            // Uses image_size rather than 13 * 4, so any padding at the row ends is written as
            // well.
            memset(image->image_data, 1, (size_t)image->image_size);
        }
        image_release(&image);
    });
    // Data of an existing header: a failure leaves it without data.
    for_each_failure([](int) {
        Matrix *m = matrix_create_header(2, 2, 0);
        if (m == nullptr)
            return;
        // The header exists before its data is requested, so this step can fail alone. The header
        // must then hold no half-made data and still be releasable.
        if (!array_create_data(m)) {
            EXPECT_EQ(m->data, nullptr);
            EXPECT_EQ(m->refcount, nullptr);
        }
        matrix_release(&m);
    });
    // Sizes that do not fit a 32-bit request are refused without asking.
    Matrix *huge = matrix_create(1 << 16, 1 << 16, 0);
    EXPECT_EQ(huge, nullptr);
    ImageHeader *wide = image_create(1 << 16, 1 << 16, IMAGE_DEPTH_8U, 1);
    EXPECT_EQ(wide, nullptr);
}

TEST(CoreAllocFaults, SequencePushKeepsWhatItHas)
{
    for_each_failure([](int) {
        BlockPool *pool = block_pool_create(128);
        if (pool == nullptr)
            return;
        // The sequence lives in the pool's memory, so releasing the pool is its only cleanup. A
        // hundred 4-byte elements take 400 bytes against a block size of 128, so refusals also
        // strike in the middle of the sequence.
        Sequence *s = sequence_create(0, SEQUENCE_HEADER_BYTES, 4, pool);
        int32_t pushed = 0;
        if (s != nullptr) {
            // The value pushed is the running count itself, so element i must hold i. The loop
            // ends at the first refused push, which must not raise the sequence's count.
            while (pushed < 100 && sequence_push(s, &pushed) != nullptr)
                ++pushed;
            EXPECT_EQ(s->count, pushed);
            // With memory back the sequence carries on where it stopped.
            camfx_fail_allocations_after(-1);
            // Does nothing when all 100 pushes went through. The refusal stays in the failure
            // counter, so for_each_failure still goes on to the next run.
            for (int32_t i = pushed; i < 100; ++i)
                ASSERT_NE(sequence_push(s, &i), nullptr);
            for (int32_t i = 0; i < 100; ++i)
                ASSERT_EQ(*static_cast<int32_t *>(sequence_get_element(s, i)), i);
        }
        block_pool_release(&pool);
    });
}

TEST(CoreAllocFaults, WriterKeepsWhatItWrote)
{
    for_each_failure([](int) {
        BlockPool *pool = block_pool_create(128);
        if (pool == nullptr)
            return;
        Sequence *s = sequence_create(0, SEQUENCE_HEADER_BYTES, 12, pool);
        if (s != nullptr) {
            SequenceWriter writer;
            sequence_writer_start(s, &writer);
            int32_t written = 0;
            for (; written < 60; ++written) {
                int32_t v[3] = {written, 0, -written};
                // A refused append leaves the loop but not the protocol: the writer is ended as
                // usual, and only then is the sequence's count compared.
                if (!sequence_writer_append(&writer, v))
                    break;
            }
            sequence_writer_end(&writer);
            EXPECT_EQ(s->count, written);
            SequenceReader reader;
            sequence_reader_start(s, &reader);
            // Checks the first word of each 12-byte element. With nothing written the reader is
            // started on an empty sequence but not read.
            for (int32_t i = 0; i < written; ++i, sequence_reader_step(&reader))
                ASSERT_EQ(*reinterpret_cast<int32_t *>(reader.read_pos), i);
        }
        block_pool_release(&pool);
    });
}

TEST(CoreAllocFaults, ChildPoolsBorrowOrFailCleanly)
{
    for_each_failure([](int) {
        BlockPool *parent = block_pool_create(104);
        if (parent == nullptr)
            return;
        void *kept = block_pool_alloc(parent, 8);
        BlockPool *child = block_pool_create_child(parent);
        if (child != nullptr) {
            // Two requests of 64 bytes exceed the block size of 104, so the loop keeps needing
            // further blocks.
            for (int i = 0; i < 4; ++i) {
                // The parent's position is noted before each request, because a child's failed
                // request must not leave the parent moved on.
                const PoolBlock *before = parent->current_block;
                const int32_t free_before = parent->free_bytes;
                if (block_pool_alloc(child, 64) == nullptr) {
                    // The parent is where it was.
                    EXPECT_EQ(parent->current_block, before);
                    EXPECT_EQ(parent->free_bytes, free_before);
                    break;
                }
            }
        }
        // The child goes first, since it works with blocks of its parent. Afterwards the parent
        // must be back at its first block, which still holds the 8 bytes it handed out itself.
        block_pool_release(&child);
        if (kept != nullptr) {
            EXPECT_EQ(parent->first_block, parent->current_block);
        }
        block_pool_release(&parent);
    });
}

TEST(CoreAllocFaults, PartitionReportsNoClassesWhenMemoryRunsOut)
{
    // The input is built with memory to spare; only the partition fails.
    BlockPool *input_pool = block_pool_create(256);
    // The input has a pool of its own that outlives the runs, so its blocks are part of the live
    // count at the start of each run.
    Sequence *input = sequence_create(0, SEQUENCE_HEADER_BYTES, 4, input_pool);
    for (int32_t i = 0; i < 150; ++i)
        sequence_push(input, &i);
    for_each_failure([&](int) {
        BlockPool *storage = block_pool_create(256);
        if (storage == nullptr)
            return;
        Sequence *labels = reinterpret_cast<Sequence *>(&labels); // must be overwritten
        // The values 0 to 149 fall into 15 groups of ten, numbered in order of appearance, so
        // element 37 gets label 3. On failure the result is 0 and labels must be null.
        const int32_t classes = sequence_partition(input, storage, &labels, same_tens, 0);
        if (labels == nullptr) {
            EXPECT_EQ(classes, 0);
        } else {
            EXPECT_EQ(classes, 15);
            ASSERT_EQ(labels->count, 150);
            for (int32_t i = 0; i < 150; ++i)
                ASSERT_EQ(*static_cast<int32_t *>(sequence_get_element(labels, i)), i / 10);
        }
        block_pool_release(&storage);
    });
    // The partition may not change its input, whether it succeeded or failed.
    EXPECT_EQ(input->count, 150);
    for (int32_t i = 0; i < 150; ++i)
        ASSERT_EQ(*static_cast<int32_t *>(sequence_get_element(input, i)), i);
    block_pool_release(&input_pool);
}

TEST(CoreAllocFaults, ResizeWritesNothingWithoutScratch)
{
    // Both scratch kinds: 8 * (dh + 2 dw) below and above 8192 bytes.
    const int32_t sizes[2][2] = {{40, 30}, {600, 20}};
    // The scratch sizes are 8 * (30 + 80) = 880 and 8 * (20 + 1200) = 9760 bytes.
    for (const auto &size : sizes) {
        const int32_t dw = size[0], dh = size[1];
        const std::vector<uint8_t> pixels = camfx_test::random_bytes((size_t)4 * dw * dh, (uint32_t)dw);
        for_each_failure([&](int) {
            // The 0xEE fill shows whether a refused resize wrote even one pixel that differs from
            // it.
            std::vector<uint8_t> out((size_t)dw * dh, 0xEE);
            Matrix src, dst;
            matrix_init_header(&src, 2 * dh, 2 * dw, 0, const_cast<uint8_t *>(pixels.data()), 0);
            matrix_init_header(&dst, dh, dw, 0, out.data(), 0);
            if (!resize_bilinear(&src, &dst, 1)) {
                EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE));
            } else {
                // At exactly half size the first output pixel is the mean of the top left 2 x 2
                // source pixels, with halves rounded up: a sum of 46 gives 48 >> 2 = 12. The
                // source row is 2 * dw wide, so index 2 * dw starts the second row.
                const int32_t sum = pixels[0] + pixels[1] + pixels[2 * dw] + pixels[2 * dw + 1];
                EXPECT_EQ(out[0], (sum + 2) >> 2);
            }
        });
    }
}
