// The detector's two array records.
//
// A Matrix is the compact form every computing routine reads: type word,
// row step and data address. An ImageHeader is the larger image record in
// which the half-size working image is created. Every routine that takes an
// array accepts either and views it as a Matrix with array_get_matrix; the
// two are told apart by their first 32-bit word.
#ifndef CAMFX_FACEDETECT_CORE_MATRIX_H
#define CAMFX_FACEDETECT_CORE_MATRIX_H

#include <stdint.h>

// First word of a Matrix once its low 16 bits are cleared.
constexpr uint32_t MATRIX_MAGIC = 0x42420000u;
constexpr uint32_t MATRIX_MAGIC_MASK = 0xFFFF0000u;
// Set in the type word when the rows follow one another with no gap.
constexpr uint32_t MATRIX_CONTINUOUS = 0x4000u;
// Element type: bits 0..2 the depth code, bits 3..8 the channel count - 1.
constexpr uint32_t MATRIX_TYPE_MASK = 0x1FFu;
constexpr uint32_t MATRIX_DEPTH_MASK = 7u;
constexpr int32_t MATRIX_CHANNEL_SHIFT = 3;

// The depth codes the detector uses.
constexpr int32_t MATRIX_DEPTH_U8 = 0;  // 8-bit images and masks
constexpr int32_t MATRIX_DEPTH_S32 = 4; // integral sums
constexpr int32_t MATRIX_DEPTH_S64 = 6; // squared sums (signed 64-bit)

struct Matrix {
    uint32_t type;           // MATRIX_MAGIC | MATRIX_CONTINUOUS? | element type
    int32_t step;            // bytes from row to row; 0 for one row
    int32_t *refcount;       // the data block's count, or null when not owned
    int32_t header_refcount; // 1 when made by matrix_create_header, else 0
    uint8_t *data;           // first element
    int32_t rows;
    int32_t cols;
};

// First word of every ImageHeader.
constexpr int32_t IMAGE_HEADER_SIZE = 112;
// Bit 31 of an image depth marks a signed kind.
constexpr int32_t IMAGE_DEPTH_SIGN = INT32_MIN;
constexpr int32_t IMAGE_DEPTH_8U = 8;

struct ImageHeader {
    int32_t header_size; // always IMAGE_HEADER_SIZE
    int32_t reserved_1;
    int32_t channels;
    int32_t reserved_2;
    int32_t depth; // bits per channel value, IMAGE_DEPTH_SIGN for signed
    char colour_model[4];
    char channel_order[4];
    int32_t data_order; // 0: interleaved
    int32_t origin;
    int32_t align; // row alignment in bytes, a power of two
    int32_t width;
    int32_t height;
    void *region; // never attached by the library
    void *reserved_3;
    void *reserved_4;
    void *reserved_5;
    int32_t image_size; // height * row_step
    uint8_t *image_data;
    int32_t row_step;
    int32_t reserved_6[4];
    int32_t reserved_7[4];
    uint8_t *data_origin; // the block of array_create_data, or null
};

// Bytes per element of an element type: the channel count shifted by the
// depth's shift, the shifts packed two bits per depth code in 0xBA50.
inline int32_t element_size_of_type(uint32_t type)
{
    const uint32_t depth = type & MATRIX_DEPTH_MASK;
    const int32_t channels = (int32_t)((type & MATRIX_TYPE_MASK) >> MATRIX_CHANNEL_SHIFT) + 1;
    return channels << ((0xBA50u >> (2 * depth)) & 3u);
}

inline int32_t matrix_channels(uint32_t type)
{
    return (int32_t)((type & MATRIX_TYPE_MASK) >> MATRIX_CHANNEL_SHIFT) + 1;
}

inline bool is_matrix(const void *array)
{
    return array != nullptr && (*static_cast<const uint32_t *>(array) & MATRIX_MAGIC_MASK) == MATRIX_MAGIC;
}

inline bool is_image_header(const void *array)
{
    return array != nullptr && *static_cast<const int32_t *>(array) == IMAGE_HEADER_SIZE;
}

// A new header without data, or null when the allocation fails.
Matrix *matrix_create_header(int32_t rows, int32_t cols, uint32_t type);
// Fills a caller's header that views data; it owns nothing. A step of 0 or
// 0x7FFFFFFF means the minimal step.
Matrix *matrix_init_header(Matrix *header, int32_t rows, int32_t cols, uint32_t type, void *data, int32_t step);
// A header with its own data block, or null (nothing left allocated) when
// an allocation fails.
Matrix *matrix_create(int32_t rows, int32_t cols, uint32_t type);
// Drops the header's hold on its data; the last hold frees the block.
void matrix_release_data(Matrix *matrix);
// Releases data and header and sets *matrix to null.
void matrix_release(Matrix **matrix);

// Allocates the data of a Matrix or an ImageHeader. Returns false, leaving
// the record without data, when the allocation fails, the size does not fit
// 32 bits, or the record is neither kind.
bool array_create_data(void *array);
void array_release_data(void *array);
// A Matrix viewing the array: the record itself when it is a Matrix, the
// caller's header filled from an ImageHeader, or null (null record, neither
// kind, or an image depth without a depth code).
Matrix *array_get_matrix(void *array, Matrix *header);

// The colour model and channel order names of an image of that many
// channels, four characters each, zero padded; zero for unnamed counts.
void colour_model_for_channels(int32_t channels, char colour_model[4], char channel_order[4]);
ImageHeader *image_init_header(ImageHeader *header, int32_t width, int32_t height, int32_t depth, int32_t channels,
                               int32_t origin, int32_t align);
// A new header (origin 0, align 4) without data, or null.
ImageHeader *image_create_header(int32_t width, int32_t height, int32_t depth, int32_t channels);
// A new image with its data, or null (nothing left allocated).
ImageHeader *image_create(int32_t width, int32_t height, int32_t depth, int32_t channels);
void image_release_header(ImageHeader **image);
void image_release(ImageHeader **image);

// Copies the source's elements; the destination must have at least the
// source's rows and row bytes.
void matrix_copy(const Matrix *source, Matrix *destination);
void matrix_zero(Matrix *matrix);

#endif
