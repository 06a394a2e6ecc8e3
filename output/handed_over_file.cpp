/*
 * Keeps one descriptor open from the constructor's checks to the end of the single write it
 * allows. A file that fails a check is closed at once, so callers ask isOpen first. Once writing
 * starts, the descriptor is closed whatever the outcome.
 */
#include "output/handed_over_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "output/messages.h"

namespace qmz {

namespace fs = std::filesystem;

HandedOverFile::HandedOverFile(fs::path output) : output_(std::move(output)) {
#ifndef _WIN32
    const int fd = open(output_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    // Checked through the descriptor, not the path, so a file swapped in at that name afterwards
    // is not the one written.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 && info.st_nlink == 1 &&
        info.st_uid == geteuid()) {
        fd_ = fd;
        return;
    }
    close(fd);
#endif
}

HandedOverFile::~HandedOverFile() {
#ifndef _WIN32
    if (fd_ >= 0) {
        close(fd_);
    }
#endif
}

std::string HandedOverFile::write(std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
    (void)bytes;
    return writeFailure(output_, std::make_error_code(std::errc::bad_file_descriptor));
#else
    if (fd_ < 0) {
        return writeFailure(output_, std::make_error_code(std::errc::bad_file_descriptor));
    }
    std::error_code error;
    std::size_t done = 0;
    while (done < bytes.size() && !error) {
        // One call may take only part: of 100 bytes, 60 now and 40 on the next turn.
        const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno != EINTR) {
            error = {errno, std::generic_category()};
        }
    }
    // Where delayed write errors surface.
    if (!error && fsync(fd_) != 0 && errno != EINVAL) {
        error = {errno, std::generic_category()};
    }
    const bool emptied = !error || ftruncate(fd_, 0) == 0;
    close(fd_);
    // Keeps the destructor from closing the number again, and makes a second write fail with
    // bad_file_descriptor.
    fd_ = -1;
    if (!error) {
        return {};
    }
    return writeFailure(output_, error) + (emptied ? "" : "; part of a picture is left in it");
#endif
}

}  // namespace qmz
