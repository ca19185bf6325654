// Degradations that make training windows and images look like what the
// detector meets in old scans and cheap cameras: blur, sensor noise, JPEG
// loss, low contrast, a gamma curve, low resolution and print halftone.
#ifndef CAMFX_TOOLS_TRAIN_DEGRADE_H
#define CAMFX_TOOLS_TRAIN_DEGRADE_H

#include "train_cascade.h"

namespace train {

// Gaussian blur of sigma pixels, edges clamped.
void blur_gaussian(uint8_t *px, int w, int h, double sigma);
// Adds zero-mean Gaussian noise of sigma grey levels.
void add_noise(uint8_t *px, int w, int h, double sigma, Rng &rng);
// Encodes the picture as a greyscale JPEG of the given quality and decodes it
// again in place.
bool jpeg_round_trip(uint8_t *px, int w, int h, int quality);
// Scales the deviation from the picture's mean by factor (0 < factor <= 1).
void scale_contrast(uint8_t *px, int w, int h, double factor);
// v -> 255 (v / 255)^gamma.
void apply_gamma(uint8_t *px, int w, int h, double gamma);
// A clustered-dot screen of the given period in pixels, thresholded, then
// softened as a scanner's optics would.
void halftone(uint8_t *px, int w, int h, int period);

// How a degraded positive copy is made (what degrade_face_window draws).
struct FaceDegradation {
    int low_res = 0; // the face drawn at this many pixels across and scaled up (0: not)
    double blur = 0; // sigma in window pixels
    double contrast = 1;
    double gamma = 1;
    double noise = 0;     // sigma in grey levels
    int jpeg_quality = 0; // 0: no JPEG loss
};
// Draws a degradation: each kind with its own chance, at least one.
FaceDegradation draw_face_degradation(Rng &rng);

// The margin, in window pixels on each side, that a degraded window is cut
// with so that blur and JPEG see the face's surroundings.
constexpr int DEGRADE_MARGIN = 4;
constexpr int DEGRADE_SIDE = WIN + 2 * DEGRADE_MARGIN;

// Degrades a face cut as DEGRADE_SIDE x DEGRADE_SIDE pixels (the 20x20
// window with its margin) and writes the centre 20x20 window.
void degrade_face_window(const uint8_t big[DEGRADE_SIDE * DEGRADE_SIDE], const FaceDegradation &d, Rng &rng,
                         uint8_t out[WIN * WIN]);

// Degrades a whole negative image in place in one of the scan-like ways
// (blur, noise, JPEG loss or halftone, chosen by kind % 4).
void degrade_image(Image &img, int kind, Rng &rng);

} // namespace train

#endif
