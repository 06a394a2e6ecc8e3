// FileReader on POSIX systems: Linux, the BSDs and macOS. Every call here is in POSIX.1-2008, and
// each flag exists on macOS as well (O_CLOEXEC since 10.7).
#ifndef _FILE_OFFSET_BITS
// A 32-bit Linux build would otherwise get a 32-bit off_t, and files of 2 GiB or more (which the
// format allows) could not be sized or read to the end. 64-bit Linux, the BSDs and macOS always
// have a 64-bit off_t.
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <utility>

#include "video/file_reader.h"

namespace qmz {

static_assert(sizeof(off_t) >= sizeof(std::int64_t), "offsets past 4 GiB need a 64-bit off_t");

namespace {

std::string systemReason(int error) {
    return std::strerror(error);
}

// Why a file of this type cannot be played, or an empty string for a regular file.
std::string refusalFor(mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return "it is a directory, not a regular file";
    }
    if (S_ISFIFO(mode)) {
        return "it is a FIFO (named pipe), not a regular file";
    }
    if (S_ISCHR(mode)) {
        return "it is a character device, not a regular file";
    }
    if (S_ISBLK(mode)) {
        return "it is a block device, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    return "it is not a regular file";
}

}  // namespace

FileOpenResult FileReader::open(const std::filesystem::path& path) {
    // O_NONBLOCK keeps a FIFO without a writer (or a device) from stalling the caller here; it is
    // cleared again below once we know we hold a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {std::nullopt, systemReason(errno)};
    }
    FileReader reader(fd);

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return {std::nullopt, systemReason(errno)};
    }
    if (std::string refusal = refusalFor(info.st_mode); !refusal.empty()) {
        return {std::nullopt, std::move(refusal)};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return {std::nullopt, systemReason(errno)};
    }
    return {std::move(reader), {}};
}

void FileReader::close() noexcept {
    if (handle_ != kNoHandle) {
        ::close(static_cast<int>(handle_));
        handle_ = kNoHandle;
    }
}

std::uint64_t FileReader::size() const {
    struct stat info {};
    if (handle_ == kNoHandle || ::fstat(static_cast<int>(handle_), &info) != 0 ||
        info.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::int64_t FileReader::read(std::span<std::uint8_t> out) {
    if (handle_ == kNoHandle) {
        return -1;
    }
    const int fd = static_cast<int>(handle_);
    // A regular file hands back less than asked only at its end or when a signal interrupts, so
    // keep reading until the record is whole or the file ends. macOS refuses a single read of more
    // than INT_MAX bytes outright (Linux quietly shortens it), so larger requests go in pieces.
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t ask = std::min<std::size_t>(out.size() - done, INT_MAX);
        const ssize_t n = ::read(fd, out.data() + done, ask);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool FileReader::seek(std::uint64_t offset) {
    if (handle_ == kNoHandle ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

}  // namespace qmz
