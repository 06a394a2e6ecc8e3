#include "conv/progress.h"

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

std::string fitToWidth(const std::vector<std::string>& parts, int width) {
    constexpr std::string_view kSeparator = ", ";
    const auto room = static_cast<std::size_t>(width > 0 ? width - 1 : 0);
    std::string line;
    for (const std::string& part : parts) {
        const std::size_t grown =
            line.size() + (line.empty() ? 0 : kSeparator.size()) + part.size();
        if (width > 0 && grown > room) {
            break;
        }
        line += line.empty() ? "" : kSeparator;
        line += part;
    }
    if (!line.empty() || parts.empty()) {
        return line;
    }
    // Not even the first part fits: as many of its words as do.
    const std::string& first = parts.front();
    const std::size_t space = first.rfind(' ', room);
    return space == std::string::npos ? std::string() : first.substr(0, space);
}

void ProgressLine::update(std::int64_t done, std::int64_t total, std::string_view prefix) {
    const Clock::time_point now = Clock::now();
    if (!enabled_ || (now - lastDrawn_ < kRedrawInterval && done != total)) {
        return;
    }
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double speed = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    // The parts in the order they are given up on a narrow terminal, the last first.
    std::vector<std::string> parts;
    if (!prefix.empty()) {
        parts.emplace_back(prefix);
    }
    char part[kPartSize];
    if (total > 0) {
        std::snprintf(part, sizeof part, "%" PRId64 "/%" PRId64 " frames", done, total);
    } else {
        std::snprintf(part, sizeof part, "%" PRId64 " frames", done);
    }
    parts.emplace_back(part);
    std::snprintf(part, sizeof part, "%.0f fps", speed);
    parts.emplace_back(part);
    if (total > done && speed > 0) {
        const auto left = static_cast<std::int64_t>(static_cast<double>(total - done) / speed);
        std::snprintf(part, sizeof part, "%" PRId64 ":%02" PRId64 " left", left / kSecondsPerMinute,
                      left % kSecondsPerMinute);
        parts.emplace_back(part);
    }
    // Asked every time, as the window may change size.
    const std::string line = fitToWidth(parts, columns());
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
