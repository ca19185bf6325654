// The one error type of the tool: a message that becomes the single line the
// tool prints before it exits with a non-zero status.
#ifndef CAMFX_CLI_ERROR_H
#define CAMFX_CLI_ERROR_H

#include <stdexcept>
#include <string>

#include "common/arg_parser.h"

namespace camfx_cli {

// A problem with the input or the environment: missing file, bad data,
// unsupported layout. Printed as "camfx: <what>" with exit status 1.
class CliError : public std::runtime_error {
public:
    explicit CliError(const std::string &what) : std::runtime_error(what) {}
};

// A mistake on the command line. Printed with a hint to --help, status 2;
// the argument parser's own errors are of the same kind.
class UsageError : public camfx_tools::ArgError {
public:
    explicit UsageError(const std::string &what) : camfx_tools::ArgError(what) {}
};

using camfx_tools::Args;
using camfx_tools::OptionSpec;
using camfx_tools::parse_int32;

} // namespace camfx_cli

#endif
