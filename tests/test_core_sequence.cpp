// Block pool and sequences: carving, block reuse, child pools, growth,
// indexing, writers and readers.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "camfx/platform.h"
#include "facedetect/core/core.h"

namespace {

// Checks the memory layout that block pools and sequences build together. A pool hands out pieces
// of its current block; a sequence carves its header and then its element blocks from that pool,
// linking the blocks into a ring that push, writers, readers and indexed access share. Sequences
// are never released on their own here: releasing the pool ends their life. Expected figures are
// mostly written in terms of the header-size constants so that they hold for both pointer widths,
// and literal byte counts that depend on pointer size are checked behind this flag.
constexpr bool IS_32_BIT = UINTPTR_MAX == 0xFFFFFFFFu;

uint8_t *bytes_of(const void *p)
{
    return static_cast<uint8_t *>(const_cast<void *>(p));
}

// Follows the forward links from first_block. A pool's list ends in null, unlike the ring of a
// sequence.
int32_t list_length(const BlockPool *pool)
{
    int32_t n = 0;
    for (const PoolBlock *b = pool->first_block; b != nullptr; b = b->next_block)
        ++n;
    return n;
}

// The last block links back to the first, so the walk stops on returning to its start. The test
// comes after the step, because at the outset b already equals first_block; an empty sequence has
// to be handled before that.
int32_t ring_length(const Sequence *s)
{
    if (s->first_block == nullptr)
        return 0;
    int32_t n = 0;
    const SequenceBlock *b = s->first_block;
    do {
        ++n;
        b = b->next_block;
    } while (b != s->first_block);
    return n;
}

// Sixteen bytes, matching the element size given to sequence_create wherever this type is pushed.
struct Element16 {
    int32_t v[4];
};

// The index appears in three forms, so a shifted or misplaced element fails the comparison:
// element(2) is {2, -2, 6, 7}.
Element16 element(int32_t i)
{
    return Element16{{i, -i, i * 3, 7}};
}

// Checks the pool pointer figures are as the sequence ops keep them.
void expect_in_block(const BlockPool *pool, const void *p)
{
    // Usable bytes start after the block header and end at block_bytes, which counts the header
    // too.
    const uint8_t *block = reinterpret_cast<const uint8_t *>(pool->current_block);
    EXPECT_GE(bytes_of(p), block + POOL_BLOCK_HEADER_BYTES);
    EXPECT_LT(bytes_of(p), block + pool->block_bytes);
}

} // namespace

TEST(CoreBlockPool, BlockSizes)
{
    struct Case {
        int32_t asked, block_bytes;
    };
    // Zero and negative sizes select the default of 65408. Other sizes round up to a multiple of
    // 8: 100 becomes 104, 104 stays, 1001 becomes 1008.
    const Case cases[] = {{0, 65408}, {-5, 65408}, {100, 104}, {104, 104}, {1001, 1008}};
    for (const Case &c : cases) {
        BlockPool *pool = block_pool_create(c.asked);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->tag, 0x42890000u);
        EXPECT_EQ(pool->block_bytes, c.block_bytes) << c.asked;
        EXPECT_EQ(pool->first_block, nullptr);
        EXPECT_EQ(pool->current_block, nullptr);
        // A new pool has no block yet; the first allocation fetches one.
        EXPECT_EQ(pool->free_bytes, 0);
        block_pool_release(&pool);
        EXPECT_EQ(pool, nullptr);
    }
    // Rounding INT32_MAX up to a multiple of 8 gives 2^31, which does not fit in int32_t, so
    // creation returns null.
    EXPECT_EQ(block_pool_create(INT32_MAX), nullptr);
    BlockPool *none = nullptr;
    block_pool_release(&none);
}

TEST(CoreBlockPool, CarvesDownwardsInEightByteSteps)
{
    const int live = camfx_live_allocations();
    BlockPool *pool = block_pool_create(0);
    uint8_t *first = bytes_of(block_pool_alloc(pool, 5));
    ASSERT_NE(first, nullptr);
    // The pool record and its first block.
    EXPECT_EQ(camfx_live_allocations(), live + 2);
    EXPECT_EQ(first, reinterpret_cast<uint8_t *>(pool->current_block) + POOL_BLOCK_HEADER_BYTES);
    // The free count is rounded down to 8, which keeps the next piece aligned. With an 8-byte
    // block header, 65408 - 8 - 5 = 65395 becomes 65392.
    EXPECT_EQ(pool->free_bytes, (65408 - POOL_BLOCK_HEADER_BYTES - 5) & ~7);
    if (IS_32_BIT) {
        EXPECT_EQ(pool->free_bytes, 65392);
    }
    uint8_t *second = bytes_of(block_pool_alloc(pool, 3));
    // Addresses rise while free_bytes falls: the 5-byte piece occupies 8 bytes, so the next one
    // starts 8 further on.
    EXPECT_EQ(second, first + 8);
    EXPECT_EQ((uintptr_t)second % 8, 0u);
    block_pool_release(&pool);
    EXPECT_EQ(camfx_live_allocations(), live);
}

TEST(CoreBlockPool, RequestsAboveABlockAreRefused)
{
    const int live = camfx_live_allocations();
    BlockPool *pool = block_pool_create(104);
    const uint32_t capacity = (uint32_t)(104 - POOL_BLOCK_HEADER_BYTES);
    EXPECT_EQ(block_pool_alloc(pool, capacity + 1), nullptr);
    // A huge request must be refused as it stands; if rounding it up wrapped around, it would look
    // like a tiny one.
    EXPECT_EQ(block_pool_alloc(pool, UINT32_MAX), nullptr);
    // Refused requests must not fetch a block either, so the pool record is still the single
    // allocation.
    EXPECT_EQ(pool->first_block, nullptr);
    EXPECT_EQ(camfx_live_allocations(), live + 1);
    // Exactly the capacity fits and leaves nothing free. One byte more was refused above.
    uint8_t *whole = bytes_of(block_pool_alloc(pool, capacity));
    ASSERT_NE(whole, nullptr);
    memset(whole, 0x33, capacity);
    EXPECT_EQ(pool->free_bytes, 0);
    // Even 0 bytes from a pool with no block gets a block first.
    BlockPool *empty = block_pool_create(104);
    uint8_t *zero = bytes_of(block_pool_alloc(empty, 0));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero, reinterpret_cast<uint8_t *>(empty->first_block) + POOL_BLOCK_HEADER_BYTES);
    block_pool_release(&empty);
    block_pool_release(&pool);
    EXPECT_EQ(camfx_live_allocations(), live);
}

TEST(CoreBlockPool, ClearKeepsBlocksForReuse)
{
    const int live = camfx_live_allocations();
    BlockPool *pool = block_pool_create(104);
    const uint32_t capacity = (uint32_t)(104 - POOL_BLOCK_HEADER_BYTES);
    std::vector<uint8_t *> carved;
    // Each request fills a whole block, so three requests make three blocks, and with the pool
    // record four allocations.
    for (int i = 0; i < 3; ++i)
        carved.push_back(bytes_of(block_pool_alloc(pool, capacity)));
    EXPECT_EQ(list_length(pool), 3);
    EXPECT_EQ(camfx_live_allocations(), live + 4);

    block_pool_clear(pool);
    // Clearing rewinds to the first block and leaves the list linked. The same requests then
    // return the same addresses in the same order, which means earlier pointers into the pool are
    // overwritten by new users.
    EXPECT_EQ(pool->current_block, pool->first_block);
    EXPECT_EQ(pool->free_bytes, (int32_t)capacity);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytes_of(block_pool_alloc(pool, capacity)), carved[i]) << i;
    EXPECT_EQ(camfx_live_allocations(), live + 4);
    block_pool_release(&pool);
    EXPECT_EQ(camfx_live_allocations(), live);

    BlockPool *empty = block_pool_create(0);
    block_pool_clear(empty);
    // With no block to rewind to, free_bytes must stay 0; a full capacity here would promise space
    // that does not exist.
    EXPECT_EQ(empty->free_bytes, 0);
    EXPECT_EQ(empty->current_block, nullptr);
    block_pool_release(&empty);
}

TEST(CoreBlockPool, ChildBorrowsTheParentsSpareBlocksAndGivesThemBack)
{
    const int live = camfx_live_allocations();
    BlockPool *parent = block_pool_create(104);
    const uint32_t capacity = (uint32_t)(104 - POOL_BLOCK_HEADER_BYTES);
    // A small piece leaves the parent in the middle of a block, so any change to its position
    // caused by the child can be seen.
    uint8_t *kept = bytes_of(block_pool_alloc(parent, 8));
    PoolBlock *parent_block = parent->current_block;
    const int32_t parent_free = parent->free_bytes;

    BlockPool *child = block_pool_create_child(parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent_pool, parent);
    EXPECT_EQ(child->block_bytes, 104);
    // Two blocks lent: the parent allocates them, keeps its position and
    // its list.
    block_pool_alloc(child, capacity);
    block_pool_alloc(child, capacity);
    PoolBlock *lent_first = child->first_block;
    PoolBlock *lent_second = child->current_block;
    EXPECT_EQ(list_length(child), 2);
    EXPECT_EQ(list_length(parent), 1);
    EXPECT_EQ(parent->current_block, parent_block);
    EXPECT_EQ(parent->free_bytes, parent_free);
    EXPECT_EQ(parent_block->next_block, nullptr);

    // Released, the child's blocks follow the parent's current block.
    block_pool_release(&child);
    // The returned blocks are spliced in after the current block, with links checked in both
    // directions. The parent's position and free count stay put, so the blocks are spares for
    // later growth.
    EXPECT_EQ(list_length(parent), 3);
    EXPECT_EQ(parent_block->next_block, lent_first);
    EXPECT_EQ(lent_first->prev_block, parent_block);
    EXPECT_EQ(lent_first->next_block, lent_second);
    EXPECT_EQ(lent_second->prev_block, lent_first);
    EXPECT_EQ(parent->current_block, parent_block);
    EXPECT_EQ(parent->free_bytes, parent_free);
    // Taken after the child's own record is gone, so it counts the parent record and its three
    // blocks.
    const int with_spares = camfx_live_allocations();

    // A second child borrows them again; the parent allocates nothing.
    child = block_pool_create_child(parent);
    block_pool_alloc(child, capacity);
    EXPECT_EQ(child->first_block, lent_first);
    // Lending the first spare closes the gap: the parent's current block now links directly to the
    // second spare, and back.
    EXPECT_EQ(parent_block->next_block, lent_second);
    EXPECT_EQ(lent_second->prev_block, parent_block);
    // Clearing a child gives its blocks back too.
    block_pool_clear(child);
    // Unlike a pool without a parent, a cleared child keeps no blocks. The block goes back right
    // after the parent's current one, which restores the earlier order.
    EXPECT_EQ(child->first_block, nullptr);
    EXPECT_EQ(parent_block->next_block, lent_first);
    block_pool_release(&child);
    EXPECT_EQ(camfx_live_allocations(), with_spares);

    // The parent's own growth moves into the returned blocks.
    block_pool_alloc(parent, capacity);
    EXPECT_EQ(parent->current_block, lent_first);
    block_pool_alloc(parent, capacity);
    EXPECT_EQ(parent->current_block, lent_second);
    EXPECT_EQ(camfx_live_allocations(), with_spares);
    EXPECT_EQ(kept, reinterpret_cast<uint8_t *>(parent_block) + POOL_BLOCK_HEADER_BYTES);

    block_pool_release(&parent);
    EXPECT_EQ(camfx_live_allocations(), live);
}

TEST(CoreBlockPool, ChildOfAnEmptyParentTakesAndReturnsItsOnlyBlock)
{
    const int live = camfx_live_allocations();
    BlockPool *parent = block_pool_create(104);
    BlockPool *child = block_pool_create_child(parent);
    ASSERT_NE(block_pool_alloc(child, 16), nullptr);
    // A parent without blocks must look untouched after lending: the block obtained for the child
    // is not left as its first or current block.
    EXPECT_EQ(parent->first_block, nullptr);
    EXPECT_EQ(parent->current_block, nullptr);
    EXPECT_EQ(parent->free_bytes, 0);
    PoolBlock *lent = child->first_block;
    block_pool_alloc(child, (uint32_t)(104 - POOL_BLOCK_HEADER_BYTES));
    PoolBlock *lent_second = child->current_block;
    ASSERT_NE(lent_second, lent);

    block_pool_release(&child);
    // With no current block to follow, the first returned block becomes both first and current,
    // its back link is null and its whole capacity is free. The second stays linked behind it as a
    // spare.
    EXPECT_EQ(parent->first_block, lent);
    EXPECT_EQ(parent->current_block, lent);
    EXPECT_EQ(lent->prev_block, nullptr);
    EXPECT_EQ(lent->next_block, lent_second);
    EXPECT_EQ(parent->free_bytes, 104 - POOL_BLOCK_HEADER_BYTES);
    block_pool_release(&parent);
    EXPECT_EQ(camfx_live_allocations(), live);
}

TEST(CoreSequence, DefaultBlockElements)
{
    BlockPool *pool = block_pool_create(0);
    struct Case {
        int32_t element_bytes, block_elements;
    };
    // The default is 1024 bytes' worth of elements, rounded down but at least one: 1024 / 20 gives
    // 51, 1024 / 12 gives 85, and a 2000-byte element gets a block to itself.
    const Case cases[] = {{16, 64}, {20, 51}, {12, 85}, {4, 256}, {1, 1024}, {2000, 1}};
    for (const Case &c : cases) {
        Sequence *s = sequence_create(0, SEQUENCE_HEADER_BYTES, c.element_bytes, pool);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->block_elements, c.block_elements) << c.element_bytes;
    }
    // Bounded by what one pool block holds.
    Sequence *s = sequence_create(3, SEQUENCE_HEADER_BYTES, 16, pool);
    // The first argument ends up in the low bits of the tag, here 3.
    EXPECT_EQ(s->tag, 0x42990003u);
    EXPECT_EQ(s->header_bytes, SEQUENCE_HEADER_BYTES);
    // A run must share its pool block with two headers, the pool's and its own SequenceBlock, and
    // the remainder is rounded down to 8.
    const int32_t usable = (65408 - POOL_BLOCK_HEADER_BYTES - (int32_t)sizeof(SequenceBlock)) & ~7;
    if (IS_32_BIT) {
        EXPECT_EQ(usable, 65376);
    }
    // Far more than a block holds, so it is cut down to usable / 16, which is 4086 where usable is
    // 65376. Asking for 0 restores the default of 64.
    sequence_set_block_size(s, 100000);
    EXPECT_EQ(s->block_elements, usable / 16);
    sequence_set_block_size(s, 0);
    EXPECT_EQ(s->block_elements, 64);
    // Headers shorter than the record and empty elements are refused.
    EXPECT_EQ(sequence_create(0, SEQUENCE_HEADER_BYTES - 1, 16, pool), nullptr);
    EXPECT_EQ(sequence_create(0, SEQUENCE_HEADER_BYTES, 0, pool), nullptr);
    block_pool_release(&pool);
}

TEST(CoreSequence, FirstBlockFollowsTheHeaderAndGrowsInPlace)
{
    BlockPool *pool = block_pool_create(0);
    Sequence *s = sequence_create(0, SEQUENCE_HEADER_BYTES, 16, pool);
    ASSERT_NE(s, nullptr);
    // The sequence header itself is the first piece carved from the pool, before any element
    // block.
    EXPECT_EQ(pool->free_bytes, 65408 - POOL_BLOCK_HEADER_BYTES - SEQUENCE_HEADER_BYTES);
    if (IS_32_BIT) {
        EXPECT_EQ(sizeof(Sequence), 56u);
        EXPECT_EQ(pool->free_bytes, 65344);
    }
    EXPECT_EQ(s->block_elements, 64);
    EXPECT_EQ(s->count, 0);
    EXPECT_EQ(s->first_block, nullptr);

    Element16 e = element(0);
    ASSERT_NE(sequence_push(s, &e), nullptr);
    SequenceBlock *block = s->first_block;
    ASSERT_NE(block, nullptr);
    // Nothing was carved in between, so the block lies directly behind the header. Alone in the
    // ring, it is its own neighbour on both sides.
    EXPECT_EQ(bytes_of(block), bytes_of(s) + SEQUENCE_HEADER_BYTES);
    EXPECT_EQ(block->prev_block, block);
    EXPECT_EQ(block->next_block, block);
    EXPECT_EQ(block->elements, bytes_of(block) + SEQUENCE_BLOCK_HEADER_BYTES);
    EXPECT_EQ(s->write_limit, block->elements + 64 * 16);
    // 64 * 16 + 24 bytes carved for the block.
    EXPECT_EQ(pool->free_bytes,
              65408 - POOL_BLOCK_HEADER_BYTES - SEQUENCE_HEADER_BYTES - (64 * 16 + SEQUENCE_BLOCK_HEADER_BYTES));
    if (IS_32_BIT) {
        EXPECT_EQ(pool->free_bytes, 65344 - 1048);
    }

    // Pushes 1 to 63 fill the first 64 slots, and push 64 is the one that has to grow.
    for (int32_t i = 1; i < 65; ++i) {
        e = element(i);
        sequence_push(s, &e);
    }
    // The 65th element extended the block by 64 elements.
    EXPECT_EQ(ring_length(s), 1);
    EXPECT_EQ(block->count, 65);
    EXPECT_EQ(s->count, 65);
    // The block ended where the pool's free space began, so its limit could simply move on. That
    // is why the free count below pays for 128 elements but one block header.
    EXPECT_EQ(s->write_limit, block->elements + 128 * 16);
    EXPECT_EQ(pool->free_bytes,
              65408 - POOL_BLOCK_HEADER_BYTES - SEQUENCE_HEADER_BYTES - (128 * 16 + SEQUENCE_BLOCK_HEADER_BYTES));
    for (int32_t i = 0; i < 65; ++i)
        EXPECT_EQ(memcmp(sequence_get_element(s, i), element(i).v, 16), 0) << i;
    block_pool_release(&pool);
}

TEST(CoreSequence, BlocksDoubleOnceFourBlocksWorthAreHeld)
{
    BlockPool *pool = block_pool_create(0);
    Sequence *s = sequence_create(0, SEQUENCE_HEADER_BYTES, 16, pool);
    std::vector<int32_t> capacities;
    // The total is 449 pushes. Six blocks hold 5 * 64 + 128 = 448 elements, so the last push opens
    // a seventh.
    for (int32_t i = 0; i < 64 * 4 + 64 + 128 + 1; ++i) {
        // The carve has to happen exactly when the block is full and before the push; the 8 bytes
        // then separate the block's end from the free space and force a new block.
        if (s->write_pos >= s->write_limit && s->first_block != nullptr) {
            // Something else carved in between: no growth in place.
            block_pool_alloc(pool, 8);
        }
        // In a ring, the block before the first is the last one. If it changes across a push, that
        // push added a block.
        SequenceBlock *before = s->first_block != nullptr ? s->first_block->prev_block : nullptr;
        Element16 e = element(i);
        ASSERT_NE(sequence_push(s, &e), nullptr);
        SequenceBlock *last = s->first_block->prev_block;
        if (last != before) {
            capacities.push_back((int32_t)((s->write_limit - last->elements) / 16));
            // A new block's first_index equals the number of elements stored before it, which is
            // the index being pushed.
            EXPECT_EQ(last->first_index, i);
            if (i == 64 * 4) {
                EXPECT_EQ(s->block_elements, 128);
            }
        }
    }
    // Growth at 256 elements doubles block_elements but still uses 64.
    EXPECT_EQ(capacities, (std::vector<int32_t>{64, 64, 64, 64, 64, 128, 128}));
    EXPECT_EQ(ring_length(s), 7);
    for (int32_t i = 0; i < s->count; ++i)
        ASSERT_EQ(memcmp(sequence_get_element(s, i), element(i).v, 16), 0) << i;
    block_pool_release(&pool);
}

TEST(CoreSequence, GrowthTakesTheRestOfABlockOrANewOne)
{
    // Small blocks of 8-byte elements: the run after the header takes the
    // rest of the first block, later runs take whole new blocks.
    BlockPool *pool = block_pool_create(200);
    Sequence *s = sequence_create(0, SEQUENCE_HEADER_BYTES, 8, pool);
    ASSERT_NE(s, nullptr);
    // The default of 1024 / 8 = 128 elements exceeds a 200-byte block, so it is cut to what fits:
    // 21 with 4-byte pointers.
    const int32_t d = s->block_elements;
    const int32_t usable = (200 - POOL_BLOCK_HEADER_BYTES - (int32_t)sizeof(SequenceBlock)) & ~7;
    EXPECT_EQ(d, usable / 8);
    // What remains after the pool block's header, the sequence header and the run's own header:
    // 112 bytes, or 14 elements, with 4-byte pointers.
    const int32_t rest = (200 - POOL_BLOCK_HEADER_BYTES - SEQUENCE_HEADER_BYTES - SEQUENCE_BLOCK_HEADER_BYTES) / 8;
    if (IS_32_BIT) {
        EXPECT_EQ(d, 21);
        EXPECT_EQ(rest, 14);
    }
    for (int32_t i = 0; i < 40; ++i) {
        int64_t v = i * 1000003LL;
        ASSERT_NE(sequence_push(s, &v), nullptr) << i;
        // The write position is already past the new element, so stepping back 8 bytes gives its
        // start, which must lie in the pool's current block.
        expect_in_block(pool, s->write_pos - 8);
        if (i == 0) {
            // One slot of the short run is used, and the run took all that was left of the pool
            // block.
            EXPECT_EQ(s->write_limit - s->write_pos, (rest - 1) * 8);
            EXPECT_EQ(pool->free_bytes, 0);
        }
        // The first element that no longer fits. The pool block is used up, so a fresh one is
        // fetched, the run starts right after its header and has the full d slots.
        if (i == rest) {
            EXPECT_EQ(s->write_limit - s->write_pos, (d - 1) * 8);
            EXPECT_EQ(bytes_of(s->first_block->prev_block),
                      reinterpret_cast<uint8_t *>(pool->current_block) + POOL_BLOCK_HEADER_BYTES);
        }
    }
    for (int32_t i = 0; i < 40; ++i)
        EXPECT_EQ(*static_cast<int64_t *>(sequence_get_element(s, i)), i * 1000003LL) << i;
    // The sequence header's block holds a short first run.
    EXPECT_GT(ring_length(s), 1);
    block_pool_release(&pool);
}

TEST(CoreSequence, GetElementWrapsIndexes)
{
    BlockPool *pool = block_pool_create(128);
    Sequence *s = sequence_create(0, SEQUENCE_HEADER_BYTES, 4, pool);
    // An empty sequence has no valid index, and -1 must not wrap into one.
    EXPECT_EQ(sequence_get_element(s, 0), nullptr);
    EXPECT_EQ(sequence_get_element(s, -1), nullptr);
    const int32_t n = 150; // many small blocks
    for (int32_t i = 0; i < n; ++i)
        sequence_push(s, &i);
    ASSERT_GT(ring_length(s), 3);
    struct Case {
        int32_t index, expect; // -1: null
    };
    // An index may be off by one length either way, so valid values run from -n to 2n - 1. With n
    // = 150, -150 gives 0, 226 gives 76 and 299 gives 149, while 300 and -151 give null. The INT32
    // extremes check that the adjustment does not overflow into range.
    const Case cases[] = {{0, 0},      {n - 1, n - 1}, {-1, n - 1},     {-n, 0},         {n, 0},   {2 * n - 1, n - 1},
                          {2 * n, -1}, {-n - 1, -1},   {INT32_MIN, -1}, {INT32_MAX, -1}, {77, 77}, {n + 76, 76}};
    for (const Case &c : cases) {
        const int32_t *p = static_cast<const int32_t *>(sequence_get_element(s, c.index));
        if (c.expect < 0)
            EXPECT_EQ(p, nullptr) << c.index;
        else
            EXPECT_TRUE(p != nullptr && *p == c.expect) << c.index;
    }
    // Both halves of the search find every element.
    for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(*static_cast<int32_t *>(sequence_get_element(s, i)), i);
    block_pool_release(&pool);
}

TEST(CoreSequence, PushWithoutAnElementTakesTheSlot)
{
    BlockPool *pool = block_pool_create(0);
    Sequence *s = sequence_create(0, SEQUENCE_HEADER_BYTES, 12, pool);
    // A null element reserves the slot and counts it without copying anything in, so the caller
    // fills it through the returned pointer.
    uint8_t *slot = bytes_of(sequence_push(s, nullptr));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(s->count, 1);
    EXPECT_EQ(sequence_get_element(s, 0), slot);
    const uint8_t odd[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Elements are packed at 12 bytes; the 8-byte grain applies to pool pieces, not to elements
    // inside a run.
    EXPECT_EQ(sequence_push(s, odd), slot + 12);
    EXPECT_EQ(memcmp(slot + 12, odd, 12), 0);
    block_pool_release(&pool);
}

TEST(CoreSequence, WriterAppendsAndEndGivesTheTailBack)
{
    BlockPool *pool = block_pool_create(0);
    Sequence *s = sequence_create(0, SEQUENCE_HEADER_BYTES, 12, pool);
    int32_t e[3] = {-9, -9, -9};
    sequence_push(s, e); // the writer continues after an existing element

    SequenceWriter writer;
    sequence_writer_start(s, &writer);
    EXPECT_EQ(writer.record_bytes, (int32_t)sizeof(SequenceWriter));
    if (IS_32_BIT) {
        EXPECT_EQ(writer.record_bytes, 24);
    }
    EXPECT_EQ(writer.block, s->first_block);
    const int32_t n = 400;
    // Blocks hold 85 elements of this size by default, so 400 appends pass the limit several times
    // and the writer has to grow the sequence itself.
    for (int32_t i = 0; i < n; ++i) {
        int32_t v[3] = {i, i + 1, i + 2};
        ASSERT_TRUE(sequence_writer_append(&writer, v));
    }
    // Counts lag until a flush.
    EXPECT_LT(s->count, n + 1);
    // Until this call, the writer's own position is ahead of the count in the sequence, so
    // s->count must not be relied on between appends and a flush.
    sequence_writer_flush(&writer);
    EXPECT_EQ(s->count, n + 1);
    EXPECT_EQ(sequence_writer_end(&writer), s);
    EXPECT_EQ(writer.write_pos, nullptr);
    EXPECT_EQ(s->count, n + 1);
    // Ending the writer pulls the limit back to the last element, returning the unused tail to the
    // pool.
    EXPECT_EQ(s->write_limit, s->write_pos);
    // The next carve lands just past the last element, on the 8-byte grain.
    uint8_t *after = bytes_of(block_pool_alloc(pool, 8));
    // Rounds the write position up to a multiple of 8: a remainder of 4 adds 4, and the outer
    // modulo turns a remainder of 0 into no shift.
    EXPECT_EQ(after, s->write_pos + ((8 - (uintptr_t)s->write_pos % 8) % 8));
    for (int32_t i = 0; i < n; ++i) {
        // Index 0 belongs to the element pushed before the writer started, so appended element i
        // is found at i + 1.
        const int32_t *v = static_cast<const int32_t *>(sequence_get_element(s, i + 1));
        ASSERT_EQ(v[0], i);
        ASSERT_EQ(v[2], i + 2);
    }
    // Pushing after the writer continues the same numbering.
    int32_t last[3] = {5, 5, 5};
    // No slot is left after the writer's end, so this push has to grow the sequence first.
    sequence_push(s, last);
    EXPECT_EQ(s->count, n + 2);
    EXPECT_EQ(*static_cast<int32_t *>(sequence_get_element(s, -1)), 5);
    block_pool_release(&pool);
}

TEST(CoreSequence, ReaderWalksTheRingAndComesBackToElementZero)
{
    BlockPool *pool = block_pool_create(200);
    Sequence *s = sequence_create(0, SEQUENCE_HEADER_BYTES, 4, pool);
    SequenceReader reader;
    sequence_reader_start(s, &reader);
    EXPECT_EQ(reader.record_bytes, (int32_t)sizeof(SequenceReader));
    if (IS_32_BIT) {
        EXPECT_EQ(reader.record_bytes, 32);
    }
    // Starting on an empty sequence succeeds but leaves null positions, so a caller has to check
    // for null before reading.
    EXPECT_EQ(reader.block, nullptr);
    EXPECT_EQ(reader.read_pos, nullptr);
    EXPECT_EQ(reader.last_element, nullptr);
    sequence_reader_step(&reader); // harmless on an empty sequence

    const int32_t n = 100;
    for (int32_t i = 0; i < n; ++i)
        sequence_push(s, &i);
    ASSERT_GT(ring_length(s), 2);
    sequence_reader_start(s, &reader);
    EXPECT_EQ(reader.block, s->first_block);
    EXPECT_EQ(reader.first_index, 0);
    EXPECT_EQ(reader.last_element, sequence_get_element(s, -1));
    // The reader gives no end signal: after n steps it is back at element 0, so callers count
    // their steps. The second round shows that wrapping also restores the block and its limits,
    // not just the position.
    for (int32_t round = 0; round < 2; ++round) {
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(*reinterpret_cast<int32_t *>(reader.read_pos), i) << round;
            sequence_reader_step(&reader);
        }
        EXPECT_EQ(reader.read_pos, sequence_get_element(s, 0));
        EXPECT_EQ(reader.block, s->first_block);
    }
    block_pool_release(&pool);
}
