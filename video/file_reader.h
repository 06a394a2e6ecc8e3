// A read-only handle on a regular file, opened so that other programs may go on reading and
// writing it. Opening never blocks: anything that is not a regular file (a FIFO or named pipe, a
// device, a socket, a directory) is refused at once.
//
// This header is the same on every system. The system calls behind it live in one file per
// family: file_reader_posix.cpp (Linux, the BSDs, macOS) and file_reader_windows.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "video/byte_source.h"

namespace qmz {

struct FileOpenResult;

class FileReader final : public ByteSource {
public:
    // On failure the result holds no file and a reason a person can read, in the system's local
    // 8-bit encoding (what QString::fromLocal8Bit expects). A path object keeps every character
    // of a Windows file name, which a narrow string in the ANSI code page cannot.
    [[nodiscard]] static FileOpenResult open(const std::filesystem::path& path);

    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    FileReader(FileReader&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
    FileReader& operator=(FileReader&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, kNoHandle);
        }
        return *this;
    }
    ~FileReader() override { close(); }

    [[nodiscard]] std::uint64_t size() const override;
    [[nodiscard]] std::int64_t read(std::span<std::uint8_t> out) override;
    bool seek(std::uint64_t offset) override;

    // Closes the handle now rather than at destruction; later reads fail.
    void close() noexcept;
    [[nodiscard]] bool isOpen() const { return handle_ != kNoHandle; }

private:
    // A POSIX descriptor or a Windows HANDLE, both of which fit here. -1 is never a valid
    // descriptor and is INVALID_HANDLE_VALUE on Windows, so it marks "none" on both.
    using Handle = std::intptr_t;
    static constexpr Handle kNoHandle = -1;

    explicit FileReader(Handle handle) : handle_(handle) {}
    Handle handle_ = kNoHandle;
};

struct FileOpenResult {
    std::optional<FileReader> file;
    std::string error;  // empty when file holds a value
};

}  // namespace qmz
