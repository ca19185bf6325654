// camfx_web_ref: the native library on the other end of the web tests.
//
//   camfx_web_ref calls           runs export calls read from standard input
//   camfx_web_ref clip PHOTO OUT.y4m FRAMES OUT.json
//                                 films PHOTO with a 640x480 camera that drifts
//                                 across it, as the browser test's camera
//   camfx_web_ref bench CLIP.y4m  median milliseconds of FaceTrackDLL and
//                                 auto_zoom per frame of a 4:2:0 clip
//
// A call on standard input: the export's name (int32 length, bytes), its
// argument count (int32), then each argument in the C order of the export,
// a tag byte and its value: 'i' and an int32, or 'p' and a buffer (int32
// length, bytes; a length of -1 passes a null pointer). All integers are
// little-endian. The answer on standard output: the return value (int32, 0
// for void exports), then the bytes of every buffer argument after the call,
// in order. The process ends at the end of its input, so one process sees
// a sequence of calls with the library's state carried between them, as a
// page's module does.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "camfx/camfx.h"
#include "camfx/platform.h"

namespace {

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "camfx_web_ref: %s\n", message.c_str());
    std::exit(1);
}

bool read_exact(void *out, size_t n)
{
    return std::fread(out, 1, n, stdin) == n;
}

int32_t read_i32()
{
    int32_t v;
    if (!read_exact(&v, 4))
        fail("truncated call");
    return v;
}

struct Arg {
    bool pointer = false;
    bool null = false;
    int32_t value = 0;
    int32_t length = 0;
    std::vector<uint8_t> bytes; // at least one byte, so that an empty buffer is not null
};

// The export `name` on `a`; false for a name it does not know.
bool invoke(const std::string &name, std::vector<Arg> &a, int32_t *result)
{
    auto p = [&](size_t k) -> uint8_t * {
        if (k >= a.size() || !a[k].pointer)
            fail(name + ": argument " + std::to_string(k) + " must be a buffer");
        return a[k].null ? nullptr : a[k].bytes.data();
    };
    auto i = [&](size_t k) -> int32_t {
        if (k >= a.size() || a[k].pointer)
            fail(name + ": argument " + std::to_string(k) + " must be an integer");
        return a[k].value;
    };
    auto hits = [&](size_t k) { return reinterpret_cast<FaceHit *>(p(k)); };
    auto ints = [&](size_t k) { return reinterpret_cast<int32_t *>(p(k)); };
    int32_t r = 0;
    if (name == "DriverEntry")
        r = DriverEntry(p(0), p(1));
    else if (name == "DllUnload")
        r = DllUnload();
    else if (name == "FaceTrackDLL")
        r = FaceTrackDLL(p(0), hits(1), ints(2), i(3), i(4), i(5));
    else if (name == "zoom")
        zoom(p(0), i(1), i(2), i(3), i(4), i(5), i(6), i(7), i(8));
    else if (name == "auto_zoom")
        auto_zoom(p(0), hits(1), i(2), i(3), i(4), ints(5), ints(6), ints(7), i(8), i(9));
    else if (name == "FxVideoRelievo")
        r = FxVideoRelievo(p(0), p(1), i(2), i(3), i(4));
    else if (name == "FxVideoEngrave")
        r = FxVideoEngrave(p(0), p(1), i(2), i(3), i(4));
    else if (name == "FxVideoWobble")
        FxVideoWobble(p(0), p(1), p(2), i(3), i(4));
    else if (name == "FxVideoMosaic")
        r = FxVideoMosaic(p(0), p(1), i(2), i(3), i(4));
    else if (name == "FxVideoGray")
        r = FxVideoGray(p(0), i(1), i(2), i(3));
    else if (name == "FxVideoNegative")
        r = FxVideoNegative(p(0), p(1), i(2), i(3), i(4));
    else if (name == "FxVideoPseudo")
        FxVideoPseudo(p(0), p(1), i(2), i(3));
    else if (name == "FxVideoDiffuse")
        r = FxVideoDiffuse(p(0), p(1), i(2), i(3), i(4));
    else if (name == "FxVideoGauss")
        FxVideoGauss(p(0), p(1), i(2), i(3));
    else if (name == "FxVideoContour")
        FxVideoContour(p(0), p(1), i(2), i(3));
    else if (name == "FxVideoEdge")
        r = FxVideoEdge(p(0), p(1), i(2), i(3), i(4));
    else if (name == "FxVideoFrame")
        r = FxVideoFrame(p(0), p(1), p(2), i(3), i(4), i(5));
    else if (name == "FxVideoAnimate")
        FxVideoAnimate(p(0), p(1), i(2), i(3), i(4), i(5), i(6));
    else if (name == "FxVideoResize")
        r = FxVideoResize(p(0), p(1), i(2), i(3), i(4), i(5), i(6), i(7));
    else if (name == "FxVideoAuto")
        FxVideoAuto(p(0), p(1), i(2), i(3), i(4));
    else if (name == "FxVideoZoom")
        r = FxVideoZoom(p(0), p(1), i(2), i(3), i(4), i(5), i(6), i(7));
    else if (name == "SFWaveWrap")
        r = SFWaveWrap(p(0), p(1), i(2), i(3), i(4), i(5), i(6), i(7));
    else if (name == "SFGrid")
        r = SFGrid(p(0), p(1), i(2), i(3), i(4));
    else if (name == "SFBlow")
        r = SFBlow(p(0), p(1), i(2), i(3), i(4));
    else if (name == "camfx_srand")
        camfx_srand((unsigned int)i(0));
    else if (name == "camfx_live_allocations")
        r = camfx_live_allocations();
    else
        return false;
    *result = r;
    return true;
}

int run_calls()
{
    for (;;) {
        int32_t name_length;
        if (std::fread(&name_length, 1, 4, stdin) != 4)
            return 0; // end of the sequence
        if (name_length <= 0 || name_length > 64)
            fail("bad name length");
        std::string name(name_length, '\0');
        if (!read_exact(name.data(), name.size()))
            fail("truncated name");
        int32_t count = read_i32();
        if (count < 0 || count > 16)
            fail(name + ": bad argument count");
        std::vector<Arg> args(count);
        for (Arg &arg : args) {
            char tag;
            if (!read_exact(&tag, 1))
                fail("truncated argument");
            if (tag == 'i') {
                arg.value = read_i32();
            } else if (tag == 'p') {
                arg.pointer = true;
                int32_t n = read_i32();
                if (n < -1)
                    fail(name + ": bad buffer length");
                arg.null = n == -1;
                arg.length = n > 0 ? n : 0;
                arg.bytes.assign(n > 0 ? n : 1, 0);
                if (n > 0 && !read_exact(arg.bytes.data(), n))
                    fail(name + ": truncated buffer");
            } else {
                fail(name + ": bad argument tag");
            }
        }
        int32_t result = 0;
        if (!invoke(name, args, &result))
            fail("unknown export " + name);
        std::fwrite(&result, 1, 4, stdout);
        for (const Arg &arg : args)
            if (arg.pointer)
                std::fwrite(arg.bytes.data(), 1, arg.length, stdout);
        std::fflush(stdout);
    }
}

struct Rgb {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // R G B, rows top to bottom
};

Rgb read_jpeg(const char *path)
{
    FILE *file = std::fopen(path, "rb");
    if (!file)
        fail(std::string(path) + ": cannot open");
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Rgb image;
    image.width = (int32_t)info.output_width;
    image.height = (int32_t)info.output_height;
    image.pixels.resize((size_t)image.width * image.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + (size_t)info.output_scanline * image.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return image;
}

// Bilinear sample of channel c at (x, y) of the picture hung on a plain
// wall: outside it, the wall's colour.
double sample(const Rgb &im, double x, double y, int c)
{
    const double wall[3] = {196, 192, 184};
    if (x < -0.5 || y < -0.5 || x > im.width - 0.5 || y > im.height - 0.5)
        return wall[c];
    x = std::fmin(std::fmax(x, 0.0), im.width - 1.0);
    y = std::fmin(std::fmax(y, 0.0), im.height - 1.0);
    int32_t x0 = (int32_t)x, y0 = (int32_t)y;
    int32_t x1 = std::min(x0 + 1, im.width - 1), y1 = std::min(y0 + 1, im.height - 1);
    double fx = x - x0, fy = y - y0;
    auto at = [&](int32_t xx, int32_t yy) { return (double)im.pixels[((size_t)yy * im.width + xx) * 3 + c]; };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

uint8_t to_byte(double v)
{
    return (uint8_t)std::lround(std::fmin(std::fmax(v, 0.0), 255.0));
}

// The clip of the browser test: 640x480 I420 frames (full-range BT.601) of a
// camera that films the photo hung on a wall from a few steps away, its 4:3
// window drifting sideways and zooming a little around the face, each
// with its index written as 8 bits in a strip of blocks at its bottom left
// (16x16 pixels each, black for 0 and white for 1, least significant bit
// first) so that a test can tell which frame of the loop it received. The
// JSON file gives, for every frame, the window in photo pixels.
int write_clip(const char *photo_path, const char *out_path, int32_t frames, const char *json_path)
{
    const Rgb photo = read_jpeg(photo_path);
    const int32_t W = 640, H = 480;
    FILE *out = std::fopen(out_path, "wb");
    FILE *json = std::fopen(json_path, "wb");
    if (!out || !json)
        fail("cannot write the clip");
    std::fprintf(out, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n", W, H);
    std::fprintf(json, "{\"width\": %d, \"height\": %d, \"photo_width\": %d, \"photo_height\": %d, \"windows\": [\n", W,
                 H, photo.width, photo.height);
    std::vector<uint8_t> frame((size_t)W * H * 3 / 2);
    const double pi = 3.14159265358979323846;
    for (int32_t i = 0; i < frames; ++i) {
        const double t = (double)i / frames;
        const double widest = 1.5 * photo.width;
        const double w = widest * (1.0 - 0.2 * (0.5 - 0.5 * std::cos(2 * pi * t)));
        const double h = w * 3.0 / 4.0;
        const double cx = photo.width * (0.5 + 0.15 * std::sin(2 * pi * t));
        const double cy = photo.height * 0.45;
        const double left = cx - w / 2, top = cy - h / 2;
        std::vector<double> rgb((size_t)W * H * 3);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[((size_t)y * W + x) * 3 + c] =
                        sample(photo, left + (x + 0.5) * w / W - 0.5, top + (y + 0.5) * h / H - 0.5, c);
        for (int32_t bit = 0; bit < 8; ++bit) {
            const double v = (i >> bit) & 1 ? 255.0 : 0.0;
            for (int32_t y = H - 16; y < H; ++y)
                for (int32_t x = bit * 16; x < bit * 16 + 16; ++x)
                    for (int c = 0; c < 3; ++c)
                        rgb[((size_t)y * W + x) * 3 + c] = v;
        }
        uint8_t *yp = frame.data(), *up = yp + W * H, *vp = up + (W / 2) * (H / 2);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const double *p = &rgb[((size_t)y * W + x) * 3];
                yp[y * W + x] = to_byte(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
            }
        for (int32_t y = 0; y < H / 2; ++y)
            for (int32_t x = 0; x < W / 2; ++x) {
                double r = 0, g = 0, b = 0;
                for (int32_t k = 0; k < 4; ++k) {
                    const double *p = &rgb[((size_t)(2 * y + k / 2) * W + 2 * x + k % 2) * 3];
                    r += p[0] / 4;
                    g += p[1] / 4;
                    b += p[2] / 4;
                }
                up[y * (W / 2) + x] = to_byte(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
                vp[y * (W / 2) + x] = to_byte(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
            }
        std::fprintf(out, "FRAME\n");
        std::fwrite(frame.data(), 1, frame.size(), out);
        std::fprintf(json, "  {\"left\": %.4f, \"top\": %.4f, \"width\": %.4f, \"height\": %.4f}%s\n", left, top, w, h,
                     i + 1 < frames ? "," : "");
    }
    std::fprintf(json, "]}\n");
    if (std::fclose(out) != 0 || std::fclose(json) != 0)
        fail("cannot write the clip");
    return 0;
}

double median_ms(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0.0 : times[times.size() / 2];
}

// The same measurement as web/bench.js makes of the wasm module.
int bench_clip(const char *path)
{
    FILE *in = std::fopen(path, "rb");
    if (!in)
        fail(std::string(path) + ": cannot open");
    char header[256];
    if (!std::fgets(header, sizeof header, in))
        fail(std::string(path) + ": no Y4M header");
    int32_t w = 0, h = 0;
    for (char *p = header; *p; ++p) {
        if (p[0] == ' ' && p[1] == 'W')
            w = std::atoi(p + 2);
        if (p[0] == ' ' && p[1] == 'H')
            h = std::atoi(p + 2);
    }
    const size_t size = (size_t)w * h * 3 / 2;
    std::vector<std::vector<uint8_t>> frames;
    char tag[6];
    while (w > 0 && h > 0 && std::fread(tag, 1, 6, in) == 6) {
        std::vector<uint8_t> frame(size);
        if (std::fread(frame.data(), 1, size, in) != size)
            break;
        frames.push_back(std::move(frame));
    }
    std::fclose(in);
    if (frames.empty())
        fail(std::string(path) + ": no frames");
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::time_point a, clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = 0;
    int32_t zx = w / 2, zy = h / 2, zw = w;
    std::vector<double> track, follow;
    std::vector<uint8_t> frame(size), work(size);
    for (int round = 0; round < 3; ++round)
        for (const std::vector<uint8_t> &f : frames) {
            frame = f;
            clock::time_point t0 = clock::now();
            FaceTrackDLL(frame.data(), faces, &count, w, h, CAMFX_TRACK_I420);
            clock::time_point t1 = clock::now();
            work = frame;
            clock::time_point t2 = clock::now();
            auto_zoom(work.data(), faces, count, w, h, &zx, &zy, &zw, CAMFX_TRACK_I420, 1);
            clock::time_point t3 = clock::now();
            track.push_back(ms(t0, t1));
            if (round == 0)
                follow.push_back(ms(t2, t3));
        }
    std::printf("FaceTrackDLL I420 %.2f\nauto_zoom I420 %.2f\n", median_ms(track), median_ms(follow));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "calls") == 0)
        return run_calls();
    if (argc == 6 && std::strcmp(argv[1], "clip") == 0) {
        const int32_t frames = std::atoi(argv[4]);
        if (frames < 1 || frames > 256)
            fail("FRAMES must lie in 1..256");
        return write_clip(argv[2], argv[3], frames, argv[5]);
    }
    if (argc == 3 && std::strcmp(argv[1], "bench") == 0)
        return bench_clip(argv[2]);
    std::fprintf(stderr, "usage: camfx_web_ref calls | clip PHOTO OUT.y4m FRAMES OUT.json | bench CLIP.y4m\n");
    return 2;
}
