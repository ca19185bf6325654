// The one error type of the tool: a message that becomes the single line the
// tool prints before it exits with a non-zero status.
#ifndef CAMFX_CLI_ERROR_H
#define CAMFX_CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace camfx_cli {

// A problem with the input or the environment: missing file, bad data,
// unsupported layout. Printed as "camfx: <what>" with exit status 1.
class CliError : public std::runtime_error {
public:
    explicit CliError(const std::string &what) : std::runtime_error(what) {}
};

// A mistake on the command line. Printed with a hint to --help, status 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string &what) : std::runtime_error(what) {}
};

} // namespace camfx_cli

#endif
