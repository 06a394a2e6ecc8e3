#include "video/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace qmz {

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

FileOpenResult FileReader::open(const std::string& path) {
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

FileReader::FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileReader::~FileReader() {
    close();
}

void FileReader::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::uint64_t FileReader::size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || info.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::int64_t FileReader::read(std::span<std::uint8_t> out) {
    if (fd_ < 0) {
        return -1;
    }
    // A regular file hands back less than asked only at its end or when a signal interrupts, so
    // keep reading until the record is whole or the file ends.
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd_, out.data() + done, out.size() - done);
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
    if (fd_ < 0 || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

}  // namespace qmz
