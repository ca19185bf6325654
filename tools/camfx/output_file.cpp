/*
 * Writes each output to a hidden temporary file and renames it over the final name on commit,
 * while a fixed table of temporary names lets a signal handler remove what is unfinished. The
 * constructor creates the file and enters its name in the table; commit or the destructor takes it
 * out again. Standard output bypasses both the file and the table. The remaining functions check
 * paths before writing starts, and the handlers have to be installed before the first output is
 * opened.
 */
#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli_error.h"

namespace camfx_cli {

namespace {

// Reads errno, so it has to be called straight after the failure, before another library call can
// change it.
std::string system_error_text()
{
    return std::strerror(errno);
}

// The temporary files being written, for the signal handler: fixed
// storage, filled before a slot is marked in use, so that the handler only
// reads finished names and calls nothing but unlink.
constexpr int MAX_OPEN_OUTPUTS = 8;
constexpr size_t MAX_TEMP_PATH = 4096;
char temp_names[MAX_OPEN_OUTPUTS][MAX_TEMP_PATH];
std::atomic<bool> temp_in_use[MAX_OPEN_OUTPUTS];

// Returns the slot, or -1 when the name does not fit or all slots are taken. The output still
// works then and its destructor still removes the file; only the signal handler does not know of
// it.
int remember_temp(const std::string &path)
{
    if (path.size() >= MAX_TEMP_PATH)
        return -1;
    for (int i = 0; i < MAX_OPEN_OUTPUTS; ++i) {
        if (temp_in_use[i].load())
            continue;
        std::memcpy(temp_names[i], path.c_str(), path.size() + 1);
        // Set after the copy, so a handler running in between skips the slot and does not read
        // half a name.
        temp_in_use[i].store(true);
        return i;
    }
    return -1;
}

void forget_temp(int slot)
{
    if (slot >= 0)
        temp_in_use[slot].store(false);
}

void remove_temps_and_die(int signal_number)
{
    for (int i = 0; i < MAX_OPEN_OUTPUTS; ++i)
        if (temp_in_use[i].load())
            unlink(temp_names[i]);
    // Restoring the default action and raising the signal again makes the parent process see a
    // death by that signal, not an ordinary exit.
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The mask can only be read by setting it, hence the second call that puts it back. A umask of 022
// gives 0644.
mode_t creation_mode()
{
    // What fopen would have created: 0666 less the umask.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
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
    struct stat info;
    // Found here, before any work is done; otherwise a directory would only show up when the
    // rename in commit fails.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw CliError(path + ": cannot write: is a directory");
    // Beside the final name, so that the rename stays within one file system.
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For "out/a.y4m" this is "out/.a.y4m.tmp-XXXXXX". mkstemp overwrites the X's in place, which
    // is why the pattern is copied to a writable, terminated buffer.
    std::string pattern = dir + "." + base + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        throw CliError(path + ": cannot write: " + system_error_text());
    temp_path_ = name.data();
    slot_ = remember_temp(temp_path_);
    // mkstemp creates the file readable by its owner only, so the usual mode is set here. The
    // destructor does not run when a constructor throws, so this branch cleans up itself, saving
    // the error text before close and unlink can change errno.
    if (fchmod(fd, creation_mode()) != 0 || !(stream_ = fdopen(fd, "wb"))) {
        std::string why = system_error_text();
        close(fd);
        unlink(temp_path_.c_str());
        forget_temp(slot_);
        throw CliError(path + ": cannot write: " + why);
    }
}

// Covers both an output that was never committed and a commit that failed; in the latter case the
// stream is already null and only the temporary file is left to remove.
OutputFile::~OutputFile()
{
    if (to_stdout_ || committed_)
        return;
    if (stream_)
        std::fclose(stream_);
    unlink(temp_path_.c_str());
    forget_temp(slot_);
}

void OutputFile::write(const void *data, size_t bytes)
{
    if (bytes != 0 && std::fwrite(data, 1, bytes, stream_) != bytes)
        throw CliError((to_stdout_ ? std::string("standard output") : path_) +
                       ": write failed: " + system_error_text());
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
    // Cleared before anything can throw, so that the destructor does not close the same stream
    // twice.
    stream_ = nullptr;
    // Writes are buffered, so a full disk may only show up now; ferror also catches a failure from
    // an earlier write.
    if (std::fflush(stream) != 0 || std::ferror(stream)) {
        std::string why = system_error_text();
        std::fclose(stream);
        throw CliError(path_ + ": write failed: " + why);
    }
    if (std::fclose(stream) != 0)
        throw CliError(path_ + ": write failed: " + system_error_text());
    if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
        throw CliError(path_ + ": cannot write: " + system_error_text());
    // Released after the rename: a signal in between unlinks a name that is already gone, whereas
    // the other order could leave the temporary file behind.
    forget_temp(slot_);
    committed_ = true;
}

// Creates the last component only; a missing parent makes mkdir fail and throws.
void ensure_directory(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            throw CliError(path + ": exists and is not a directory");
        return;
    }
    if (mkdir(path.c_str(), 0777) != 0)
        throw CliError(path + ": cannot create directory: " + system_error_text());
}

// Compares device and inode numbers, so links and different spellings of a path are recognised,
// and so is a redirected standard stream. Must run before the output is committed, since the
// rename gives the output name a new inode.
void refuse_same_file(const std::string &input, const std::string &output)
{
    struct stat in, out;
    const bool in_ok = input == "-" ? fstat(STDIN_FILENO, &in) == 0 : stat(input.c_str(), &in) == 0;
    const bool out_ok = output == "-" ? fstat(STDOUT_FILENO, &out) == 0 : stat(output.c_str(), &out) == 0;
    if (!in_ok || !out_ok || in.st_dev != out.st_dev || in.st_ino != out.st_ino)
        return;
    // Two ends of one pipe or terminal are not one file to overwrite.
    if (!S_ISREG(in.st_mode))
        return;
    throw CliError(output + ": is the input " + (input == "-" ? "(standard input)" : input) +
                   ": refusing to overwrite it; name another output");
}

void install_cleanup_on_signals()
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        // With the flags left at zero the signal stays blocked while its handler runs, so the one
        // raised there takes effect when the handler returns.
        action.sa_handler = remove_temps_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

} // namespace camfx_cli
