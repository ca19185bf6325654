#include "facedetect/core/partition.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PartitionNode) == 12, "32-bit partition node");
#endif

namespace {

PartitionNode *root_of(PartitionNode *node)
{
    while (node->parent != nullptr)
        node = node->parent;
    return node;
}

// Points every node on the path from node to its root (the root excepted)
// at root.
void compress_path(PartitionNode *node, PartitionNode *root)
{
    while (node != root) {
        // Saved first, because repointing the node cuts its only link to the rest of the path.
        PartitionNode *next = node->parent;
        if (next == nullptr)
            break;
        node->parent = root;
        node = next;
    }
}

// Fills nodes with one node per input element; false when memory ran out.
bool make_nodes(const Sequence *input, Sequence *nodes)
{
    SequenceWriter writer;
    SequenceReader reader;
    sequence_writer_start(nodes, &writer);
    sequence_reader_start(input, &reader);
    bool ok = true;
    for (int32_t i = 0; i < input->count && ok; ++i) {
        PartitionNode node;
        node.parent = nullptr;
        // The node keeps the element's address, not a copy, so the input must stay in place until
        // join has finished.
        node.element = reader.read_pos;
        node.rank = 0;
        ok = sequence_writer_append(&writer, &node);
        sequence_reader_step(&reader);
    }
    sequence_writer_end(&writer);
    return ok;
}

void join(Sequence *nodes, SimilarityPredicate predicate, uint32_t user_data)
{
    const int32_t n = nodes->count;
    SequenceReader a, b;
    sequence_reader_start(nodes, &a);
    sequence_reader_start(nodes, &b);
    for (int32_t i = 0; i < n; ++i, sequence_reader_step(&a)) {
        PartitionNode *node_i = reinterpret_cast<PartitionNode *>(a.read_pos);
        PartitionNode *root = root_of(node_i);
        // b goes round the whole ring each pass, so it stands on node 0
        // again at the start of the next one.
        for (int32_t j = 0; j < n; ++j, sequence_reader_step(&b)) {
            if (j == i)
                continue;
            PartitionNode *node_j = reinterpret_cast<PartitionNode *>(b.read_pos);
            if (predicate(node_i->element, node_j->element, user_data) == 0)
                continue;
            PartitionNode *other = root_of(node_j);
            if (other == root)
                continue;
            // The tree of lower rank goes under the other, which keeps paths short. Only a tie
            // raises a rank: two roots of rank 0 become one tree of rank 1.
            if (root->rank > other->rank) {
                other->parent = root;
            } else {
                root->parent = other;
                if (root->rank == other->rank)
                    other->rank += 1;
                root = other;
            }
            compress_path(node_j, root);
            compress_path(node_i, root);
        }
    }
}

// Labels every node with its class; null when memory ran out.
Sequence *number_classes(Sequence *nodes, BlockPool *pool, int32_t *classes)
{
    Sequence *labels = sequence_create(0, SEQUENCE_HEADER_BYTES, (int32_t)sizeof(int32_t), pool);
    if (labels == nullptr)
        return nullptr;
    SequenceWriter writer;
    SequenceReader reader;
    sequence_writer_start(labels, &writer);
    sequence_reader_start(nodes, &reader);
    int32_t m = 0;
    bool ok = true;
    for (int32_t k = 0; k < nodes->count && ok; ++k, sequence_reader_step(&reader)) {
        PartitionNode *root = root_of(reinterpret_cast<PartitionNode *>(reader.read_pos));
        // Ranks start at 0 and only grow in join, so a negative rank marks a root already
        // numbered. Class 0 is stored as -1 and class 2 as -3; ~ turns them back into labels.
        if (root->rank >= 0)
            root->rank = ~m++;
        const int32_t label = ~root->rank;
        ok = sequence_writer_append(&writer, &label);
    }
    sequence_writer_end(&writer);
    *classes = m;
    return ok ? labels : nullptr;
}

} // namespace

int32_t sequence_partition(const Sequence *input, BlockPool *storage, Sequence **labels, SimilarityPredicate predicate,
                           uint32_t user_data)
{
    if (labels != nullptr)
        *labels = nullptr;
    BlockPool *pool = storage != nullptr ? storage : input->pool;
    BlockPool *scratch = block_pool_create_child(pool);
    if (scratch == nullptr)
        return 0;
    int32_t classes = 0;
    Sequence *output = nullptr;
    Sequence *nodes = sequence_create(0, SEQUENCE_HEADER_BYTES, (int32_t)sizeof(PartitionNode), scratch);
    if (nodes != nullptr && make_nodes(input, nodes)) {
        join(nodes, predicate, user_data);
        output = number_classes(nodes, pool, &classes);
    }
    if (output == nullptr)
        classes = 0;
    if (labels != nullptr)
        *labels = output;
    block_pool_release(&scratch);
    return classes;
}
