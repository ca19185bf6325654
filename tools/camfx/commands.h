// The subcommands. Each takes the words after its name, returns the exit
// status, and throws CliError or UsageError for the one-line errors that
// main prints.
#ifndef CAMFX_CLI_COMMANDS_H
#define CAMFX_CLI_COMMANDS_H

#include <string>
#include <vector>

#include "image.h"
#include "yuv.h"

namespace camfx_cli {

int run_demo(const std::vector<std::string> &words);
int run_detect(const std::vector<std::string> &words);
int run_fx(const std::vector<std::string> &words);
int run_autozoom(const std::vector<std::string> &words);

// An input file or standard input ("-") with its kind told from its first
// bytes (a file that cannot be told apart keeps the kind its name gives).
// head holds the bytes of standard input read to tell the kind.
struct Input {
    std::string path;
    ImageKind kind = ImageKind::UNKNOWN;
    std::string head;
    std::string name() const { return path == "-" ? "standard input" : path; }
};
// Throws CliError when the file cannot be opened.
Input probe_input(const std::string &path);
// The picture of an input that is not a video (see read_image).
RgbImage read_picture(const Input &input);

// The kind of output: --to (png, jpeg, jpg or y4m) when given, else the
// name's extension; UNKNOWN when neither says. Throws UsageError for a
// --to value it does not know or one that contradicts the name.
ImageKind output_kind(const std::string &to, const std::string &path, const std::string &context);

// "camfx: warning: <what>" on standard error.
void warn(const std::string &what);

// After the last frame: commits the output, and when the input's last
// frame was cut off warns that the complete frames were written and
// returns 1 (0 otherwise).
class Y4mReader;
class Y4mWriter;
int finish_video(const Y4mReader &reader, Y4mWriter &writer, int64_t frames_written);

// The chroma of a Y4M output: the --chroma option ("420", "422") or, when
// it is empty, that of the input (4:2:0 for 4:4:4 and mono input). Throws
// UsageError for any other value, naming the subcommand (context).
Chroma output_chroma(const std::string &option, Chroma input, const std::string &context);

} // namespace camfx_cli

#endif
