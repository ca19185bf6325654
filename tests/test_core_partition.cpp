// Equivalence partition: class numbering, predicate calls, pools.
#include <gtest/gtest.h>

#include <stdint.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "camfx/platform.h"
#include "facedetect/core/core.h"

namespace {

// Elements are int32_t ids; the predicate looks pairs up in a table and
// records every call.
struct PairTable {
    // Pairs are directed: holding {1, 3} says nothing about a call with (3, 1).
    std::set<std::pair<int32_t, int32_t>> pairs;
    // This flag is tested before never, and either one overrides the table.
    bool always = false;
    bool never = false;
    std::vector<std::pair<int32_t, int32_t>> calls;
};

// The callback gets just a 32-bit user value, too narrow for a pointer on 64-bit builds, so the
// table reaches it through this global. It must be set before each partition call.
PairTable *current_table = nullptr;

int32_t recorded_predicate(const void *a, const void *b, uint32_t user_data)
{
    // The user value has to arrive unchanged on every call.
    EXPECT_EQ(user_data, 0xC0FFEEu);
    const int32_t x = *static_cast<const int32_t *>(a);
    const int32_t y = *static_cast<const int32_t *>(b);
    current_table->calls.emplace_back(x, y);
    if (current_table->always)
        return 1;
    if (current_table->never)
        return 0;
    // A match returns 7 rather than 1, so the partition must treat any nonzero result as true.
    return current_table->pairs.count({x, y}) != 0 ? 7 : 0;
}

struct Partitioned {
    int32_t classes;
    // A copy of the output, so it stays valid after the pool is cleared or released; the output
    // pointer does not.
    std::vector<int32_t> labels;
    Sequence *output;
};

// Builds the ids 0 to n - 1 in the pool, partitions them and copies the labels out. Each id equals
// its index, so recorded calls can be read as index pairs.
Partitioned partition(BlockPool *pool, int32_t n, PairTable &table, BlockPool *storage = nullptr)
{
    Sequence *input = sequence_create(0, SEQUENCE_HEADER_BYTES, 4, pool);
    for (int32_t i = 0; i < n; ++i)
        sequence_push(input, &i);
    current_table = &table;
    Partitioned result;
    result.output = nullptr;
    result.classes = sequence_partition(input, storage, &result.output, recorded_predicate, 0xC0FFEEu);
    current_table = nullptr;
    // A null output leaves the labels empty, so the caller's comparison fails instead of crashing
    // here.
    if (result.output != nullptr) {
        for (int32_t i = 0; i < result.output->count; ++i)
            result.labels.push_back(*static_cast<int32_t *>(sequence_get_element(result.output, i)));
    }
    return result;
}

} // namespace

TEST(CorePartition, EmptyAndSingleInputsCallNoPredicate)
{
    BlockPool *pool = block_pool_create(0);
    PairTable table;
    // The predicate would join everything if it were asked, and the one table serves both runs, so
    // its empty call list covers both sizes.
    table.always = true;
    Partitioned none = partition(pool, 0, table);
    EXPECT_EQ(none.classes, 0);
    ASSERT_NE(none.output, nullptr);
    EXPECT_EQ(none.output->count, 0);
    // Even without elements a label sequence is made, with 4-byte entries.
    EXPECT_EQ(none.output->element_bytes, 4);
    Partitioned one = partition(pool, 1, table);
    EXPECT_EQ(one.classes, 1);
    EXPECT_EQ(one.labels, (std::vector<int32_t>{0}));
    EXPECT_TRUE(table.calls.empty());
    block_pool_release(&pool);
}

TEST(CorePartition, ConstantPredicates)
{
    BlockPool *pool = block_pool_create(0);
    const int32_t n = 9;
    PairTable never;
    never.never = true;
    Partitioned apart = partition(pool, n, never);
    EXPECT_EQ(apart.classes, n);
    // With nothing joined, each element opens its own class, numbered in input order.
    for (int32_t k = 0; k < n; ++k)
        EXPECT_EQ(apart.labels[k], k);

    PairTable always;
    always.always = true;
    Partitioned together = partition(pool, n, always);
    EXPECT_EQ(together.classes, 1);
    EXPECT_EQ(together.labels, std::vector<int32_t>(n, 0));
    // Every ordered pair of distinct elements, i varying slowest, even once
    // everything is joined.
    std::vector<std::pair<int32_t, int32_t>> expect;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            if (i != j)
                expect.emplace_back(i, j);
    // That is 9 * 8 = 72 calls, compared in order as well as in number.
    EXPECT_EQ(always.calls, expect);
    block_pool_release(&pool);
}

TEST(CorePartition, OneWayPairsJoinAndNumberByFirstOccurrence)
{
    BlockPool *pool = block_pool_create(0);
    PairTable table;
    // Each pair holds in one direction only. Element 3 joins 1 and 4 joins 0, so the classes first
    // appear at 0, 1 and 2.
    table.pairs = {{1, 3}, {4, 0}};
    Partitioned five = partition(pool, 5, table);
    EXPECT_EQ(five.classes, 3);
    EXPECT_EQ(five.labels, (std::vector<int32_t>{0, 1, 2, 1, 0}));

    // A chain closes under transitivity: 5-2, 2-7 and 0-7 put 0, 2, 5, 7 in
    // one class, whichever way round each pair holds.
    PairTable chain;
    chain.pairs = {{5, 2}, {2, 7}, {0, 7}, {6, 3}};
    Partitioned chained = partition(pool, 8, chain);
    EXPECT_EQ(chained.classes, 4);
    // Read from the left: 0 opens class 0, 1 opens class 1, 2 joins 0, 3 opens class 2, 4 opens
    // class 3, 5 joins 0, 6 joins 3 and 7 joins 0.
    EXPECT_EQ(chained.labels, (std::vector<int32_t>{0, 1, 0, 2, 3, 0, 2, 0}));
    block_pool_release(&pool);
}

TEST(CorePartition, MatchesConnectedComponentsOnRandomGraphs)
{
    std::mt19937 rng(77);
    // Small blocks: the nodes and labels span many blocks of the ring.
    BlockPool *pool = block_pool_create(256);
    for (int round = 0; round < 20; ++round) {
        const int32_t n = (int32_t)(rng() % 120) + 2;
        PairTable table;
        // At most n edges are drawn, and repeats collapse in the set. A pair of an element with
        // itself may be drawn but is never asked about.
        const int32_t edges = (int32_t)(rng() % (n + 1));
        for (int32_t k = 0; k < edges; ++k)
            table.pairs.insert({(int32_t)(rng() % n), (int32_t)(rng() % n)});
        // Labels by a plain flood fill over the undirected graph.
        std::vector<int32_t> expect(n, -1);
        int32_t classes = 0;
        // Starting points go upwards, so the flood fill numbers its classes by first occurrence,
        // just as the partition must.
        for (int32_t start = 0; start < n; ++start) {
            if (expect[start] >= 0)
                continue;
            std::vector<int32_t> stack{start};
            expect[start] = classes;
            while (!stack.empty()) {
                const int32_t v = stack.back();
                stack.pop_back();
                for (int32_t w = 0; w < n; ++w) {
                    // Either direction counts as an edge, which makes the graph undirected.
                    if (expect[w] < 0 && (table.pairs.count({v, w}) || table.pairs.count({w, v}))) {
                        // Labelling on push rather than on pop keeps a node from entering the
                        // stack twice.
                        expect[w] = classes;
                        stack.push_back(w);
                    }
                }
            }
            ++classes;
        }
        Partitioned got = partition(pool, n, table);
        EXPECT_EQ(got.classes, classes) << round;
        EXPECT_EQ(got.labels, expect) << round;
        // The predicate is asked for every ordered pair, whatever has been joined already.
        EXPECT_EQ(table.calls.size(), (size_t)n * (n - 1));
        // The next round reuses the pool, so got.output must not be read after this.
        block_pool_clear(pool);
    }
    block_pool_release(&pool);
}

TEST(CorePartition, OutputGoesToTheStoragePoolAndScratchBlocksReturn)
{
    const int live = camfx_live_allocations();
    BlockPool *input_pool = block_pool_create(512);
    BlockPool *storage = block_pool_create(512);
    Sequence *input = sequence_create(0, SEQUENCE_HEADER_BYTES, 4, input_pool);
    // 200 ids of 4 bytes are 800 bytes, more than one 512-byte block holds, and the labels need as
    // much again.
    for (int32_t i = 0; i < 200; ++i)
        sequence_push(input, &i);
    PairTable table;
    table.pairs = {{0, 1}};
    current_table = &table;

    // Taken after the input is filled, so the difference counts only what the call itself
    // allocates.
    const int before = camfx_live_allocations();
    Sequence *labels = nullptr;
    // A single joined pair among 200 elements leaves 199 classes.
    EXPECT_EQ(sequence_partition(input, storage, &labels, recorded_predicate, 0xC0FFEEu), 199);
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->pool, storage);
    EXPECT_EQ(labels->count, 200);
    // Every block made during the call now belongs to the storage pool:
    // the scratch pool's blocks came back instead of being freed.
    int32_t storage_blocks = 0;
    for (const PoolBlock *b = storage->first_block; b != nullptr; b = b->next_block)
        ++storage_blocks;
    EXPECT_GT(storage_blocks, 1);
    // Equality rules out blocks left with a scratch pool as well as new blocks in the input pool.
    EXPECT_EQ(camfx_live_allocations(), before + storage_blocks);

    // Without a storage pool the input's pool is used; a null label address
    // is allowed.
    Sequence *small = sequence_create(0, SEQUENCE_HEADER_BYTES, 4, input_pool);
    for (int32_t i = 0; i < 4; ++i)
        sequence_push(small, &i);
    // The table still holds only {0, 1}, so four elements give three classes, and the count is
    // returned even with nowhere to put the labels.
    EXPECT_EQ(sequence_partition(small, nullptr, nullptr, recorded_predicate, 0xC0FFEEu), 3);
    current_table = nullptr;
    // The labels live in this pool, so they are last used before this call.
    block_pool_release(&storage);
    block_pool_release(&input_pool);
    EXPECT_EQ(camfx_live_allocations(), live);
}
