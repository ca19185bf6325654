// Command-line arguments for every tool: positional words, --name[=value]
// options and single-letter aliases (-h, -y).
//
// Every option a tool accepts is declared up front with whether it takes a
// value, so that "--draw out.png" and "--draw=out.png" both work, a
// misspelt option is reported instead of being taken as a file name, and a
// lone "-" stays a positional argument (standard input or output). "--"
// ends the options: every word after it is positional.
//
// Numbers are checked whole: "12x", "", "1e99" and out-of-range values are
// errors naming the option, never read as 0 or as their leading digits.
// Every error is an ArgError whose message starts with the context given
// to the parser ("camfx fx: ...", "train_cascade: ...").
#ifndef CAMFX_TOOLS_ARG_PARSER_H
#define CAMFX_TOOLS_ARG_PARSER_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace camfx_tools {

// A mistake on the command line.
class ArgError : public std::runtime_error {
public:
    explicit ArgError(const std::string &what) : std::runtime_error(what) {}
};

struct OptionSpec {
    std::string name;         // the long name, without the leading dashes
    bool takes_value = false; // "--name VALUE" or "--name=VALUE"
    char short_name = 0;      // a one-letter alias ('h' for -h), 0 for none
    bool repeatable = false;  // every value is kept (values()); otherwise the last wins
};

class Args {
public:
    // Parses words (the arguments after the program, or after a subcommand).
    // Throws ArgError for an unknown option, a missing value or a value given
    // to a flag.
    Args(const std::vector<std::string> &words, const std::vector<OptionSpec> &specs, const std::string &context);
    // The same over main's arguments, skipping the program name.
    Args(int argc, char **argv, const std::vector<OptionSpec> &specs, const std::string &context);

    const std::string &context() const { return context_; }
    const std::vector<std::string> &positional() const { return positional_; }
    bool has(const std::string &name) const;
    // The option's value (the last one given), or fallback when absent.
    std::string text(const std::string &name, const std::string &fallback) const;
    // Every value of the option in the order given (repeatable options).
    std::vector<std::string> values(const std::string &name) const;

    // The option's value as a number, or fallback when it was not given.
    // ArgError when the text is not a whole number of that kind, or (the
    // _in forms) lies outside lo..hi; the fallback itself is not checked.
    int32_t integer(const std::string &name, int32_t fallback) const;
    int32_t integer_in(const std::string &name, int32_t fallback, int32_t lo, int32_t hi) const;
    uint64_t unsigned64(const std::string &name, uint64_t fallback) const;
    double number(const std::string &name, double fallback) const;
    double number_in(const std::string &name, double fallback, double lo, double hi) const;

    // The long names of the options given, in the order given.
    const std::vector<std::string> &given() const { return given_; }

private:
    void parse(const std::vector<std::string> &words, const std::vector<OptionSpec> &specs);
    const std::string *last(const std::string &name) const;
    [[noreturn]] void bad_value(const std::string &name, const std::string &value, const std::string &expected) const;

    std::string context_;
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> given_;
};

// Whole-text parsers: false unless all of text is one number of the kind
// (decimal, optional sign for the signed kinds; finite for doubles).
bool parse_int32(const std::string &text, int32_t *value);
bool parse_uint64(const std::string &text, uint64_t *value);
bool parse_double(const std::string &text, double *value);

} // namespace camfx_tools

#endif
