/*
 * Counts finished frames and redraws a status line on standard error at limited intervals. On a
 * terminal the line is rewritten in place and erased by finish, which the destructor also calls;
 * in a forced log each update is a line of its own and stays.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace camfx_cli {

Progress::Progress(const std::string &label, int64_t total, bool forced)
    : label_(label), total_(total), terminal_(isatty(STDERR_FILENO) != 0), enabled_(forced || terminal_)
{
    start_ = last_draw_ = std::chrono::steady_clock::now();
}

Progress::~Progress()
{
    finish();
}

void Progress::frame_done()
{
    ++done_;
    if (!enabled_)
        return;
    auto now = std::chrono::steady_clock::now();
    // A few redraws a second are enough and keep the terminal cheap; a
    // log file gets a line a second.
    if (done_ != total_ && done_ != 1 && now - last_draw_ < std::chrono::milliseconds(terminal_ ? 200 : 1000))
        return;
    last_draw_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double fps = seconds > 0 ? (double)done_ / seconds : 0.0;
    if (total_ > 0) {
        // Assumes the average speed so far: 30 of 120 frames in 10 seconds is 3 fps, leaving 90 /
        // 3 = 30 seconds.
        double left = fps > 0 ? (double)(total_ - done_) / fps : 0.0;
        std::fprintf(stderr, "%s%s: frame %lld/%lld, %.1f fps, %.0f s left%s", terminal_ ? "\r" : "", label_.c_str(),
                     (long long)done_, (long long)total_, fps, left, terminal_ ? "   " : "\n");
    } else {
        std::fprintf(stderr, "%s%s: frame %lld, %.1f fps%s", terminal_ ? "\r" : "", label_.c_str(), (long long)done_,
                     fps, terminal_ ? "   " : "\n");
    }
    std::fflush(stderr);
    shown_ = true;
}

void Progress::finish()
{
    // Resetting shown_ makes a repeated call harmless.
    if (shown_ && terminal_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }
}

} // namespace camfx_cli
