// The progress line a long conversion shows on a terminal: frames done of the total, speed and
// time left, redrawn in place a few times a second and cut to the terminal's width, since a line
// that wraps can no longer be redrawn in place and every update would stack as a new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace qmz::conv {

// True when standard error is a terminal, the only place a redrawn line makes sense.
[[nodiscard]] bool standardErrorIsTerminal();

class ProgressLine {
public:
    // A disabled line prints nothing at all.
    ProgressLine(std::FILE* out, bool enabled);

    // `done` frames of `total` (0 when unknown), after `prefix` (what a batch has done, say).
    void update(std::int64_t done, std::int64_t total, std::string_view prefix = {});
    // Clears the line, so what follows starts on a clean one.
    void finish();

private:
    // The terminal's width in columns, or 0 when it is not known.
    [[nodiscard]] int columns() const;

    using Clock = std::chrono::steady_clock;
    std::FILE* out_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};

}  // namespace qmz::conv
