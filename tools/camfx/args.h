// Command-line arguments: positional words and --name[=value] options.
//
// Every option a subcommand accepts is declared up front with whether it
// takes a value, so that "--draw out.png" and "--draw=out.png" both work, a
// misspelt option is reported instead of being taken as a file name, and a
// lone "-" stays a positional argument (standard input or output).
#ifndef CAMFX_CLI_ARGS_H
#define CAMFX_CLI_ARGS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace camfx_cli {

struct OptionSpec {
    std::string name;  // without the leading dashes
    bool takes_value;
};

class Args {
public:
    // Parses words (argv after the subcommand). Throws UsageError for an
    // unknown option, a missing value or a value given to a flag. context
    // names the subcommand in messages ("camfx fx").
    Args(const std::vector<std::string> &words, const std::vector<OptionSpec> &specs,
         const std::string &context);

    const std::vector<std::string> &positional() const { return positional_; }
    bool has(const std::string &name) const;
    // The option's value, or fallback when it was not given.
    std::string text(const std::string &name, const std::string &fallback) const;
    // The option's value as a 32-bit integer; UsageError when it is not one.
    int32_t integer(const std::string &name, int32_t fallback) const;
    // The options given, in the order given (the last one wins for repeats).
    const std::vector<std::string> &given() const { return given_; }

private:
    std::string context_;
    std::vector<std::string> positional_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> given_;
};

// Parses a whole decimal 32-bit integer (optional sign); false otherwise.
bool parse_int32(const std::string &text, int32_t *value);

} // namespace camfx_cli

#endif
