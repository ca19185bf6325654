// The subcommands. Each takes the words after its name, returns the exit
// status, and throws CliError or UsageError for the one-line errors that
// main prints.
#ifndef CAMFX_CLI_COMMANDS_H
#define CAMFX_CLI_COMMANDS_H

#include <string>
#include <vector>

#include "yuv.h"

namespace camfx_cli {

int run_demo(const std::vector<std::string> &words);
int run_detect(const std::vector<std::string> &words);
int run_fx(const std::vector<std::string> &words);
int run_autozoom(const std::vector<std::string> &words);

// True when the file starts with the Y4M signature ("-" counts as Y4M).
bool looks_like_y4m(const std::string &path);

// The chroma of a Y4M output: the --chroma option ("420", "422") or, when
// it is empty, that of the input (4:2:0 for 4:4:4 and mono input). Throws
// UsageError for any other value, naming the subcommand (context).
Chroma output_chroma(const std::string &option, Chroma input, const std::string &context);

} // namespace camfx_cli

#endif
