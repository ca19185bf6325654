/*
 * Writes output to a hidden temporary file named after the target and the process, and gives it
 * the final name once everything has reached it. The constructor opens the stream, write()
 * appends, and commit() must come last, because the destructor deletes whatever was not committed.
 * Standard output takes the same calls but has no temporary file, so bytes already sent cannot be
 * withdrawn.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_error.h"

namespace camfx_cli {

namespace {

std::string system_error_text()
{
    return std::strerror(errno);
}

} // namespace

OutputFile::OutputFile(const std::string &path) : path_(path)
{
    if (path == "-") {
        // A video on a terminal is only noise and can upset it.
        if (isatty(STDOUT_FILENO))
            throw CliError("standard output is a terminal: redirect it or name an output file");
        to_stdout_ = true;
        stream_ = stdout;
        return;
    }
    // Beside the final name, so that the rename stays within one file system.
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For path out/a.png and process 42 this gives out/.a.png.tmp-42; dir keeps its slash and is
    // empty for a bare name.
    temp_path_ = dir + "." + base + ".tmp-" + std::to_string((long)getpid());
    stream_ = std::fopen(temp_path_.c_str(), "wb");
    if (!stream_)
        throw CliError(path + ": cannot write: " + system_error_text());
}

OutputFile::~OutputFile()
{
    if (to_stdout_ || committed_)
        return;
    if (stream_)
        std::fclose(stream_);
    std::remove(temp_path_.c_str());
}

void OutputFile::write(const void *data, size_t bytes)
{
    // Nothing to write is skipped, so an empty vector's possibly null data() never reaches fwrite.
    if (bytes != 0 && std::fwrite(data, 1, bytes, stream_) != bytes)
        throw CliError(path_ + ": write failed: " + system_error_text());
}

void OutputFile::commit()
{
    if (to_stdout_) {
        if (std::fflush(stdout) != 0)
            throw CliError("standard output: write failed: " + system_error_text());
        committed_ = true;
        return;
    }
    FILE *stream = stream_;
    // Cleared before anything can throw, so the destructor does not close the stream a second
    // time.
    stream_ = nullptr;
    if (std::fflush(stream) != 0 || std::ferror(stream)) {
        // Saved first, since fclose may change errno.
        std::string why = system_error_text();
        std::fclose(stream);
        throw CliError(path_ + ": write failed: " + why);
    }
    if (std::fclose(stream) != 0)
        throw CliError(path_ + ": write failed: " + system_error_text());
    if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
        throw CliError(path_ + ": cannot write: " + system_error_text());
    committed_ = true;
}

void ensure_directory(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            throw CliError(path + ": exists and is not a directory");
        return;
    }
    // Creates the last path component alone; its parent must already exist.
    if (mkdir(path.c_str(), 0777) != 0)
        throw CliError(path + ": cannot create directory: " + system_error_text());
}

} // namespace camfx_cli
