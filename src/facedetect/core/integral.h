// Integral images: the sum image and the squared-sum image of an 8-bit
// luma image, from which the detector reads any rectangle sum in four
// lookups and the variance of every window.
//
// For a W x H source both outputs have H + 1 rows and W + 1 columns;
// element (y, x) sums the pixels (or their squares) of rows < y and
// columns < x, so row 0 and column 0 are zero. Sums are signed 32-bit
// (exact up to 8421504 pixels), squared sums signed 64-bit.
#ifndef CAMFX_FACEDETECT_CORE_INTEGRAL_H
#define CAMFX_FACEDETECT_CORE_INTEGRAL_H

#include <stdint.h>

// Entry v is v * v.
extern const int32_t square_table[256];

// source: an 8-bit one-channel Matrix or ImageHeader; sum: depth code 4;
// squared_sum: 8-byte elements, or null. Leaves the outputs untouched for a
// source of several channels, a sum of another depth, or outputs smaller
// than (H + 1) x (W + 1). Runs the kernel of integral_kernels().
void integral_images(void *source, void *sum, void *squared_sum);

// The plain kernel over raw rows; steps in bytes (the sum step is taken in
// whole 4-byte and the squared-sum step in whole 8-byte elements). Takes
// every case: returns true.
bool integral_images_8u(const uint8_t *source, int32_t source_step, int32_t *sum, int32_t sum_step,
                        int64_t *squared_sum, int32_t squared_step, int32_t width, int32_t height);

// The kernels of one CPU level (platform/cpu.h): the plain kernel where the
// level has no faster one. An entry writes what integral_images_8u writes
// and returns true, or returns false, having written nothing, when it does
// not take the arguments; integral_images then runs the plain kernel.
struct IntegralKernels {
    bool (*images_8u)(const uint8_t *source, int32_t source_step, int32_t *sum, int32_t sum_step, int64_t *squared_sum,
                      int32_t squared_step, int32_t width, int32_t height);
};

// The table of `level` (CPU_PLAIN .. CPU_AVX2), and that of cpu_level().
const IntegralKernels &integral_kernels_at(int32_t level);
const IntegralKernels &integral_kernels();

#endif
