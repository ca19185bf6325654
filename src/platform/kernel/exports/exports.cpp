// The exports of the kernel-mode image. Each saves the caller's
// floating-point state, runs the export's body and restores the state, so
// a kernel-mode caller needs to do neither. Every export is wrapped, not
// only those whose formulas are in floating point: in an SSE2 build the
// compiler also moves 64-bit integers and small structures through the
// vector registers, so integer code touches that state too. When the
// kernel cannot save the state (it refuses above DISPATCH_LEVEL) the export
// does nothing: it writes no pixel, FaceTrackDLL reports no face, and those
// returning a value return 0.
//
// The bodies are compiled under the name camfx_body_NAME (cmake/kernel.cmake
// renames them); this file is not, so NAME here is the export.
#include "camfx/camfx.h"
#include "platform/kernel/nt.h"

extern "C" {
// Taking each type from camfx.h by decltype ties the body's declaration to its export: if a
// signature changes in the header, both change together, and a wrapper below that still passes the
// old number of arguments stops compiling. The extern "C" block keeps the names unmangled, as the
// linker needs to match them to the renamed bodies.
decltype(FaceTrackDLL) camfx_body_FaceTrackDLL;
decltype(zoom) camfx_body_zoom;
decltype(auto_zoom) camfx_body_auto_zoom;
decltype(FxVideoRelievo) camfx_body_FxVideoRelievo;
decltype(FxVideoEngrave) camfx_body_FxVideoEngrave;
decltype(FxVideoWobble) camfx_body_FxVideoWobble;
decltype(FxVideoMosaic) camfx_body_FxVideoMosaic;
decltype(FxVideoGray) camfx_body_FxVideoGray;
decltype(FxVideoNegative) camfx_body_FxVideoNegative;
decltype(FxVideoPseudo) camfx_body_FxVideoPseudo;
decltype(FxVideoDiffuse) camfx_body_FxVideoDiffuse;
decltype(FxVideoGauss) camfx_body_FxVideoGauss;
decltype(FxVideoContour) camfx_body_FxVideoContour;
decltype(FxVideoEdge) camfx_body_FxVideoEdge;
decltype(FxVideoFrame) camfx_body_FxVideoFrame;
decltype(FxVideoAnimate) camfx_body_FxVideoAnimate;
decltype(FxVideoResize) camfx_body_FxVideoResize;
decltype(FxVideoAuto) camfx_body_FxVideoAuto;
decltype(FxVideoZoom) camfx_body_FxVideoZoom;
decltype(SFWaveWrap) camfx_body_SFWaveWrap;
decltype(SFGrid) camfx_body_SFGrid;
decltype(SFBlow) camfx_body_SFBlow;
}

namespace {

// Holds the caller's floating-point state for the life of the object.
class SavedFloatingPoint {
public:
    // state_ is declared before saved_, so it already exists when the kernel call in saved_'s
    // initialiser fills it. Failure does not throw; it is kept in saved_ for the wrapper to test.
    SavedFloatingPoint() : saved_(KeSaveFloatingPointState(&state_) == STATUS_SUCCESS) {}
    // Runs when the wrapper returns, after the body has finished and its result has been computed.
    // The results are int32_t and travel in an integer register, so restoring the floating-point
    // state cannot disturb them.
    ~SavedFloatingPoint()
    {
        // After a failed save state_ holds nothing to restore, and loading it would overwrite the
        // caller's registers with garbage.
        if (saved_)
            KeRestoreFloatingPointState(&state_);
    }
    // A copy would restore the same saved state a second time, at the end of its own life.
    SavedFloatingPoint(const SavedFloatingPoint &) = delete;
    SavedFloatingPoint &operator=(const SavedFloatingPoint &) = delete;

    // Must be tested before the body is called; a false result means the caller's registers are
    // unprotected.
    bool saved() const { return saved_; }

private:
    // Lives in the wrapper's stack frame, so concurrent or nested calls each keep their own copy.
    KFLOATING_SAVE state_;
    bool saved_;
};

} // namespace

extern "C" int32_t FaceTrackDLL(uint8_t *frame, FaceHit *faces, int32_t *face_count, int32_t width, int32_t height,
                                int32_t format)
{
    // The object needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, restoring the state before the body had run.
    SavedFloatingPoint fp;
    // Zeroing the count makes a caller that loops over the reported faces read none; the entries
    // of faces stay as they were. The count is written here without a null test, so face_count
    // must be a valid pointer even when the body does not run.
    if (!fp.saved()) {
        *face_count = 0;
        return 0;
    }
    return camfx_body_FaceTrackDLL(frame, faces, face_count, width, height, format);
}

extern "C" void zoom(uint8_t *frame, int32_t width, int32_t height, int32_t out_cx, int32_t out_cy, int32_t src_cx,
                     int32_t src_cy, int32_t percent, int32_t format)
{
    SavedFloatingPoint fp;
    if (fp.saved())
        camfx_body_zoom(frame, width, height, out_cx, out_cy, src_cx, src_cy, percent, format);
}

// When the save fails, zoom_cx, zoom_cy and zoom_width keep the values they came in with, so the
// caller should have set them before the first call.
extern "C" void auto_zoom(uint8_t *frame, FaceHit *faces, int32_t face_count, int32_t width, int32_t height,
                          int32_t *zoom_cx, int32_t *zoom_cy, int32_t *zoom_width, int32_t format, int32_t mode)
{
    SavedFloatingPoint fp;
    if (fp.saved())
        camfx_body_auto_zoom(frame, faces, face_count, width, height, zoom_cx, zoom_cy, zoom_width, format, mode);
}

extern "C" int32_t FxVideoRelievo(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format)
{
    SavedFloatingPoint fp;
    // The conditional evaluates just one arm, so after a failed save the body is not entered and
    // neither frame nor luma_buffer is touched.
    return fp.saved() ? camfx_body_FxVideoRelievo(frame, luma_buffer, width, height, format) : 0;
}

extern "C" int32_t FxVideoEngrave(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_FxVideoEngrave(frame, luma_buffer, width, height, format) : 0;
}

// Returns nothing, so a caller cannot tell a skipped call from a completed one: dst simply keeps
// its earlier contents.
extern "C" void FxVideoWobble(uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height)
{
    SavedFloatingPoint fp;
    if (fp.saved())
        camfx_body_FxVideoWobble(src, dst, luma_buffer, width, height);
}

extern "C" int32_t FxVideoMosaic(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_FxVideoMosaic(src, dst, width, height, format) : 0;
}

extern "C" int32_t FxVideoGray(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_FxVideoGray(frame, width, height, format) : 0;
}

extern "C" int32_t FxVideoNegative(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_FxVideoNegative(src, dst, width, height, format) : 0;
}

extern "C" void FxVideoPseudo(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    SavedFloatingPoint fp;
    if (fp.saved())
        camfx_body_FxVideoPseudo(src, dst, width, height);
}

extern "C" int32_t FxVideoDiffuse(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_FxVideoDiffuse(src, dst, width, height, format) : 0;
}

extern "C" void FxVideoGauss(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    SavedFloatingPoint fp;
    if (fp.saved())
        camfx_body_FxVideoGauss(src, dst, width, height);
}

extern "C" void FxVideoContour(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    SavedFloatingPoint fp;
    if (fp.saved())
        camfx_body_FxVideoContour(src, dst, width, height);
}

extern "C" int32_t FxVideoEdge(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_FxVideoEdge(src, dst, width, height, format) : 0;
}

extern "C" int32_t FxVideoFrame(uint8_t *live, uint8_t *dst, uint8_t *picture, int32_t width, int32_t height,
                                int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_FxVideoFrame(live, dst, picture, width, height, format) : 0;
}

extern "C" void FxVideoAnimate(uint8_t *frame, uint8_t *sprite, int32_t width, int32_t height, int32_t sprite_width,
                               int32_t sprite_height, int32_t format)
{
    SavedFloatingPoint fp;
    if (fp.saved())
        camfx_body_FxVideoAnimate(frame, sprite, width, height, sprite_width, sprite_height, format);
}

// Here percent comes before left and top, while FxVideoZoom takes it after them. All three are
// int32_t, so a swapped order compiles without complaint; keep each call in its own export's
// order.
extern "C" int32_t FxVideoResize(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t percent,
                                 int32_t left, int32_t top, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_FxVideoResize(src, dst, width, height, percent, left, top, format) : 0;
}

extern "C" void FxVideoAuto(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    SavedFloatingPoint fp;
    if (fp.saved())
        camfx_body_FxVideoAuto(src, dst, width, height, format);
}

extern "C" int32_t FxVideoZoom(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t left, int32_t top,
                               int32_t percent, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_FxVideoZoom(src, dst, width, height, left, top, percent, format) : 0;
}

// The amplitude and both divisors are passed on as given; like the other wrappers, this one checks
// no argument, leaving that to the body.
extern "C" int32_t SFWaveWrap(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude,
                              int32_t column_divisor, int32_t row_divisor, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_SFWaveWrap(src, dst, width, height, amplitude, column_divisor, row_divisor, format)
                      : 0;
}

extern "C" int32_t SFGrid(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_SFGrid(src, dst, width, height, format) : 0;
}

// A further export needs the same three parts: a decltype declaration in the block at the top, a
// wrapper like this one, and the renaming of its body in the build.
extern "C" int32_t SFBlow(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    SavedFloatingPoint fp;
    return fp.saved() ? camfx_body_SFBlow(src, dst, width, height, format) : 0;
}
