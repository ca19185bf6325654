/*
 * Reads and writes Y4M video one frame at a time, so memory use does not grow with its length. The
 * reader parses the header on construction and then fills a picture per call, taking bytes already
 * read from standard input before those of the stream. A cut-off last frame ends reading with a
 * stored message, whereas malformed data throws. The writer puts the header out on construction,
 * converts each picture to the header's chroma, and leaves a named file in place only once finish
 * has committed it.
 */
#include "y4m.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "cli_error.h"

namespace camfx_cli {

namespace {

// Header and FRAME lines longer than this are taken as garbage, not read on.
constexpr size_t MAX_HEADER_LINE = 4096;
const char SIGNATURE[] = "YUV4MPEG2";

// Zeros are accepted, so "0:0" passes as well as "30000:1001"; "25" fails for want of a colon.
bool valid_ratio(const std::string &text)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    int32_t a = 0, b = 0;
    return parse_int32(text.substr(0, colon), &a) && parse_int32(text.substr(colon + 1), &b) && a >= 0 && b >= 0;
}

} // namespace

Y4mHeader parse_y4m_header(const std::string &line, const std::string &name)
{
    // The signature must be followed by a space or the end of the line, so "YUV4MPEG25 W2" is
    // refused.
    if (line.compare(0, sizeof SIGNATURE - 1, SIGNATURE) != 0 ||
        (line.size() > sizeof SIGNATURE - 1 && line[sizeof SIGNATURE - 1] != ' '))
        throw CliError(name + ": not a Y4M stream (no YUV4MPEG2 signature)");
    Y4mHeader header;
    header.chroma_tag.clear(); // no C tag: 4:2:0, and none is written back
    bool have_width = false, have_height = false;
    size_t pos = sizeof SIGNATURE - 1;
    while (pos < line.size()) {
        // Skipping spaces one by one allows runs of them and guarantees that a token has at least
        // its letter, which token[0] and substr(1) rely on.
        if (line[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        std::string token = line.substr(pos, end - pos);
        pos = end;
        std::string value = token.substr(1);
        switch (token[0]) {
        case 'W':
        case 'H': {
            int32_t n = 0;
            if (!parse_int32(value, &n) || n <= 0)
                throw CliError(name + ": malformed Y4M header: bad " + (token[0] == 'W' ? "width" : "height") + " '" +
                               token + "'");
            (token[0] == 'W' ? header.width : header.height) = n;
            (token[0] == 'W' ? have_width : have_height) = true;
            break;
        }
        case 'F':
            if (!valid_ratio(value))
                throw CliError(name + ": malformed Y4M header: bad frame rate '" + token + "'");
            header.rate = value;
            break;
        case 'A':
            if (!valid_ratio(value))
                throw CliError(name + ": malformed Y4M header: bad aspect ratio '" + token + "'");
            header.aspect = value;
            break;
        case 'I': header.interlace = value; break;
        case 'C':
            // Kept word for word because several tags share C420 and differ in where the chroma
            // samples sit; the enum alone could not restore the tag on output.
            header.chroma_tag = value;
            if (value == "420jpeg" || value == "420paldv" || value == "420mpeg2" || value == "420")
                header.chroma = Chroma::C420;
            else if (value == "422")
                header.chroma = Chroma::C422;
            else if (value == "444")
                header.chroma = Chroma::C444;
            else if (value == "mono")
                header.chroma = Chroma::MONO;
            else
                throw CliError(name + ": unsupported Y4M colour space '" + value +
                               "' (supported: 420jpeg, 420paldv, 420mpeg2, 420, 422, 444, mono)");
            break;
        case 'X':
            header.extensions.push_back(value); // application-specific tags
            break;
        default: throw CliError(name + ": malformed Y4M header: unknown tag '" + token + "'");
        }
    }
    if (!have_width || !have_height)
        throw CliError(name + ": malformed Y4M header: missing " + (have_width ? "height (H)" : "width (W)"));
    // Widened before multiplying, since 65536 x 65536 does not fit in 32 bits. Checking here keeps
    // a hostile or damaged header from causing a huge allocation when a frame is read.
    if ((int64_t)header.width * header.height > MAX_PICTURE_PIXELS)
        throw CliError(name + ": frame too large: " + std::to_string(header.width) + "x" +
                       std::to_string(header.height) + " is more than the limit of " +
                       std::to_string(MAX_PICTURE_PIXELS >> 20) + " megapixels (" + std::to_string(MAX_PICTURE_PIXELS) +
                       " pixels)");
    return header;
}

// Writes the tags in a fixed order, whatever order they were read in, and without the newline.
// Rate, aspect and interlace always appear, with their defaults when the input had none.
std::string format_y4m_header(const Y4mHeader &header)
{
    std::string line = std::string(SIGNATURE) + " W" + std::to_string(header.width) + " H" +
                       std::to_string(header.height) + " F" + header.rate + " I" + header.interlace + " A" +
                       header.aspect;
    // The tag read with the header while it still names this chroma.
    Chroma tagged = Chroma::C420;
    // An empty tag and all the 420 variants fall through to C420. So "420mpeg2" with C420 is
    // written back as it was, an empty tag with C420 writes none, and "444" with the chroma
    // changed to C420 becomes C420jpeg.
    const std::string &tag = header.chroma_tag;
    if (tag == "422")
        tagged = Chroma::C422;
    else if (tag == "444")
        tagged = Chroma::C444;
    else if (tag == "mono")
        tagged = Chroma::MONO;
    if (tagged == header.chroma) {
        if (!tag.empty())
            line += " C" + tag;
    } else {
        switch (header.chroma) {
        case Chroma::C420: line += " C420jpeg"; break;
        case Chroma::C422: line += " C422"; break;
        case Chroma::C444: line += " C444"; break;
        case Chroma::MONO: line += " Cmono"; break;
        }
    }
    for (const std::string &extension : header.extensions)
        line += " X" + extension;
    return line;
}

// For 32x24 in 4:2:0 this is 768 + 2 * 16 * 12 = 1152. The picture only lends its chroma size
// rules; no samples are allocated here.
int64_t y4m_frame_bytes(const Y4mHeader &header)
{
    YuvPicture shape;
    shape.width = header.width;
    shape.height = header.height;
    shape.chroma = header.chroma;
    return (int64_t)header.width * header.height + 2 * (int64_t)shape.chroma_width() * shape.chroma_height();
}

Y4mReader::Y4mReader(const std::string &path, const std::string &already_read)
    : name_(path == "-" ? "standard input" : path), pending_(already_read)
{
    if (path == "-") {
        file_ = stdin;
    } else {
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_)
            throw CliError(path + ": cannot open: " + std::strerror(errno));
        owns_file_ = true;
        struct stat info;
        // Opening a directory for reading can succeed, with only the reads failing, so it is
        // tested for separately. The file is closed by hand because the destructor does not run
        // when the constructor throws.
        if (fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
            std::fclose(file_);
            file_ = nullptr;
            throw CliError(path + ": cannot read: is a directory");
        }
    }
    bool at_end = false;
    std::string line =
        read_line(MAX_HEADER_LINE, &at_end, "not a Y4M stream (no YUV4MPEG2 signature in the first line)");
    // Three ends are told apart: nothing at all, a header that starts properly but lacks its
    // newline, and other data, which parse_y4m_header rejects.
    if (at_end && line.empty())
        throw CliError(name_ + ": empty file, not a Y4M stream");
    if (at_end && line.compare(0, sizeof SIGNATURE - 1, SIGNATURE) == 0)
        throw CliError(name_ + ": truncated Y4M header");
    header_ = parse_y4m_header(line, name_);

    if (owns_file_) {
        struct stat info;
        long here = std::ftell(file_);
        // The hint needs a size and a position that mean something, so it is limited to regular
        // files opened by name, with no bytes served from pending_.
        if (fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode) && here >= 0 && pending_.empty()) {
            // Frames with a bare FRAME line; streams with frame parameters
            // give no hint.
            int64_t per_frame = y4m_frame_bytes(header_) + 6;
            int64_t rest = (int64_t)info.st_size - here;
            if (per_frame > 0 && rest % per_frame == 0)
                count_hint_ = rest / per_frame;
        }
    }
}

Y4mReader::~Y4mReader()
{
    if (owns_file_ && file_)
        std::fclose(file_);
}

int Y4mReader::next_byte()
{
    // The cast keeps a byte of 0xFF at 255; as a negative char it could be mistaken for EOF.
    if (pending_at_ < pending_.size())
        return (unsigned char)pending_[pending_at_++];
    return std::fgetc(file_);
}

// Returns fewer bytes than asked for only at the end of the file or on a read error; the caller
// tells the two apart with ferror.
size_t Y4mReader::read_bytes(uint8_t *out, size_t bytes)
{
    size_t got = 0;
    while (got < bytes && pending_at_ < pending_.size())
        out[got++] = (uint8_t)pending_[pending_at_++];
    return got + std::fread(out + got, 1, bytes - got, file_);
}

// When the stream ends first, returns what was read so far with at_end set, so an empty line with
// at_end means there was nothing left. An empty line that does end in a newline leaves at_end
// false. The limit bounds memory use on data without newlines.
std::string Y4mReader::read_line(size_t limit, bool *at_end, const std::string &too_long)
{
    std::string line;
    *at_end = false;
    for (;;) {
        int c = next_byte();
        if (c == EOF) {
            if (std::ferror(file_))
                throw CliError(name_ + ": cannot read: " + std::strerror(errno));
            *at_end = true;
            return line;
        }
        if (c == '\n')
            return line;
        line.push_back((char)c);
        if (line.size() > limit)
            throw CliError(name_ + ": " + too_long);
    }
}

// Returns true only for a complete frame. After false, truncation() separates a clean end from a
// cut-off one, and the picture may be partly filled and must not be used.
bool Y4mReader::read(YuvPicture *picture)
{
    bool at_end = false;
    const std::string frame_label = "frame " + std::to_string(frames_read_ + 1);
    std::string line =
        read_line(MAX_HEADER_LINE, &at_end, "malformed Y4M stream: " + frame_label + " does not start with FRAME");
    // Ending exactly between two frames is the normal end of the stream.
    if (at_end && line.empty())
        return false;
    // A space may introduce frame parameters, which are accepted but not used.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' '))
        throw CliError(name_ + ": malformed Y4M stream: " + frame_label + " does not start with FRAME");
    if (at_end) {
        truncation_ = name_ + ": truncated Y4M stream: " + frame_label + " has no data";
        return false;
    }
    picture->reset(header_.width, header_.height, header_.chroma);
    size_t expected = (size_t)y4m_frame_bytes(header_);
    size_t got = read_bytes(picture->y.data(), picture->y.size());
    // The chroma planes are read only after a whole Y plane, and not at all when the picture has
    // none, as in mono.
    if (got == picture->y.size() && !picture->u.empty()) {
        got += read_bytes(picture->u.data(), picture->u.size());
        got += read_bytes(picture->v.data(), picture->v.size());
    }
    if (got != expected) {
        // A read error also gives a short count but must not pass for a truncated file, so it
        // throws.
        if (std::ferror(file_))
            throw CliError(name_ + ": cannot read: " + std::strerror(errno));
        truncation_ = name_ + ": truncated Y4M stream: " + frame_label + " has " + std::to_string(got) + " of " +
                      std::to_string(expected) + " bytes";
        return false;
    }
    // Incremented after the whole frame has arrived, so frames_read() leaves out a cut-off one.
    ++frames_read_;
    return true;
}

// The header goes out at once, so its size, chroma and tags must be final before the writer is
// built.
Y4mWriter::Y4mWriter(const std::string &path, const Y4mHeader &header) : out_(path), header_(header)
{
    std::string line = format_y4m_header(header_) + "\n";
    out_.write(line.data(), line.size());
}

// Only the chroma is adapted; the picture must already have the width and height of the header, as
// nothing here checks them. Empty chroma planes write nothing.
void Y4mWriter::write(const YuvPicture &picture)
{
    YuvPicture p = convert_chroma(picture, header_.chroma);
    static const char frame_line[] = "FRAME\n";
    // The size less one leaves out the string's terminating zero, which would otherwise shift the
    // frame's samples by a byte.
    out_.write(frame_line, sizeof frame_line - 1);
    out_.write(p.y.data(), p.y.size());
    out_.write(p.u.data(), p.u.size());
    out_.write(p.v.data(), p.v.size());
}

// Must be called once after the last frame; if the writer is destroyed without it, a named output
// is discarded.
void Y4mWriter::finish()
{
    out_.commit();
}

} // namespace camfx_cli
