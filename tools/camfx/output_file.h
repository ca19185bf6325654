// Output that appears whole or not at all.
//
// A file is written under a temporary name beside its final name and renamed
// into place by commit(); if the object goes away uncommitted (an error was
// thrown half way), the temporary file is removed and any earlier file of
// the final name is left as it was. The path "-" is standard output, which
// is written directly.
#ifndef CAMFX_CLI_OUTPUT_FILE_H
#define CAMFX_CLI_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace camfx_cli {

class OutputFile {
public:
    explicit OutputFile(const std::string &path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    FILE *stream() { return stream_; }
    const std::string &path() const { return path_; }
    // Throws CliError naming the file when the write fails (disk full, pipe
    // closed).
    void write(const void *data, size_t bytes);
    // Flushes, closes and renames into place; throws CliError on failure.
    void commit();

private:
    std::string path_;
    std::string temp_path_;
    FILE *stream_ = nullptr;
    bool to_stdout_ = false;
    bool committed_ = false;
};

// Throws CliError unless the directory exists or could be created.
void ensure_directory(const std::string &path);

} // namespace camfx_cli

#endif
