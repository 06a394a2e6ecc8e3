// Writes QMZ files safely: the one writer behind qmzmake and qmzconv.
//
// A file is built in a private temporary folder beside its target and renamed onto the target
// (which it replaces) only once complete and on the disk, so a failed or interrupted run never
// leaves a partial file behind and never harms a file already there (see
// output/temporary_folder.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "output/temporary_folder.h"
#include "video/video_file.h"

namespace qmz {

// Stores a 15-bit colour as palette entry `entry` of a record (or of a bare 512-byte palette),
// little-endian as the file holds it.
void putPaletteEntry(std::span<std::uint8_t> record, int entry, std::uint16_t colour);

// Writes one QMZ file record by record, so its size is never limited by memory. Every call
// returns an empty string on success, otherwise a message naming the target and the reason;
// after a failure the writer is spent and its temporary is removed when it goes. Once a stop
// signal has come (see StopSignals), every call fails with kInterrupted.
class QmzFileWriter {
public:
    // `program` names the temporary folder, so a stray one says who made it.
    QmzFileWriter(std::filesystem::path target, std::string_view program,
                  std::filesystem::path input = {});
    QmzFileWriter(const QmzFileWriter&) = delete;
    QmzFileWriter& operator=(const QmzFileWriter&) = delete;
    ~QmzFileWriter();

    // Checks the target (checkTarget, against `input` when the file is made from one), then
    // creates the temporary and writes the file header and `header.extraBlocks` zeroed blocks.
    [[nodiscard]] std::string begin(const FileHeader& header);
    // One whole frame record of exactly frameSizeOf(header.frameHeight) bytes.
    [[nodiscard]] std::string writeRecord(std::span<const std::uint8_t> record);
    // Anything else, such as a tail after the last record.
    [[nodiscard]] std::string writeBytes(std::span<const std::uint8_t> bytes);
    // Closes (where delayed write errors surface), flushes to the disk and renames onto the
    // target.
    [[nodiscard]] std::string commit();

private:
    std::error_code write(std::span<const std::uint8_t> bytes);
    std::string fail(const std::error_code& error);
    // Gives up because a stop signal came.
    std::string stopped();

    std::filesystem::path target_;
    std::string program_;
    std::filesystem::path input_;
    TemporaryFolder folder_;
    std::filesystem::path name_;
    std::FILE* file_ = nullptr;
    std::int32_t frameSize_ = 0;
};

}  // namespace qmz
