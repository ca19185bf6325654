// User mode: the C runtime's heap stands in for the non-paged pool. The
// pool layer above keeps the tag in every block and checks it on release.
#include "platform/pool_backend.h"

#include <stdlib.h>

void *pool_backend_allocate(int32_t pool_type, size_t bytes, uint32_t tag)
{
    (void)pool_type;
    (void)tag;
    return malloc(bytes);
}

void pool_backend_free(void *raw, uint32_t tag)
{
    (void)tag;
    free(raw);
}
