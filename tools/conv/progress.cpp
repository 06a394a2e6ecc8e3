#include "tools/conv/progress.h"

#include <cinttypes>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace qmz::conv {

namespace {

// Often enough to look alive, rarely enough to cost nothing.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr std::int64_t kSecondsPerMinute = 60;
// Erase to the end of the line, so a shorter line leaves nothing of a longer one behind.
constexpr const char* kClearToEnd = "\x1b[K";
// Room for one number and its words.
constexpr std::size_t kPartSize = 64;

}  // namespace

bool standardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

ProgressLine::ProgressLine(std::FILE* out, bool enabled)
    : out_(out), enabled_(enabled), start_(Clock::now()), lastDrawn_(start_) {}

int ProgressLine::columns() const {
#ifdef _WIN32
    return 0;
#else
    winsize size{};
    if (ioctl(fileno(out_), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
#endif
}

void ProgressLine::update(std::int64_t done, std::int64_t total, std::string_view prefix) {
    const Clock::time_point now = Clock::now();
    if (!enabled_ || (now - lastDrawn_ < kRedrawInterval && done != total)) {
        return;
    }
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double speed = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string line(prefix);
    char part[kPartSize];
    std::snprintf(part, sizeof part, "%" PRId64, done);
    line += part;
    if (total > 0) {
        std::snprintf(part, sizeof part, "/%" PRId64, total);
        line += part;
    }
    std::snprintf(part, sizeof part, " frames, %.0f fps", speed);
    line += part;
    if (total > done && speed > 0) {
        const auto left = static_cast<std::int64_t>(static_cast<double>(total - done) / speed);
        std::snprintf(part, sizeof part, ", %" PRId64 ":%02" PRId64 " left",
                      left / kSecondsPerMinute, left % kSecondsPerMinute);
        line += part;
    }
    // The last column stays free: a terminal that is written to there may wrap at once. The line
    // is ASCII, so bytes are columns. Asked every time, as the window may change size.
    if (const int width = columns(); width > 0 && line.size() >= static_cast<std::size_t>(width)) {
        line.resize(static_cast<std::size_t>(width - 1));
    }
    std::fprintf(out_, "\r%s%s", line.c_str(), kClearToEnd);
    std::fflush(out_);
    shown_ = true;
}

void ProgressLine::finish() {
    if (shown_) {
        std::fprintf(out_, "\r%s", kClearToEnd);
        std::fflush(out_);
        shown_ = false;
    }
}

}  // namespace qmz::conv
