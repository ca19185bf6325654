// YUV4MPEG2 streams: the header line, then per frame a FRAME line and the
// planes Y, U, V of 8-bit samples.
//
// Read: 4:2:0 (C420jpeg, C420paldv, C420mpeg2, C420, and no C tag, which
// means 4:2:0), 4:2:2 (C422), 4:4:4 (C444) and mono (Cmono). Written:
// 4:2:0 (C420jpeg) or 4:2:2 (C422). Other colour spaces (high bit depths,
// alpha, 4:1:1) are reported as unsupported.
#ifndef CAMFX_CLI_Y4M_H
#define CAMFX_CLI_Y4M_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "output_file.h"
#include "yuv.h"

namespace camfx_cli {

struct Y4mHeader {
    int32_t width = 0;
    int32_t height = 0;
    Chroma chroma = Chroma::C420;
    std::string rate = "30:1";   // F tag, frames per second as n:d
    std::string aspect = "1:1";  // A tag
    std::string interlace = "p"; // I tag
};

// Parses a header line (without the trailing newline). Throws CliError
// prefixed with name for anything malformed or unsupported.
Y4mHeader parse_y4m_header(const std::string &line, const std::string &name);
std::string format_y4m_header(const Y4mHeader &header);

// Bytes of one frame's planes (not counting the FRAME line).
int64_t y4m_frame_bytes(const Y4mHeader &header);

class Y4mReader {
public:
    // path "-" reads standard input. Throws CliError when the file cannot be
    // opened or its header is malformed or unsupported.
    explicit Y4mReader(const std::string &path);
    ~Y4mReader();
    Y4mReader(const Y4mReader &) = delete;
    Y4mReader &operator=(const Y4mReader &) = delete;

    const Y4mHeader &header() const { return header_; }
    const std::string &name() const { return name_; }
    // Reads the next frame; false at a clean end of the stream. Throws
    // CliError for a truncated frame or a malformed FRAME line.
    bool read(YuvPicture *picture);
    // The number of frames the file holds judged by its size, 0 when unknown
    // (a pipe) or not a whole number.
    int64_t frame_count_hint() const { return count_hint_; }
    int64_t frames_read() const { return frames_read_; }

private:
    // One line without its newline; a line longer than limit throws CliError
    // with the message too_long.
    std::string read_line(size_t limit, bool *at_end, const std::string &too_long);

    std::string name_;
    FILE *file_ = nullptr;
    bool owns_file_ = false;
    Y4mHeader header_;
    int64_t frames_read_ = 0;
    int64_t count_hint_ = 0;
};

class Y4mWriter {
public:
    // path "-" writes standard output. The file appears only after finish().
    Y4mWriter(const std::string &path, const Y4mHeader &header);
    void write(const YuvPicture &picture); // converted to the header's chroma
    void finish();
    const Y4mHeader &header() const { return header_; }

private:
    OutputFile out_;
    Y4mHeader header_;
};

} // namespace camfx_cli

#endif
