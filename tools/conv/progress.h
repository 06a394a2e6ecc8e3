// The progress line a long conversion shows on a terminal: frames done of the total, speed and
// time left, redrawn in place a few times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace qmz::conv {

// True when standard error is a terminal, the only place a redrawn line makes sense.
[[nodiscard]] bool standardErrorIsTerminal();

class ProgressLine {
public:
    // A disabled line prints nothing at all.
    ProgressLine(std::FILE* out, bool enabled);

    void update(std::int64_t done, std::int64_t total);
    // Clears the line, so what follows starts on a clean one.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* out_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};

}  // namespace qmz::conv
