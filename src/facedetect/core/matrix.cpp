/*
 * Builds, fills and tears down the two array records. A header is made first, by a fresh
 * allocation or in the caller's memory; array_create_data then attaches a block sized from the
 * geometry already stored in it. Matrix data is counted through a word at the start of its block,
 * while an ImageHeader holds its block alone through data_origin. Release runs the other way
 * round, data before header, because the header holds the only pointer used to free the block.
 * Computing code sees an image through array_get_matrix, which shares the pixels and takes no hold
 * on them.
 */
#include "facedetect/core/matrix.h"

#include <string.h>

#include "facedetect/core/memory.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Checked only where pointers are 32 bits wide, since the records contain pointers and grow on
// 64-bit builds.
static_assert(sizeof(ImageHeader) == IMAGE_HEADER_SIZE, "32-bit image header layout");
static_assert(sizeof(Matrix) == 28, "32-bit matrix header layout");
#endif

namespace {

// The data block carries its reference count in its first word and the
// elements from the first 32-byte boundary at least 4 bytes later.
constexpr int32_t DATA_BLOCK_EXTRA = 36;
constexpr uintptr_t DATA_ALIGN_MASK = 31;

// The continuity bit as both create paths decide it: set when the step is
// the minimal one, cleared when the array spans more than 2^31 - 1 bytes.
uint32_t continuity(int32_t step, int32_t minimal_step, int32_t rows)
{
    if (step != minimal_step)
        return 0;
    // One-row matrices pass step 0, so their product is 0 and the bit stays set. With step 65536
    // and 32768 rows the product is 2147483648, one past the limit, and the bit is cleared.
    if ((int64_t)step * rows > INT32_MAX)
        return 0;
    return MATRIX_CONTINUOUS;
}

// Works from the column count because a one-row matrix stores step 0, which says nothing about its
// length.
int64_t row_bytes_of(const Matrix *matrix)
{
    return (int64_t)matrix->cols * element_size_of_type(matrix->type);
}

// The depth code of an image depth, or -1 for a depth outside the table.
int32_t depth_code_of_image_depth(int32_t depth)
{
    // Compared as unsigned because the signed kinds have bit 31 set and are negative as int32_t.
    switch ((uint32_t)depth) {
    case 8u: return 0;
    case 8u | 0x80000000u: return 1;
    case 16u: return 2;
    case 16u | 0x80000000u: return 3;
    case 32u | 0x80000000u: return 4;
    case 32u: return 5;
    case 64u: return 6;
    default: return -1;
    }
}

bool matrix_create_data(Matrix *matrix)
{
    const int64_t step = matrix->step != 0 ? matrix->step : row_bytes_of(matrix);
    const int64_t bytes = (int64_t)matrix->rows * step + DATA_BLOCK_EXTRA;
    if (matrix->rows < 0 || step < 0 || bytes > (int64_t)UINT32_MAX)
        return false;
    uint8_t *block = static_cast<uint8_t *>(lib_alloc((uint32_t)bytes));
    if (block == nullptr)
        return false;
    matrix->refcount = reinterpret_cast<int32_t *>(block);
    *matrix->refcount = 1;
    // The offset is 4 to 35 bytes, so the count in the first word is never overlapped and the 36
    // extra bytes always cover the shift. A block already on a 32-byte boundary puts its elements
    // at offset 32.
    matrix->data = block + ((((uintptr_t)block + 35u) & ~DATA_ALIGN_MASK) - (uintptr_t)block);
    return true;
}

} // namespace

Matrix *matrix_create_header(int32_t rows, int32_t cols, uint32_t type)
{
    type &= MATRIX_TYPE_MASK;
    const int32_t row_bytes = (int32_t)((uint32_t)element_size_of_type(type) * (uint32_t)cols);
    Matrix *header = static_cast<Matrix *>(lib_alloc(sizeof(Matrix)));
    if (header == nullptr)
        return nullptr;
    header->step = rows == 1 ? 0 : row_bytes;
    header->refcount = nullptr;
    header->header_refcount = 1;
    header->data = nullptr;
    header->rows = rows;
    header->cols = cols;
    // Passing the step as its own minimum leaves only the size test to decide the bit.
    header->type = MATRIX_MAGIC | type | continuity(header->step, header->step, rows);
    return header;
}

Matrix *matrix_init_header(Matrix *header, int32_t rows, int32_t cols, uint32_t type, void *data, int32_t step)
{
    type &= MATRIX_TYPE_MASK;
    header->refcount = nullptr;
    header->header_refcount = 0;
    header->data = static_cast<uint8_t *>(data);
    header->rows = rows;
    header->cols = cols;
    const int32_t row_bytes = (int32_t)((uint32_t)element_size_of_type(type) * (uint32_t)cols);
    const int32_t minimal_step = rows == 1 ? 0 : row_bytes;
    if (step == 0 || step == INT32_MAX)
        header->step = minimal_step;
    else
        header->step = rows == 1 ? 0 : step;
    // Rows of 10 four-byte elements have a minimal step of 40; a caller's step of 48 leaves gaps,
    // so the bit stays clear.
    header->type = MATRIX_MAGIC | type | continuity(header->step, minimal_step, rows);
    return header;
}

Matrix *matrix_create(int32_t rows, int32_t cols, uint32_t type)
{
    Matrix *matrix = matrix_create_header(rows, cols, type);
    // After a failed allocation data is still null, so the release frees just the header and sets
    // the local pointer to null, which is then returned.
    if (matrix != nullptr && !array_create_data(matrix))
        matrix_release(&matrix);
    return matrix;
}

void matrix_release_data(Matrix *matrix)
{
    if (!is_matrix(matrix) || matrix->data == nullptr)
        return;
    matrix->data = nullptr;
    if (matrix->refcount != nullptr) {
        // The count is the first word of the block, so its address is also the one to free. A
        // header that only views data has a null refcount and merely forgets the address.
        if (--*matrix->refcount == 0)
            lib_free(matrix->refcount);
    }
    matrix->refcount = nullptr;
}

void matrix_release(Matrix **matrix)
{
    Matrix *header = *matrix;
    if (header == nullptr)
        return;
    *matrix = nullptr;
    matrix_release_data(header);
    // The header itself goes back to lib_free, so it must come from matrix_create_header and not
    // be a caller's own record set up by matrix_init_header.
    lib_free(header);
}

// Data already attached is not released here, so a record that holds some must pass through
// array_release_data first.
bool array_create_data(void *array)
{
    if (is_matrix(array))
        return matrix_create_data(static_cast<Matrix *>(array));
    if (is_image_header(array)) {
        ImageHeader *image = static_cast<ImageHeader *>(array);
        // image_size is the 32-bit product; a size that wrapped, or a
        // negative one, would give a block smaller than the rows it serves.
        if (image->image_size < 0 || (int64_t)image->height * image->row_step != image->image_size)
            return false;
        uint8_t *block = static_cast<uint8_t *>(lib_alloc((uint32_t)image->image_size));
        if (block == nullptr)
            return false;
        image->data_origin = block;
        image->image_data = block;
        return true;
    }
    return false;
}

void array_release_data(void *array)
{
    if (is_matrix(array)) {
        matrix_release_data(static_cast<Matrix *>(array));
    } else if (is_image_header(array)) {
        ImageHeader *image = static_cast<ImageHeader *>(array);
        // The block is freed through data_origin, not image_data; an image whose pixels were
        // attached by hand has a null data_origin, and nothing is freed.
        uint8_t *block = image->data_origin;
        image->data_origin = nullptr;
        image->image_data = nullptr;
        lib_free(block);
    }
}

// The caller's header is written only for an image. The view is usable only while the image keeps
// its data, and releasing it leaves the pixels alone.
Matrix *array_get_matrix(void *array, Matrix *header)
{
    if (is_matrix(array))
        return static_cast<Matrix *>(array);
    if (!is_image_header(array))
        return nullptr;
    const ImageHeader *image = static_cast<const ImageHeader *>(array);
    const int32_t depth_code = depth_code_of_image_depth(image->depth);
    if (depth_code < 0)
        return nullptr;
    // Three channels of unsigned 8-bit give 0 + 2 * 8 = 16, which element_size_of_type reads back
    // as 3 bytes.
    const uint32_t type = (uint32_t)(depth_code + (image->channels - 1) * 8);
    return matrix_init_header(header, image->height, image->width, type, image->image_data, image->row_step);
}

void colour_model_for_channels(int32_t channels, char colour_model[4], char channel_order[4])
{
    // Four characters each, no terminator.
    const char *model = "\0\0\0\0";
    const char *order = "\0\0\0\0";
    switch (channels) {
    case 1:
        model = "GRAY";
        order = "GRAY";
        break;
    case 3:
        model = "RGB\0";
        order = "BGR\0";
        break;
    case 4:
        model = "RGB\0";
        order = "BGRA";
        break;
    default: break;
    }
    memcpy(colour_model, model, 4);
    memcpy(channel_order, order, 4);
}

ImageHeader *image_init_header(ImageHeader *header, int32_t width, int32_t height, int32_t depth, int32_t channels,
                               int32_t origin, int32_t align)
{
    // Clearing first leaves region and data_origin null, so a header that never gets data can
    // still be released. Any block the header held before would be lost.
    memset(header, 0, sizeof(ImageHeader));
    header->header_size = IMAGE_HEADER_SIZE;
    // Takes the count as passed, so 0 channels gives zeroed names although the stored count
    // becomes 1.
    colour_model_for_channels(channels, header->colour_model, header->channel_order);
    header->width = width;
    header->height = height;
    header->depth = depth;
    header->origin = origin;
    header->align = align;
    header->channels = channels < 1 ? 1 : channels;
    // 32-bit unsigned arithmetic as the row formula is defined.
    const uint32_t bits = (uint32_t)depth & 0x7FFFFFFFu;
    const uint32_t packed = (bits * (uint32_t)width * (uint32_t)header->channels + 7u) >> 3;
    const uint32_t a = (uint32_t)align;
    // The mask rounds up correctly only for a power of two. Width 5 with 3 channels of 8 bits
    // packs to 15 bytes, and align 4 makes the step 16.
    header->row_step = (int32_t)((packed + a - 1u) & ~(a - 1u));
    header->image_size = (int32_t)((uint32_t)height * (uint32_t)header->row_step);
    return header;
}

ImageHeader *image_create_header(int32_t width, int32_t height, int32_t depth, int32_t channels)
{
    ImageHeader *header = static_cast<ImageHeader *>(lib_alloc(sizeof(ImageHeader)));
    if (header == nullptr)
        return nullptr;
    return image_init_header(header, width, height, depth, channels, 0, 4);
}

ImageHeader *image_create(int32_t width, int32_t height, int32_t depth, int32_t channels)
{
    ImageHeader *image = image_create_header(width, height, depth, channels);
    if (image != nullptr && !array_create_data(image))
        image_release_header(&image);
    return image;
}

// Pixel data is not freed here; image_release does that first, while data_origin can still be
// read.
void image_release_header(ImageHeader **image)
{
    ImageHeader *header = *image;
    if (header == nullptr)
        return;
    *image = nullptr;
    lib_free(header->region);
    header->region = nullptr;
    lib_free(header);
}

void image_release(ImageHeader **image)
{
    ImageHeader *header = *image;
    if (header == nullptr)
        return;
    *image = nullptr;
    array_release_data(header);
    image_release_header(&header);
}

void matrix_copy(const Matrix *source, Matrix *destination)
{
    const int64_t row_bytes = row_bytes_of(source);
    if (source->rows <= 0 || row_bytes <= 0)
        return;
    // The continuity bit alone is not enough: a wider destination can be continuous at its own
    // width, and one block copy would then put every row after the first in the wrong place.
    // One-row matrices have step 0, fail the step test and are copied by the loop.
    if ((source->type & destination->type & MATRIX_CONTINUOUS) != 0 && source->step == row_bytes &&
        destination->step == row_bytes) {
        memcpy(destination->data, source->data, (size_t)(row_bytes * source->rows));
        return;
    }
    for (int32_t y = 0; y < source->rows; ++y)
        memcpy(destination->data + (intptr_t)y * destination->step, source->data + (intptr_t)y * source->step,
               (size_t)row_bytes);
}

void matrix_zero(Matrix *matrix)
{
    const int64_t row_bytes = row_bytes_of(matrix);
    if (matrix->rows <= 0 || row_bytes <= 0)
        return;
    // The bit suffices here because the length comes from the matrix's own columns. The row loop
    // below leaves the padding between rows unchanged.
    if ((matrix->type & MATRIX_CONTINUOUS) != 0) {
        memset(matrix->data, 0, (size_t)(row_bytes * matrix->rows));
        return;
    }
    for (int32_t y = 0; y < matrix->rows; ++y)
        memset(matrix->data + (intptr_t)y * matrix->step, 0, (size_t)row_bytes);
}
