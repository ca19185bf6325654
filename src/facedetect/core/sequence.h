// Block pool and sequences: the detector's only variable-length containers.
//
// A BlockPool hands out memory by moving a position through its current
// block and never frees single records; whole pools are cleared or released
// at once. A child pool borrows its blocks from its parent and gives them
// back on clear or release. A Sequence is a growable run of fixed-size
// elements carved from a pool, stored in a ring of SequenceBlocks.
//
// Every record keeps its documented field order with pointer-sized address
// fields, and every size below is derived from the records: on a 32-bit
// build a Sequence header is 56 bytes, a SequenceBlock header 24 and a pool
// block offers block_bytes - 8 bytes to carve.
//
// Allocation failure is reported, never dereferenced: the operations that
// may need memory return null or false and leave the pool and the sequence
// as they were (a sequence keeps every element it already had).
#ifndef CAMFX_FACEDETECT_CORE_SEQUENCE_H
#define CAMFX_FACEDETECT_CORE_SEQUENCE_H

#include <stdint.h>
#include <string.h>

constexpr uint32_t BLOCK_POOL_TAG = 0x42890000u;
constexpr uint32_t SEQUENCE_TAG = 0x42990000u;
constexpr int32_t DEFAULT_POOL_BLOCK_BYTES = 65408;

// The header at the start of every pool block.
struct PoolBlock {
    PoolBlock *prev_block;
    PoolBlock *next_block;
};

struct BlockPool {
    uint32_t tag; // BLOCK_POOL_TAG
    PoolBlock *first_block;
    PoolBlock *current_block; // the block being carved, or null
    BlockPool *parent_pool;   // the lender of this pool's blocks, or null
    int32_t block_bytes;      // size of every block, header included
    int32_t free_bytes;       // free at the end of current_block, a multiple of 8
};

// The header at the start of every carved run of sequence elements.
struct SequenceBlock {
    SequenceBlock *prev_block; // ring order
    SequenceBlock *next_block;
    int32_t first_index; // index of the block's first element
    int32_t count;       // elements stored in the block
    uint8_t *elements;
};

struct Sequence {
    uint32_t tag; // SEQUENCE_TAG | kind
    int32_t header_bytes;
    void *reserved_links[4];
    int32_t count;
    int32_t element_bytes;
    uint8_t *write_limit;   // end of the room reserved for the last block
    uint8_t *write_pos;     // where the next element of the last block goes
    int32_t block_elements; // elements the next new block is sized for
    BlockPool *pool;
    void *spare_blocks; // null
    SequenceBlock *first_block;
};

struct SequenceWriter {
    int32_t record_bytes; // sizeof(SequenceWriter)
    Sequence *sequence;
    SequenceBlock *block; // the last block, or null
    uint8_t *write_pos;
    uint8_t *block_start; // null
    uint8_t *write_limit;
};

struct SequenceReader {
    int32_t record_bytes; // sizeof(SequenceReader)
    Sequence *sequence;
    SequenceBlock *block;
    uint8_t *read_pos;
    uint8_t *block_start;  // the block's first element
    uint8_t *block_end;    // just past the block's last element
    int32_t first_index;   // the first block's first_index
    uint8_t *last_element; // the sequence's last element
};

// Carve positions stay 8-byte aligned from a block's start; the headers
// are rounded to that grain.
constexpr int32_t POOL_GRAIN = 8;
constexpr int32_t POOL_BLOCK_HEADER_BYTES = (int32_t)((sizeof(PoolBlock) + POOL_GRAIN - 1) & ~(size_t)(POOL_GRAIN - 1));
constexpr int32_t SEQUENCE_BLOCK_HEADER_BYTES =
    (int32_t)((sizeof(SequenceBlock) + POOL_GRAIN - 1) & ~(size_t)(POOL_GRAIN - 1));
// The header size every sequence of the library is created with.
constexpr int32_t SEQUENCE_HEADER_BYTES = (int32_t)sizeof(Sequence);

// A new empty pool (block_bytes <= 0: the default), or null.
BlockPool *block_pool_create(int32_t block_bytes);
// A new empty pool borrowing its blocks from parent, or null.
BlockPool *block_pool_create_child(BlockPool *parent);
// bytes carved from the pool, 8-byte aligned; null when bytes exceeds
// block_bytes - POOL_BLOCK_HEADER_BYTES or a new block cannot be had.
void *block_pool_alloc(BlockPool *pool, uint32_t bytes);
// Makes a block with a whole block's free space current; false (pool
// unchanged) when no block can be had.
bool block_pool_new_block(BlockPool *pool);
void block_pool_clear(BlockPool *pool);
// Frees every block (a child gives them back), frees the record, sets *pool
// to null.
void block_pool_release(BlockPool **pool);

// A new empty sequence in pool, or null when the header cannot be carved
// (or header_bytes is below SEQUENCE_HEADER_BYTES, or element_bytes <= 0).
Sequence *sequence_create(int32_t kind, int32_t header_bytes, int32_t element_bytes, BlockPool *pool);
void sequence_set_block_size(Sequence *sequence, int32_t elements);
// Appends a copy of *element (or an unwritten slot when element is null);
// returns the slot, or null when no room can be had (sequence unchanged).
void *sequence_push(Sequence *sequence, const void *element);
// Adds room after the last element; false when none can be had.
bool sequence_grow(Sequence *sequence);
// Element index (-count .. 2 * count - 1 wrap around), or null.
void *sequence_get_element(const Sequence *sequence, int32_t index);

void sequence_writer_start(Sequence *sequence, SequenceWriter *writer);
void sequence_writer_flush(SequenceWriter *writer);
// false when no room can be had; the writer stays usable with what it wrote.
bool sequence_writer_next_block(SequenceWriter *writer);
Sequence *sequence_writer_end(SequenceWriter *writer);

void sequence_reader_start(const Sequence *sequence, SequenceReader *reader);
void sequence_reader_next_block(SequenceReader *reader);

// Appends one element through the writer; false when no room can be had.
inline bool sequence_writer_append(SequenceWriter *writer, const void *element)
{
    if (writer->write_pos >= writer->write_limit && !sequence_writer_next_block(writer))
        return false;
    const int32_t bytes = writer->sequence->element_bytes;
    memcpy(writer->write_pos, element, (size_t)bytes);
    writer->write_pos += bytes;
    return true;
}

// Moves the reader to the next element; past the last one it stands on
// element 0 again (the blocks form a ring).
inline void sequence_reader_step(SequenceReader *reader)
{
    if (reader->block == nullptr)
        return;
    reader->read_pos += reader->sequence->element_bytes;
    if (reader->read_pos >= reader->block_end)
        sequence_reader_next_block(reader);
}

#endif
