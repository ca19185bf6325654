// Equivalence partition of a sequence under a similarity predicate.
#ifndef CAMFX_FACEDETECT_CORE_PARTITION_H
#define CAMFX_FACEDETECT_CORE_PARTITION_H

#include <stdint.h>

#include "facedetect/core/sequence.h"

// Nonzero when the elements at a and b belong to the same class.
typedef int32_t (*SimilarityPredicate)(const void *a, const void *b, uint32_t user_data);

// One node of the union-find forest, one per input element.
struct PartitionNode {
    PartitionNode *parent; // null for a root
    const void *element;
    int32_t rank; // a root's rank; ~class once its class is numbered
};

// Groups the elements of input into classes closed under chaining of the
// predicate (tried for every ordered pair of distinct elements) and stores
// at *labels (when labels is not null) a sequence of int32_t class indexes,
// one per element in input order, created in storage (or the input's pool
// when storage is null). Classes are numbered 0, 1, ... in the order of
// their first element. Returns the number of classes.
//
// When memory runs out it returns 0 and stores null at *labels; whatever
// blocks it borrowed are back in the output pool.
int32_t sequence_partition(const Sequence *input, BlockPool *storage, Sequence **labels, SimilarityPredicate predicate,
                           uint32_t user_data);

#endif
