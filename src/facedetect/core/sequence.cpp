#include "facedetect/core/sequence.h"

#include <string.h>

#include "facedetect/core/memory.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(BlockPool) == 24 && sizeof(Sequence) == 56 && sizeof(SequenceWriter) == 24 &&
                  sizeof(SequenceReader) == 32 && POOL_BLOCK_HEADER_BYTES == 8 && SEQUENCE_BLOCK_HEADER_BYTES == 24,
              "32-bit record layout");
#endif

namespace {

// Works as a mask only while POOL_GRAIN is a power of two.
constexpr uintptr_t GRAIN_MASK = POOL_GRAIN - 1;
// Elements of a sequence block sized by default: 1024 bytes' worth.
constexpr int32_t DEFAULT_SEQUENCE_BLOCK_BYTES = 1024;

int32_t round_down_to_grain(int64_t bytes)
{
    return (int32_t)(bytes & ~(int64_t)GRAIN_MASK);
}

int32_t block_capacity(const BlockPool *pool)
{
    return pool->block_bytes - POOL_BLOCK_HEADER_BYTES;
}

// The pool's free position: where the next record would be carved.
uintptr_t free_position(const BlockPool *pool)
{
    return (uintptr_t)pool->current_block + (uintptr_t)pool->block_bytes - (uintptr_t)pool->free_bytes;
}

uint8_t *current_block_end(const BlockPool *pool)
{
    return reinterpret_cast<uint8_t *>(pool->current_block) + pool->block_bytes;
}

// Puts a parent back to a noted position after it made a block current to
// lend it.
void block_pool_restore(BlockPool *pool, PoolBlock *current, int32_t free_bytes)
{
    // A null current means the pool had no block when noted. The block made since is then its
    // first, and the pool is left standing on it with all of its room free.
    pool->current_block = current;
    pool->free_bytes = free_bytes;
    if (current == nullptr) {
        pool->current_block = pool->first_block;
        pool->free_bytes = pool->first_block != nullptr ? block_capacity(pool) : 0;
    }
}

// A block taken out of the parent's list: a fresh one when the parent has
// none to spare. Null (parent unchanged) when none can be had.
PoolBlock *borrow_block(BlockPool *parent)
{
    // Lending reuses block_pool_new_block and then undoes its move, so the parent goes on carving
    // where it was. With a current block A and a spare B, B is lent and A keeps its free bytes.
    PoolBlock *const noted_block = parent->current_block;
    const int32_t noted_free = parent->free_bytes;
    if (!block_pool_new_block(parent))
        return nullptr;
    PoolBlock *lent = parent->current_block;
    block_pool_restore(parent, noted_block, noted_free);
    if (lent == parent->current_block) {
        // It was the parent's only block.
        parent->first_block = nullptr;
        parent->current_block = nullptr;
        parent->free_bytes = 0;
    } else {
        // The lent block follows the parent's current block.
        PoolBlock *anchor = parent->current_block;
        anchor->next_block = lent->next_block;
        if (lent->next_block != nullptr)
            lent->next_block->prev_block = anchor;
    }
    return lent;
}

// Frees the pool's blocks, or gives them to its parent right after the
// parent's current block, in list order.
void block_pool_release_blocks(BlockPool *pool)
{
    // For a parent list A, B with A current, a child's blocks X, Y make the list A, X, Y, B. They
    // follow the current block, so block_pool_new_block finds them before it asks for memory.
    BlockPool *parent = pool->parent_pool;
    PoolBlock *block = pool->first_block;
    PoolBlock *anchor = parent != nullptr ? parent->current_block : nullptr;
    while (block != nullptr) {
        PoolBlock *next = block->next_block;
        if (parent == nullptr) {
            lib_free(block);
        } else if (anchor == nullptr) {
            // The parent has no block at all, so the child's first one becomes its current block,
            // wholly free; the others are linked behind it.
            block->prev_block = nullptr;
            block->next_block = nullptr;
            parent->first_block = block;
            parent->current_block = block;
            parent->free_bytes = block_capacity(parent);
            anchor = block;
        } else {
            block->prev_block = anchor;
            block->next_block = anchor->next_block;
            if (anchor->next_block != nullptr)
                anchor->next_block->prev_block = block;
            anchor->next_block = block;
            anchor = block;
        }
        block = next;
    }
    pool->first_block = nullptr;
    pool->current_block = nullptr;
    pool->free_bytes = 0;
}

// The blocks form a ring, so the one before the first is the last and no walk is needed.
SequenceBlock *last_block(const Sequence *sequence)
{
    return sequence->first_block != nullptr ? sequence->first_block->prev_block : nullptr;
}

} // namespace

BlockPool *block_pool_create(int32_t block_bytes)
{
    int64_t bytes = block_bytes > 0 ? block_bytes : DEFAULT_POOL_BLOCK_BYTES;
    // Worked out in 64 bits, because rounding up a size close to 2^31 would overflow an int32_t.
    bytes = (bytes + (int64_t)GRAIN_MASK) & ~(int64_t)GRAIN_MASK;
    // The last sizes below 2^31 do not round up within 32 bits.
    if (bytes > INT32_MAX)
        return nullptr;
    if (bytes < POOL_BLOCK_HEADER_BYTES)
        bytes = POOL_BLOCK_HEADER_BYTES;
    BlockPool *pool = static_cast<BlockPool *>(lib_alloc(sizeof(BlockPool)));
    if (pool == nullptr)
        return nullptr;
    memset(pool, 0, sizeof(BlockPool));
    pool->tag = BLOCK_POOL_TAG;
    pool->block_bytes = (int32_t)bytes;
    return pool;
}

BlockPool *block_pool_create_child(BlockPool *parent)
{
    // The child must have the parent's block size, since blocks pass between the two without a
    // size of their own. The size is already rounded, so it comes out unchanged. The parent has to
    // outlive the child, whose release writes to the parent's list.
    BlockPool *child = block_pool_create(parent->block_bytes);
    if (child != nullptr)
        child->parent_pool = parent;
    return child;
}

bool block_pool_new_block(BlockPool *pool)
{
    PoolBlock *current = pool->current_block;
    PoolBlock *block;
    if (current != nullptr && current->next_block != nullptr) {
        // A block made free by a clear or given back by a child.
        block = current->next_block;
    } else {
        if (pool->parent_pool == nullptr)
            block = static_cast<PoolBlock *>(lib_alloc((uint32_t)pool->block_bytes));
        else
            block = borrow_block(pool->parent_pool);
        if (block == nullptr)
            return false;
        // These links are set afresh because a borrowed block still carries those of the parent's
        // list.
        block->prev_block = current;
        block->next_block = nullptr;
        if (current != nullptr)
            current->next_block = block;
        else
            pool->first_block = block;
    }
    pool->current_block = block;
    pool->free_bytes = block_capacity(pool);
    return true;
}

void *block_pool_alloc(BlockPool *pool, uint32_t bytes)
{
    // A request larger than an empty block could never be met, so it is refused before a block is
    // taken for it.
    if ((int64_t)bytes > block_capacity(pool))
        return nullptr;
    // A pool without a block has nothing to carve even for 0 bytes.
    if (pool->current_block == nullptr || (uint32_t)pool->free_bytes < bytes) {
        if (!block_pool_new_block(pool))
            return nullptr;
    }
    uint8_t *result = current_block_end(pool) - pool->free_bytes;
    // Rounding what is left down puts the padding after this record, so the next one starts a
    // multiple of POOL_GRAIN before the block's end. When a request does not fit, the pool moves
    // on and the old block's tail stays unused until a clear.
    pool->free_bytes = round_down_to_grain((int64_t)pool->free_bytes - bytes);
    return result;
}

// Everything carved from the pool becomes invalid, sequence headers included. A pool without a
// parent keeps its blocks and starts again at the first; a child gives its blocks up.
void block_pool_clear(BlockPool *pool)
{
    if (pool->parent_pool != nullptr) {
        block_pool_release_blocks(pool);
        return;
    }
    pool->current_block = pool->first_block;
    pool->free_bytes = pool->first_block != nullptr ? block_capacity(pool) : 0;
}

void block_pool_release(BlockPool **pool)
{
    BlockPool *record = *pool;
    *pool = nullptr;
    if (record == nullptr)
        return;
    // The blocks go first, because the list and the parent link are read from the record freed
    // next.
    block_pool_release_blocks(record);
    lib_free(record);
}

Sequence *sequence_create(int32_t kind, int32_t header_bytes, int32_t element_bytes, BlockPool *pool)
{
    if (header_bytes < SEQUENCE_HEADER_BYTES || element_bytes <= 0)
        return nullptr;
    Sequence *sequence = static_cast<Sequence *>(block_pool_alloc(pool, (uint32_t)header_bytes));
    if (sequence == nullptr)
        return nullptr;
    // The whole header is cleared, including whatever a caller asked for beyond
    // SEQUENCE_HEADER_BYTES. The null positions left by this make the first push grow the
    // sequence.
    memset(sequence, 0, (size_t)header_bytes);
    sequence->tag = SEQUENCE_TAG | ((uint32_t)kind & 0xFFFFu);
    sequence->pool = pool;
    sequence->header_bytes = header_bytes;
    sequence->element_bytes = element_bytes;
    // Needs the pool and element size set above. Elements of 12 bytes give 1024 / 12 = 85 per
    // block; elements over 1024 bytes give 0, which the callee turns into 1.
    sequence_set_block_size(sequence, DEFAULT_SEQUENCE_BLOCK_BYTES / element_bytes);
    return sequence;
}

void sequence_set_block_size(Sequence *sequence, int32_t elements)
{
    // What one pool block can hold after its own header and one sequence
    // block header.
    const int32_t usable = round_down_to_grain((int64_t)sequence->pool->block_bytes - POOL_BLOCK_HEADER_BYTES -
                                               (int64_t)sizeof(SequenceBlock));
    const int32_t element_bytes = sequence->element_bytes;
    if (elements == 0) {
        elements = DEFAULT_SEQUENCE_BLOCK_BYTES / element_bytes;
        if (elements < 1)
            elements = 1;
    }
    if ((int64_t)elements * element_bytes > usable)
        elements = usable / element_bytes;
    sequence->block_elements = elements;
}

bool sequence_grow(Sequence *sequence)
{
    BlockPool *pool = sequence->pool;
    const int32_t d = sequence->block_elements;
    const int32_t e = sequence->element_bytes;
    // A pool too small for one element per block (or a negative size
    // request) cannot grow the sequence at all.
    if (d < 1)
        return false;
    if ((int64_t)sequence->count >= 4 * (int64_t)d)
        sequence_set_block_size(sequence, 2 * d);

    // The last block ends at the pool's free position: extend it in place.
    if (pool->current_block != nullptr &&
        free_position(pool) - (uintptr_t)sequence->write_limit < (uintptr_t)POOL_GRAIN && pool->free_bytes >= e) {
        int32_t more = pool->free_bytes / e;
        if (more > d)
            more = d;
        sequence->write_limit += (intptr_t)more * e;
        pool->free_bytes = round_down_to_grain(current_block_end(pool) - sequence->write_limit);
        return true;
    }

    int64_t wanted = (int64_t)d * e + SEQUENCE_BLOCK_HEADER_BYTES;
    if (pool->current_block == nullptr || pool->free_bytes < wanted) {
        const int32_t least = d / 3 > 1 ? d / 3 : 1;
        if (pool->current_block != nullptr &&
            pool->free_bytes >= (int64_t)least * e + SEQUENCE_BLOCK_HEADER_BYTES + POOL_GRAIN) {
            // Take what is left of the current block, in whole elements.
            wanted = (int64_t)((pool->free_bytes - SEQUENCE_BLOCK_HEADER_BYTES) / e) * e + SEQUENCE_BLOCK_HEADER_BYTES;
        } else if (!block_pool_new_block(pool)) {
            return false;
        }
    }
    uint8_t *run = static_cast<uint8_t *>(block_pool_alloc(pool, (uint32_t)wanted));
    if (run == nullptr)
        return false;
    SequenceBlock *block = reinterpret_cast<SequenceBlock *>(run);
    block->elements = run + ((((uintptr_t)run + sizeof(SequenceBlock) + GRAIN_MASK) & ~GRAIN_MASK) - (uintptr_t)run);
    const intptr_t capacity = (intptr_t)wanted - SEQUENCE_BLOCK_HEADER_BYTES;

    SequenceBlock *last = last_block(sequence);
    if (last == nullptr) {
        block->prev_block = block;
        block->next_block = block;
        block->first_index = 0;
        sequence->first_block = block;
    } else {
        block->prev_block = last;
        block->next_block = sequence->first_block;
        last->next_block = block;
        sequence->first_block->prev_block = block;
        block->first_index = last->first_index + last->count;
    }
    block->count = 0;
    sequence->write_pos = block->elements;
    sequence->write_limit = block->elements + capacity;
    return true;
}

// Returns the new slot, or null when no room can be had. A null element reserves the slot without
// writing it, for the caller to fill in.
void *sequence_push(Sequence *sequence, const void *element)
{
    if (sequence->write_pos >= sequence->write_limit && !sequence_grow(sequence))
        return nullptr;
    uint8_t *slot = sequence->write_pos;
    if (element != nullptr)
        memcpy(slot, element, (size_t)sequence->element_bytes);
    last_block(sequence)->count += 1;
    sequence->count += 1;
    sequence->write_pos += sequence->element_bytes;
    return slot;
}

void *sequence_get_element(const Sequence *sequence, int32_t index)
{
    int32_t n = sequence->count;
    // An index may be off by one length either way. With 10 elements, -3 means 7 and 12 means 2,
    // while 20 and -11 still miss after the single correction and give null.
    if ((uint32_t)index >= (uint32_t)n) {
        if (index < 0)
            index += n;
        if (index >= n)
            index -= n;
        if ((uint32_t)index >= (uint32_t)n)
            return nullptr;
    }
    const SequenceBlock *block = sequence->first_block;
    // Starts from the nearer end. For blocks of 4, 4 and 2 elements, index 7 walks back until n is
    // 4 and lands on element 3 of the middle block.
    if (2 * (int64_t)index > n) {
        // Nearer the end: walk back, n tracking the first index of the block.
        do {
            block = block->prev_block;
            n -= block->count;
        } while (index < n);
        index -= n;
    } else {
        while (index >= block->count) {
            index -= block->count;
            block = block->next_block;
        }
    }
    return block->elements + (intptr_t)index * sequence->element_bytes;
}

// Goes on after the elements already stored. The writer holds copies of the positions, so pushing
// to the sequence before the writer ends would make the two disagree.
void sequence_writer_start(Sequence *sequence, SequenceWriter *writer)
{
    memset(writer, 0, sizeof(SequenceWriter));
    writer->record_bytes = (int32_t)sizeof(SequenceWriter);
    writer->sequence = sequence;
    writer->block = last_block(sequence);
    writer->write_pos = sequence->write_pos;
    writer->write_limit = sequence->write_limit;
}

void sequence_writer_flush(SequenceWriter *writer)
{
    Sequence *sequence = writer->sequence;
    sequence->write_pos = writer->write_pos;
    if (writer->block == nullptr)
        return;
    writer->block->count = (int32_t)((writer->write_pos - writer->block->elements) / sequence->element_bytes);
    int32_t total = 0;
    const SequenceBlock *block = sequence->first_block;
    do {
        total += block->count;
        block = block->next_block;
    } while (block != sequence->first_block);
    sequence->count = total;
}

bool sequence_writer_next_block(SequenceWriter *writer)
{
    // sequence_grow reads the counts and replaces the sequence's write position, so the writer's
    // progress must be stored first. If growing fails, the elements written so far are still
    // counted.
    sequence_writer_flush(writer);
    Sequence *sequence = writer->sequence;
    if (!sequence_grow(sequence))
        return false;
    writer->block = last_block(sequence);
    writer->write_pos = sequence->write_pos;
    writer->write_limit = sequence->write_limit;
    return true;
}

Sequence *sequence_writer_end(SequenceWriter *writer)
{
    sequence_writer_flush(writer);
    Sequence *sequence = writer->sequence;
    BlockPool *pool = sequence->pool;
    if (writer->block != nullptr && pool != nullptr && pool->current_block != nullptr &&
        free_position(pool) - (uintptr_t)sequence->write_limit < (uintptr_t)POOL_GRAIN) {
        // The last block ends at the pool's free position: hand its empty
        // end back to the pool.
        pool->free_bytes = round_down_to_grain(current_block_end(pool) - writer->write_pos);
        // With the limit pulled back, the next push has to grow. It can then take the same bytes
        // again in place, provided the pool has carved nothing else meanwhile.
        sequence->write_limit = writer->write_pos;
    }
    writer->write_pos = nullptr;
    return sequence;
}

void sequence_reader_start(const Sequence *sequence, SequenceReader *reader)
{
    memset(reader, 0, sizeof(SequenceReader));
    reader->record_bytes = (int32_t)sizeof(SequenceReader);
    reader->sequence = const_cast<Sequence *>(sequence);
    SequenceBlock *first = sequence->first_block;
    // An empty sequence leaves the reader all null, and sequence_reader_next_block then does
    // nothing.
    if (first == nullptr)
        return;
    const int32_t e = sequence->element_bytes;
    reader->block = first;
    reader->read_pos = first->elements;
    reader->block_start = first->elements;
    // The end is fixed from the count at this moment, so a writer has to be flushed before its
    // elements can be read.
    reader->block_end = first->elements + (intptr_t)first->count * e;
    reader->first_index = first->first_index;
    const SequenceBlock *last = first->prev_block;
    reader->last_element = last->elements + (intptr_t)(last->count - 1) * e;
}

// Past the last block the ring leads back to the first, so a reader never runs off the end;
// callers must count their steps. The join pass of the partition code depends on this wrap.
void sequence_reader_next_block(SequenceReader *reader)
{
    if (reader->block == nullptr)
        return;
    // Empty blocks (room grown but never written) hold no element to stand
    // on; skip them, at most once round the ring.
    SequenceBlock *block = reader->block->next_block;
    for (const SequenceBlock *start = block; block->count == 0;) {
        block = block->next_block;
        if (block == start)
            break;
    }
    reader->block = block;
    reader->read_pos = block->elements;
    reader->block_start = block->elements;
    reader->block_end = block->elements + (intptr_t)block->count * reader->sequence->element_bytes;
}
