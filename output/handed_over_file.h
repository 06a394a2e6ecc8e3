// A file another program made for us and handed over to be written in place, as a desktop's
// thumbnail service does: written only when it is certainly that file, so that writing into it
// can destroy nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace qmz {

class HandedOverFile {
public:
    // Opens `output` when it is such a file: empty, a regular file of ours with no other name.
    // Opened without following a link and without waiting (a FIFO put there since the check
    // would otherwise hang the run). Never open on Windows, whose services hand over no files.
    explicit HandedOverFile(std::filesystem::path output);
    HandedOverFile(const HandedOverFile&) = delete;
    HandedOverFile& operator=(const HandedOverFile&) = delete;
    ~HandedOverFile();

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

    // Writes `bytes` into the file, flushes it to the disk and closes it. When any of it fails (a
    // full disk, the file size limit), the file is emptied again, as it was handed over. Returns
    // an empty string, or the line naming the file and the reason.
    [[nodiscard]] std::string write(std::span<const std::uint8_t> bytes);

private:
    std::filesystem::path output_;
    int fd_ = -1;
};

}  // namespace qmz
