// Face trackers: the built-in cascade's record tree, built once and shared
// read-only, and per tracker the compiled form (which binding to a scale
// rewrites), the pool of its results and the images of its scans, kept
// from call to call while the frame's size and layout stay the same.
// FaceTrackDLL runs one default tracker under a lock.
#include "stream/tracker.h"

#include <string.h>

#include "camfx/camfx.h"
#include "facedetect/compile.h"
#include "facedetect/detect.h"
#include "facedetect/face_track.h"
#include "facedetect/luma.h"
#include "frame/planes.h"
#include "platform/lock.h"
#include "platform/pool.h"

struct camfx_tracker {
    // A copy of the source's header: the stages are the source's, the
    // compiled form is this tracker's own.
    Cascade cascade;
    bool counted; // holds a use of the shared built-in cascade
    BlockPool *pool;
    // The buffers of frames of this size and layout (0 0 -1: none yet).
    int32_t width;
    int32_t height;
    int32_t layout;
    ImageHeader *half;
    ScanBuffers scan;
    uint8_t *luma; // width * height, for the plain halving only
};

namespace {

// Scale factor of the scan (1.2 in Q13) and the raw hits a face needs.
constexpr int32_t TRACK_SCALE_FACTOR = 9830;
constexpr int32_t TRACK_MIN_NEIGHBOURS = 2;
// The detector finds nothing in an image of this many rows or columns or
// fewer: the first window plus the scan margin does not fit.
constexpr int32_t TRACK_MIN_SIDE = CASCADE_WINDOW_SIZE + SCAN_MARGIN;
// The integral sums are exact 32-bit values up to this many pixels.
constexpr int64_t TRACK_MAX_HALF_PIXELS = 2147483647 / 255;

// The shared built-in cascade and the number of trackers using it, both
// under shared_lock.
PlatformLock shared_lock;
Cascade *shared_cascade = nullptr;
int32_t shared_users = 0;

// FaceTrackDLL's tracker and a cascade a test gave it, under default_lock.
PlatformLock default_lock;
camfx_tracker *default_tracker = nullptr;
Cascade *default_cascade = nullptr;

// The shared cascade with one more use counted, or null when it cannot be
// built; *built says whether this call built it.
const Cascade *acquire_shared_cascade(bool *built)
{
    platform_lock_acquire(&shared_lock);
    *built = shared_cascade == nullptr;
    if (*built)
        shared_cascade = build_face_cascade();
    const Cascade *cascade = shared_cascade;
    if (cascade != nullptr)
        ++shared_users;
    platform_lock_release(&shared_lock);
    return cascade;
}

// Drops a use; the last use of a library being reset or unloaded frees the
// cascade (release_unused_shared_cascade), never this.
void drop_shared_cascade()
{
    platform_lock_acquire(&shared_lock);
    --shared_users;
    platform_lock_release(&shared_lock);
}

void release_unused_shared_cascade()
{
    platform_lock_acquire(&shared_lock);
    if (shared_users == 0)
        cascade_release(&shared_cascade);
    platform_lock_release(&shared_lock);
}

void release_buffers(camfx_tracker *t)
{
    image_release(&t->half);
    scan_buffers_release(&t->scan);
    pool_free(t->luma);
    t->luma = nullptr;
    t->width = 0;
    t->height = 0;
    t->layout = -1;
}

// True when the fast halving takes this frame; the plain halving reads
// strided frames and the top-down layouts from the tracker's luma buffer.
bool fast_halving(const camfx_frame &frame)
{
    return frame.layout <= CAMFX_LAYOUT_UYVY && frame_is_packed(frame) && luma_kernels().half_luma != half_luma_plain;
}

bool ensure_buffers(camfx_tracker *t, const camfx_frame &frame, bool fast)
{
    if (t->width == frame.width && t->height == frame.height && t->layout == frame.layout) {
        // The luma buffer goes when the fast halving takes over (the CPU
        // level was lowered for a while) and comes back when it hands over.
        if (fast) {
            pool_free(t->luma);
            t->luma = nullptr;
            return true;
        }
        if (t->luma != nullptr)
            return true;
    }
    release_buffers(t);
    const int32_t half_width = frame.width / face_downscale;
    const int32_t half_height = frame.height / face_downscale;
    t->half = image_create(half_width, half_height, IMAGE_DEPTH_8U, 1);
    bool ok = t->half != nullptr && scan_buffers_create(&t->scan, half_height, half_width);
    if (ok && !fast) {
        t->luma = (uint8_t *)pool_allocate(NON_PAGED_POOL, (size_t)frame.width * (size_t)frame.height, ALLOC_TAG);
        ok = t->luma != nullptr;
    }
    if (!ok) {
        release_buffers(t);
        return false;
    }
    t->width = frame.width;
    t->height = frame.height;
    t->layout = frame.layout;
    return true;
}

// The frame's luma in picture order, one byte per pixel, width bytes per
// row: the G byte of the colour layouts, Y of the others.
void strided_luma(const camfx_frame &frame, uint8_t *luma)
{
    const size_t w = (size_t)frame.width;
    const int32_t pixel = layout_pixel_bytes(frame.layout);
    const int32_t offset = frame.layout == CAMFX_LAYOUT_I420 || frame.layout == CAMFX_LAYOUT_YUY2 ? 0 : 1;
    const bool flip = layout_is_bottom_up(frame.layout);
    for (int32_t r = 0; r < frame.height; ++r) {
        const int32_t memory_row = flip ? frame.height - 1 - r : r;
        const uint8_t *row = frame.plane[0] + (intptr_t)memory_row * frame.stride[0] + offset;
        uint8_t *out = luma + (size_t)r * w;
        if (pixel == 1) {
            memcpy(out, row, w);
            continue;
        }
        for (size_t c = 0; c < w; ++c)
            out[c] = row[c * (size_t)pixel];
    }
}

bool halve(camfx_tracker *t, const camfx_frame &frame, bool fast)
{
    ImageHeader *half = t->half;
    if (fast)
        return half_luma(frame.plane[0], frame.width, frame.height, frame.layout, half->image_data, half->row_step);
    strided_luma(frame, t->luma);
    Matrix full, half_matrix;
    matrix_init_header(&full, frame.height, frame.width, MATRIX_DEPTH_U8, t->luma, frame.width);
    matrix_init_header(&half_matrix, frame.height / 2, frame.width / 2, MATRIX_DEPTH_U8, half->image_data,
                       half->row_step);
    return resize_bilinear(&full, &half_matrix, 1);
}

// Builds the tracker's own compiled form and pool over `source`.
camfx_tracker *create_over(const Cascade *source, bool counted)
{
    camfx_tracker *t = (camfx_tracker *)pool_allocate(NON_PAGED_POOL, sizeof(camfx_tracker), ALLOC_TAG);
    if (t == nullptr)
        return nullptr;
    memset(t, 0, sizeof *t);
    t->cascade = *source;
    t->cascade.compiled = nullptr;
    t->counted = counted;
    t->layout = -1;
    t->pool = block_pool_create(0);
    if (t->pool == nullptr || compile_cascade(&t->cascade) == nullptr) {
        block_pool_release(&t->pool);
        pool_free(t);
        return nullptr;
    }
    return t;
}

} // namespace

camfx_tracker *tracker_create_over(const Cascade *source)
{
    return create_over(source, false);
}

extern "C" camfx_tracker *camfx_tracker_create(void)
{
    bool built = false;
    const Cascade *shared = acquire_shared_cascade(&built);
    if (shared == nullptr)
        return nullptr;
    camfx_tracker *t = create_over(shared, true);
    if (t == nullptr) {
        // A failed first create leaves nothing allocated.
        drop_shared_cascade();
        if (built)
            release_unused_shared_cascade();
    }
    return t;
}

extern "C" void camfx_tracker_destroy(camfx_tracker *t)
{
    if (t == nullptr)
        return;
    release_buffers(t);
    block_pool_release(&t->pool);
    compiled_cascade_release(&t->cascade);
    const bool counted = t->counted;
    pool_free(t);
    if (counted)
        drop_shared_cascade();
}

extern "C" camfx_result camfx_tracker_run(camfx_tracker *t, const camfx_frame *frame, FaceHit *faces,
                                          int32_t *face_count)
{
    if (t == nullptr || faces == nullptr || face_count == nullptr || check_frame(frame) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    const int32_t half_width = frame->width / face_downscale;
    const int32_t half_height = frame->height / face_downscale;
    if ((int64_t)half_width * half_height > TRACK_MAX_HALF_PIXELS)
        return CAMFX_BAD_ARGUMENT;
    if (half_width <= TRACK_MIN_SIDE || half_height <= TRACK_MIN_SIDE) {
        *face_count = 0;
        return CAMFX_OK;
    }

    const bool fast = fast_halving(*frame);
    if (!ensure_buffers(t, *frame, fast))
        return CAMFX_OUT_OF_MEMORY;
    // The previous call's result goes; the pool keeps its blocks.
    block_pool_clear(t->pool);
    if (!halve(t, *frame, fast))
        return CAMFX_OUT_OF_MEMORY;
    Sequence *result = detect_faces_in(t->half, &t->cascade, t->pool, t->scan, TRACK_SCALE_FACTOR, TRACK_MIN_NEIGHBOURS,
                                       frame->height / 10, frame->height / 10);
    if (result == nullptr)
        return CAMFX_OUT_OF_MEMORY;
    const int32_t count = result->count < CAMFX_MAX_FACES ? result->count : CAMFX_MAX_FACES;
    SequenceReader reader;
    sequence_reader_start(result, &reader);
    for (int32_t i = 0; i < count; ++i) {
        faces[i] = face_hit_from_group(((const FaceGroup *)reader.read_pos)->rect, frame->height, frame->layout);
        sequence_reader_step(&reader);
    }
    *face_count = count;
    return CAMFX_OK;
}

bool face_track_ready()
{
    platform_lock_acquire(&default_lock);
    const bool ready = default_tracker != nullptr;
    platform_lock_release(&default_lock);
    return ready;
}

void face_track_unload()
{
    platform_lock_acquire(&default_lock);
    camfx_tracker_destroy(default_tracker);
    default_tracker = nullptr;
    platform_lock_release(&default_lock);
    release_unused_shared_cascade();
}

void face_track_reset()
{
    face_track_unload();
    platform_lock_acquire(&default_lock);
    cascade_release(&default_cascade);
    platform_lock_release(&default_lock);
}

void face_track_use_cascade(Cascade *cascade)
{
    face_track_reset();
    platform_lock_acquire(&default_lock);
    default_cascade = cascade;
    platform_lock_release(&default_lock);
}

// Single-stream by contract; the lock only keeps two careless callers from
// running the default tracker at the same time. A frame it cannot use and
// a call that runs out of memory both report no faces (faces untouched).
extern "C" int32_t FaceTrackDLL(uint8_t *frame, FaceHit *faces, int32_t *face_count, int32_t width, int32_t height,
                                int32_t format)
{
    camfx_frame f;
    if (format < CAMFX_TRACK_BGRX_BOTTOM_UP || format > CAMFX_TRACK_UYVY || width <= 0 || height <= 0 ||
        !packed_frame(frame, width, height, format, &f)) {
        *face_count = 0;
        return 0;
    }
    platform_lock_acquire(&default_lock);
    if (default_tracker == nullptr)
        default_tracker = default_cascade != nullptr ? tracker_create_over(default_cascade) : camfx_tracker_create();
    int32_t count = 0;
    if (default_tracker != nullptr && camfx_tracker_run(default_tracker, &f, faces, &count) != CAMFX_OK)
        count = 0;
    platform_lock_release(&default_lock);
    *face_count = count;
    return 0;
}
