// The progress line a long conversion shows on a terminal: frames done of the total, speed and
// time left, redrawn in place a few times a second and kept within the terminal's width, since a
// line that wraps can no longer be redrawn in place and every update would stack as a new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qmz::conv {

// True when standard error is a terminal, the only place a redrawn line makes sense.
[[nodiscard]] bool standardErrorIsTerminal();

// `parts` joined by ", " in fewer than `width` columns (the last column stays free: a terminal
// written to there may wrap at once), ASCII assumed: the last parts are left out whole until the
// rest fit, and a first part too wide alone is cut between words; a 0 width is no limit.
[[nodiscard]] std::string fitToWidth(const std::vector<std::string>& parts, int width);

class ProgressLine {
public:
    // A disabled line prints nothing at all.
    ProgressLine(std::FILE* out, bool enabled);

    // `done` frames of `total` (0 when unknown), after `prefix` when there is one (what a batch
    // has done, say).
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
