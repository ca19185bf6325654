// The subcommands. Each takes the words after its name, returns the exit
// status, and throws CliError or UsageError for the one-line errors that
// main prints.
#ifndef CAMFX_CLI_COMMANDS_H
#define CAMFX_CLI_COMMANDS_H

#include <string>
#include <vector>

namespace camfx_cli {

int run_demo(const std::vector<std::string> &words);
int run_detect(const std::vector<std::string> &words);
int run_fx(const std::vector<std::string> &words);
int run_autozoom(const std::vector<std::string> &words);

// True when the file starts with the Y4M signature ("-" counts as Y4M).
bool looks_like_y4m(const std::string &path);

} // namespace camfx_cli

#endif
