// Bilinear downscale of 8-bit one-channel images with 10-bit weights.
//
// Each output pixel mixes the two source columns and two source rows that
// the taps pick. With the ratio 2 the detector uses, every output pixel is
// the 2 x 2 mean of its source block, halves rounded up.
#ifndef CAMFX_FACEDETECT_CORE_RESIZE_H
#define CAMFX_FACEDETECT_CORE_RESIZE_H

#include <stdint.h>

// A source column (or row) and the share of the next one, in 1/1024.
struct ResizeTap {
    int32_t index;
    int32_t weight;
};

// Resizes source into destination (each a Matrix or an ImageHeader). Equal
// sizes are copied whatever the mode; otherwise mode 1 resamples and any
// other mode writes nothing. Returns false, with the destination untouched,
// when nothing was written: another mode, an empty or unknown array, or no
// memory for the scratch tables.
bool resize_bilinear(void *source, void *destination, int32_t mode);

// The row kernel: output rows from two cached horizontally resampled source
// rows (row_a, row_b: dw values each). Columns from xmax on sample a single
// source column.
void resize_bilinear_rows(const uint8_t *source, int32_t source_step, uint8_t *destination, int32_t destination_step,
                          int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t channels, int32_t xmax,
                          const ResizeTap *x_taps, const ResizeTap *y_taps, int32_t *row_a, int32_t *row_b);

#endif
