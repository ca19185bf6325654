#include "common/arg_parser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace camfx_tools {

namespace {

bool all_digits(const std::string &text, size_t from)
{
    if (from >= text.size())
        return false;
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

std::string shown(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

} // namespace

bool parse_int32(const std::string &text, int32_t *value)
{
    size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (!all_digits(text, start))
        return false;
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    *value = (int32_t)parsed;
    return true;
}

bool parse_uint64(const std::string &text, uint64_t *value)
{
    if (!all_digits(text, 0))
        return false;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0)
        return false;
    *value = (uint64_t)parsed;
    return true;
}

bool parse_double(const std::string &text, double *value)
{
    if (text.empty() || text[0] == ' ' || text[0] == '\t')
        return false;
    errno = 0;
    char *end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

Args::Args(const std::vector<std::string> &words, const std::vector<OptionSpec> &specs, const std::string &context)
    : context_(context)
{
    parse(words, specs);
}

Args::Args(int argc, char **argv, const std::vector<OptionSpec> &specs, const std::string &context) : context_(context)
{
    parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)), specs);
}

void Args::parse(const std::vector<std::string> &words, const std::vector<OptionSpec> &specs)
{
    bool options_done = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (options_done || word == "-" || word.size() < 2 || word[0] != '-') {
            positional_.push_back(word);
            continue;
        }
        if (word == "--") {
            options_done = true;
            continue;
        }
        const OptionSpec *option = nullptr;
        std::string value;
        bool inline_value = false;
        std::string shown_name;
        if (word[1] == '-') {
            std::string name = word.substr(2);
            size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                inline_value = true;
            }
            for (const OptionSpec &candidate : specs)
                if (candidate.name == name)
                    option = &candidate;
            shown_name = "--" + name;
        } else if (word.size() == 2) {
            for (const OptionSpec &candidate : specs)
                if (candidate.short_name == word[1])
                    option = &candidate;
            shown_name = word;
        } else {
            shown_name = word;
        }
        if (!option)
            throw ArgError(context_ + ": unknown option '" + shown_name + "'");
        if (option->takes_value) {
            if (!inline_value) {
                if (i + 1 >= words.size())
                    throw ArgError(context_ + ": option '" + shown_name + "' needs a value");
                value = words[++i];
            }
        } else if (inline_value) {
            throw ArgError(context_ + ": option '" + shown_name + "' takes no value");
        }
        std::vector<std::string> &kept = values_[option->name];
        if (!option->repeatable)
            kept.clear();
        kept.push_back(value);
        given_.push_back(option->name);
    }
}

const std::string *Args::last(const std::string &name) const
{
    auto it = values_.find(name);
    return it == values_.end() || it->second.empty() ? nullptr : &it->second.back();
}

void Args::bad_value(const std::string &name, const std::string &value, const std::string &expected) const
{
    throw ArgError(context_ + ": --" + name + " expects " + expected + ", got '" + value + "'");
}

bool Args::has(const std::string &name) const
{
    return last(name) != nullptr;
}

std::string Args::text(const std::string &name, const std::string &fallback) const
{
    const std::string *value = last(name);
    return value ? *value : fallback;
}

std::vector<std::string> Args::values(const std::string &name) const
{
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>() : it->second;
}

int32_t Args::integer(const std::string &name, int32_t fallback) const
{
    const std::string *text = last(name);
    if (!text)
        return fallback;
    int32_t value = 0;
    if (!parse_int32(*text, &value))
        bad_value(name, *text, "an integer");
    return value;
}

int32_t Args::integer_in(const std::string &name, int32_t fallback, int32_t lo, int32_t hi) const
{
    const std::string *text = last(name);
    if (!text)
        return fallback;
    int32_t value = 0;
    if (!parse_int32(*text, &value) || value < lo || value > hi)
        bad_value(name, *text, "an integer in " + std::to_string(lo) + ".." + std::to_string(hi));
    return value;
}

uint64_t Args::unsigned64(const std::string &name, uint64_t fallback) const
{
    const std::string *text = last(name);
    if (!text)
        return fallback;
    uint64_t value = 0;
    if (!parse_uint64(*text, &value))
        bad_value(name, *text, "a whole number of 0 or more");
    return value;
}

double Args::number(const std::string &name, double fallback) const
{
    const std::string *text = last(name);
    if (!text)
        return fallback;
    double value = 0;
    if (!parse_double(*text, &value))
        bad_value(name, *text, "a number");
    return value;
}

double Args::number_in(const std::string &name, double fallback, double lo, double hi) const
{
    const std::string *text = last(name);
    if (!text)
        return fallback;
    double value = 0;
    if (!parse_double(*text, &value) || value < lo || value > hi)
        bad_value(name, *text, "a number in " + shown(lo) + ".." + shown(hi));
    return value;
}

} // namespace camfx_tools
