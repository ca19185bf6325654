// YUV4MPEG2 streams: the header line, then per frame a FRAME line and the
// planes Y, U, V of 8-bit samples.
//
// Read: 4:2:0 (C420jpeg, C420paldv, C420mpeg2, C420, and no C tag, which
// means 4:2:0), 4:2:2 (C422), 4:4:4 (C444) and mono (Cmono). Written:
// 4:2:0 or 4:2:2, with the input's own C tag (its 4:2:0 siting, or none)
// when the chroma is kept, C420jpeg or C422 when it changes, and the
// input's X tags (XCOLORRANGE=FULL, ...) as they were. Other colour spaces
// (high bit depths, alpha, 4:1:1) are reported as unsupported.
#ifndef CAMFX_CLI_Y4M_H
#define CAMFX_CLI_Y4M_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
    // The C tag as read ("420mpeg2", "" when there was none); written
    // again while chroma is the one it names.
    std::string chroma_tag = "420jpeg";
    // The X tags as read, without the X ("COLORRANGE=FULL").
    std::vector<std::string> extensions;
};

// Parses a header line (without the trailing newline). Throws CliError
// prefixed with name for anything malformed or unsupported.
Y4mHeader parse_y4m_header(const std::string &line, const std::string &name);
std::string format_y4m_header(const Y4mHeader &header);

// Bytes of one frame's planes (not counting the FRAME line).
int64_t y4m_frame_bytes(const Y4mHeader &header);

class Y4mReader {
public:
    // path "-" reads standard input; already_read holds bytes of it that
    // were taken to tell its kind, which are read first. Throws CliError
    // when the file cannot be opened or its header is malformed or
    // unsupported.
    explicit Y4mReader(const std::string &path, const std::string &already_read = "");
    ~Y4mReader();
    Y4mReader(const Y4mReader &) = delete;
    Y4mReader &operator=(const Y4mReader &) = delete;

    const Y4mHeader &header() const { return header_; }
    const std::string &name() const { return name_; }
    // Reads the next frame; false at the end of the stream. A last frame
    // that is cut short also ends the stream, with truncation() telling
    // what was missing. Throws CliError for a malformed FRAME line.
    bool read(YuvPicture *picture);
    // "" after a clean end; otherwise the message for the cut-off last frame
    // ("NAME: truncated Y4M stream: frame 4 has 100 of 1152 bytes").
    const std::string &truncation() const { return truncation_; }
    // The number of frames the file holds judged by its size, 0 when unknown
    // (a pipe) or not a whole number.
    int64_t frame_count_hint() const { return count_hint_; }
    int64_t frames_read() const { return frames_read_; }

private:
    // One line without its newline; a line longer than limit throws CliError
    // with the message too_long.
    std::string read_line(size_t limit, bool *at_end, const std::string &too_long);
    int next_byte();
    size_t read_bytes(uint8_t *out, size_t bytes);

    std::string name_;
    FILE *file_ = nullptr;
    bool owns_file_ = false;
    Y4mHeader header_;
    int64_t frames_read_ = 0;
    int64_t count_hint_ = 0;
    std::string pending_; // bytes read ahead, served before the file's
    size_t pending_at_ = 0;
    std::string truncation_;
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
