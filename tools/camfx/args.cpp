/*
 * Splits a subcommand's words into positional arguments and options in one pass, then answers
 * lookups from what that pass stored. The constructor checks option names and the presence of
 * values against the declared specs; whether a value is a number is checked only when integer()
 * reads it through parse_int32. Mistakes are thrown as UsageError with the context in front.
 */
#include "args.h"

#include <cerrno>
#include <cstdlib>

#include "cli_error.h"

namespace camfx_cli {

bool parse_int32(const std::string &text, int32_t *value)
{
    if (text.empty())
        return false;
    // A sign with no digit after it is refused.
    size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (start == text.size())
        return false;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // strtoll reports overflow through errno and does not clear it on success, so an old value has
    // to go first. The range test then catches 2147483648, which fits long long but not int32_t.
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    *value = (int32_t)parsed;
    return true;
}

Args::Args(const std::vector<std::string> &words, const std::vector<OptionSpec> &specs,
           const std::string &context)
    : context_(context)
{
    bool options_done = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (options_done || word.size() < 3 || word.compare(0, 2, "--") != 0) {
            if (word == "--") {
                options_done = true;
                continue;
            }
            if (!options_done && word.size() > 1 && word[0] == '-' && word != "-")
                throw UsageError(context_ + ": unknown option '" + word + "'");
            positional_.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::string value;
        bool inline_value = false;
        // The first '=' splits, so "--a=b=c" gives a the value "b=c".
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inline_value = true;
        }
        const OptionSpec *option = nullptr;
        for (const OptionSpec &candidate : specs)
            if (candidate.name == name)
                option = &candidate;
        if (!option)
            throw UsageError(context_ + ": unknown option '--" + name + "'");
        if (option->takes_value) {
            if (!inline_value) {
                if (i + 1 >= words.size())
                    throw UsageError(context_ + ": option '--" + name + "' needs a value");
                // The next word is taken as it stands, even if it starts with dashes, and the loop
                // then skips it.
                value = words[++i];
            }
        } else if (inline_value) {
            throw UsageError(context_ + ": option '--" + name + "' takes no value");
        }
        // A repeat overwrites the value but adds another entry to given_.
        values_[name] = value;
        given_.push_back(name);
    }
}

bool Args::has(const std::string &name) const
{
    return values_.count(name) != 0;
}

std::string Args::text(const std::string &name, const std::string &fallback) const
{
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

int32_t Args::integer(const std::string &name, int32_t fallback) const
{
    auto it = values_.find(name);
    if (it == values_.end())
        return fallback;
    int32_t value = 0;
    if (!parse_int32(it->second, &value))
        throw UsageError(context_ + ": option '--" + name + "' expects an integer, got '" +
                         it->second + "'");
    return value;
}

} // namespace camfx_cli
