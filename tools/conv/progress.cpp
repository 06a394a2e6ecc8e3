#include "tools/conv/progress.h"

#include <cinttypes>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qmz::conv {

namespace {

// Often enough to look alive, rarely enough to cost nothing.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr std::int64_t kSecondsPerMinute = 60;
// Erase to the end of the line, so a shorter line leaves nothing of a longer one behind.
constexpr const char* kClearToEnd = "\x1b[K";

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

void ProgressLine::update(std::int64_t done, std::int64_t total) {
    const Clock::time_point now = Clock::now();
    if (!enabled_ || (now - lastDrawn_ < kRedrawInterval && done != total)) {
        return;
    }
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double speed = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::fprintf(out_, "\r%" PRId64, done);
    if (total > 0) {
        std::fprintf(out_, "/%" PRId64, total);
    }
    std::fprintf(out_, " frames, %.0f fps", speed);
    if (total > done && speed > 0) {
        const auto left = static_cast<std::int64_t>(static_cast<double>(total - done) / speed);
        std::fprintf(out_, ", %" PRId64 ":%02" PRId64 " left", left / kSecondsPerMinute,
                     left % kSecondsPerMinute);
    }
    std::fputs(kClearToEnd, out_);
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
