// Progress of long work on standard error, when it is a terminal or when
// asked for:
// frames done (of the total when known), frames per second and time left,
// rewritten in place on one line.
#ifndef CAMFX_CLI_PROGRESS_H
#define CAMFX_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace camfx_cli {

class Progress {
public:
    // total is the number of frames expected, or 0 when unknown; forced
    // shows the line even when standard error is not a terminal.
    Progress(const std::string &label, int64_t total, bool forced = false);
    ~Progress();
    void frame_done();
    // Clears the line; called before anything else goes to standard error.
    void finish();

private:
    std::string label_;
    int64_t total_;
    int64_t done_ = 0;
    bool terminal_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

} // namespace camfx_cli

#endif
