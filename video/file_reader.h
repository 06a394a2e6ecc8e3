// A read-only handle on a regular file, opened so that other programs may go on reading and
// writing it. Opening never blocks: anything that is not a regular file (a FIFO, a device, a
// socket, a directory) is refused at once.
#pragma once

#include <optional>
#include <string>

#include "video/byte_source.h"

namespace qmz {

struct FileOpenResult;

class FileReader final : public ByteSource {
public:
    // On failure the result holds no file and a reason a person can read.
    [[nodiscard]] static FileOpenResult open(const std::string& path);

    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    ~FileReader() override;

    [[nodiscard]] std::uint64_t size() const override;
    [[nodiscard]] std::int64_t read(std::span<std::uint8_t> out) override;
    bool seek(std::uint64_t offset) override;

    // Closes the handle now rather than at destruction; later reads fail.
    void close();
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

private:
    explicit FileReader(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct FileOpenResult {
    std::optional<FileReader> file;
    std::string error;  // empty when file holds a value
};

}  // namespace qmz
