#include "facedetect/core/fixed_point.h"

static_assert(sizeof(FaceRect) == 16, "FaceRect is four packed 32-bit integers");

FaceRect make_face_rect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    FaceRect rect;
    rect.x = x;
    rect.y = y;
    rect.width = width;
    rect.height = height;
    return rect;
}
