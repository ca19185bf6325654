// Output that appears whole or not at all.
//
// A file is written under a temporary name beside its final name (created
// with mkstemp, so a name planted there beforehand, a symbolic link
// included, is never followed or reused) and renamed into place by
// commit(); if the object goes away uncommitted (an error was thrown half
// way), the temporary file is removed and any earlier file of the final
// name is left as it was. SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the
// temporary files still open before the program ends. The path "-" is
// standard output, which is written directly.
//
// An existing output is replaced; an output that is one of the inputs
// (the same file, by any name) is refused with refuse_same_file().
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
    int slot_ = -1; // in the list the signal handler cleans up
    bool to_stdout_ = false;
    bool committed_ = false;
};

// Throws CliError unless the directory exists or could be created.
void ensure_directory(const std::string &path);

// Throws CliError when output names the same file as input (both existing
// and one file, through any path, link or "-"); nothing when either does
// not exist.
void refuse_same_file(const std::string &input, const std::string &output);

// Installs the handlers that remove unfinished temporary outputs on
// SIGINT, SIGTERM, SIGHUP and SIGPIPE and then end the program as the
// signal would. Called once by main.
void install_cleanup_on_signals();

} // namespace camfx_cli

#endif
