// FileReader on Windows, on the Win32 API alone so it builds with MSVC and MinGW-w64 alike.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX  // windows.h's min and max macros would break std::min below
#endif
#include <windows.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "video/file_reader.h"

namespace qmz {

namespace {

HANDLE nativeHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

struct LocalFreeDeleter {
    void operator()(char* text) const { ::LocalFree(text); }
};

// The system's own words for `error`, as strerror gives them on POSIX: in the ANSI code page, which
// is what the window's QString::fromLocal8Bit decodes, and without the trailing full stop and line
// break, so the reason reads the same after "Cannot open ...:" on every system.
std::string systemReason(DWORD error) {
    char* buffer = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                             FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                         nullptr, error, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    const std::unique_ptr<char, LocalFreeDeleter> owned(buffer);
    std::string reason = length != 0 && buffer != nullptr ? std::string(buffer, length) : "";
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\r' ||
                               reason.back() == '\n' || reason.back() == '.')) {
        reason.pop_back();
    }
    if (reason.empty()) {
        reason = "system error " + std::to_string(error);
    }
    return reason;
}

// A disk or volume opened as a whole (\\.\C:, \\.\PhysicalDrive0) is FILE_TYPE_DISK like a file,
// but, unlike any file or folder on it, has no name within a volume. Only the name's emptiness
// matters, so the buffer is too small for any real name, which then reports ERROR_MORE_DATA.
// When the query is not answered at all the handle is given the benefit of the doubt: refusing a
// real file on an unusual file system would be worse.
bool isWholeDiskOrVolume(HANDLE handle) {
    FILE_NAME_INFO info{};
    return ::GetFileInformationByHandleEx(handle, FileNameInfo, &info, sizeof info) &&
           info.FileNameLength == 0;
}

// Why an open handle cannot be played, or an empty string for a regular file. The reasons are
// worded as on POSIX.
std::string refusalFor(HANDLE handle) {
    switch (::GetFileType(handle)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_CHAR:  // NUL, CON, COM1, ...
            return "it is a character device, not a regular file";
        case FILE_TYPE_PIPE:
            return "it is a named pipe, not a regular file";
        default:
            if (const DWORD error = ::GetLastError(); error != NO_ERROR) {
                return systemReason(error);
            }
            return "it is not a regular file";
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return systemReason(::GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "it is a directory, not a regular file";
    }
    if (isWholeDiskOrVolume(handle)) {
        return "it is a block device, not a regular file";
    }
    return {};
}

}  // namespace

FileOpenResult FileReader::open(const std::filesystem::path& path) {
    // Sharing read and write lets other programs go on reading and writing the file while it
    // plays (a file still being written plays on as it grows). Delete is not shared, so the file
    // that plays can be neither renamed nor deleted under it.
    //
    // FILE_FLAG_BACKUP_SEMANTICS is the only way CreateFileW opens a folder at all; without it a
    // folder fails with "Access is denied", which would send the user off to look at permissions.
    // With it we hold a handle and can say what is wrong, as on POSIX. It grants nothing extra
    // unless the process has already enabled the backup privilege, which this one never does.
    //
    // A path may name a pipe (\\.\pipe\...) whose server is waiting for a client. Opening one
    // never waits (a busy pipe fails at once), but it does connect, and by default would let the
    // server act with this user's rights; SECURITY_ANONYMOUS withholds them. It means nothing for
    // files and devices.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS |
                                            SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS,
                                        nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {std::nullopt, systemReason(::GetLastError())};
    }
    FileReader reader(reinterpret_cast<Handle>(handle));
    if (std::string refusal = refusalFor(handle); !refusal.empty()) {
        return {std::nullopt, std::move(refusal)};
    }
    return {std::move(reader), {}};
}

void FileReader::close() noexcept {
    if (handle_ != kNoHandle) {
        ::CloseHandle(nativeHandle(handle_));
        handle_ = kNoHandle;
    }
}

std::uint64_t FileReader::size() const {
    LARGE_INTEGER size{};
    if (handle_ == kNoHandle || !::GetFileSizeEx(nativeHandle(handle_), &size) ||
        size.QuadPart < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::int64_t FileReader::read(std::span<std::uint8_t> out) {
    if (handle_ == kNoHandle) {
        return -1;
    }
    // ReadFile counts in 32 bits, so larger requests go in pieces. A synchronous read of a file
    // comes back short only at the end, where it reports success with nothing read.
    constexpr std::size_t kLargestRead = std::size_t{1} << 30;
    std::size_t done = 0;
    while (done < out.size()) {
        const auto ask = static_cast<DWORD>(std::min(out.size() - done, kLargestRead));
        DWORD got = 0;
        if (!::ReadFile(nativeHandle(handle_), out.data() + done, ask, &got, nullptr)) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

bool FileReader::seek(std::uint64_t offset) {
    if (handle_ == kNoHandle ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
        return false;
    }
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(nativeHandle(handle_), position, nullptr, FILE_BEGIN) != 0;
}

}  // namespace qmz
