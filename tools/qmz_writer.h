// Writes QMZ files safely: the one writer behind qmzmake and qmzconv.
//
// A file is built in a private temporary folder beside its target and renamed onto the target
// (which it replaces) only once complete, so a failed or interrupted run never leaves a partial
// file behind and never harms a file already there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "video/video_file.h"

namespace qmz {

// Stores a 15-bit colour as palette entry `entry` of a record (or of a bare 512-byte palette),
// little-endian as the file holds it.
void putPaletteEntry(std::span<std::uint8_t> record, int entry, std::uint16_t colour);

// A folder of our own beside a target, removed with everything still in it when this object
// goes. Files made inside it are moved out with moveOut once they are complete.
//
// Two writers in one folder must never share a temporary. fopen's "x" (fail if the file exists)
// would see to that, and is C11, but the msvcrt.dll that MinGW-w64 programs use by default does not
// know it: there (under wine, at least) "wbx" quietly opens and empties an existing file. Making a
// folder, though, is atomic and fails when the name is taken on every system, so a folder we have
// just made is ours alone and nobody else can be writing a file inside it.
class TemporaryFolder {
public:
    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    // Makes ".<program>-<random>.tmp" in the folder that holds `target`, picking names afresh
    // until one is free.
    [[nodiscard]] std::error_code create(const std::filesystem::path& target,
                                         std::string_view program);

    [[nodiscard]] const std::filesystem::path& path() const { return folder_; }

    // Renames `name` (inside the folder) onto `target`, replacing any file there. std::rename
    // would replace on POSIX but refuses an existing target on Windows; std::filesystem::rename
    // replaces on both.
    [[nodiscard]] std::error_code moveOut(const std::filesystem::path& name,
                                          const std::filesystem::path& target) const;

private:
    std::filesystem::path folder_;
};

// The message every writer failure gives: the target and the system's reason.
[[nodiscard]] std::string writeFailure(const std::filesystem::path& target,
                                       const std::error_code& error);

// Writes one QMZ file record by record, so its size is never limited by memory. Every call
// returns an empty string on success, otherwise a message naming the target and the reason;
// after a failure the writer is spent and its temporary is removed when it goes.
class QmzFileWriter {
public:
    // `program` names the temporary folder, so a stray one says who made it.
    QmzFileWriter(std::filesystem::path target, std::string_view program);
    QmzFileWriter(const QmzFileWriter&) = delete;
    QmzFileWriter& operator=(const QmzFileWriter&) = delete;
    ~QmzFileWriter();

    // Creates the temporary and writes the file header and `header.extraBlocks` zeroed blocks.
    [[nodiscard]] std::string begin(const FileHeader& header);
    // One whole frame record of exactly frameSizeOf(header.frameHeight) bytes.
    [[nodiscard]] std::string writeRecord(std::span<const std::uint8_t> record);
    // Anything else, such as a tail after the last record.
    [[nodiscard]] std::string writeBytes(std::span<const std::uint8_t> bytes);
    // Closes (where delayed write errors surface) and renames onto the target.
    [[nodiscard]] std::string commit();

    [[nodiscard]] std::int64_t recordsWritten() const { return records_; }

private:
    std::error_code write(std::span<const std::uint8_t> bytes);
    std::string fail(const std::error_code& error);

    std::filesystem::path target_;
    std::string program_;
    TemporaryFolder folder_;
    std::filesystem::path name_;
    std::FILE* file_ = nullptr;
    std::int32_t frameSize_ = 0;
    std::int64_t records_ = 0;
};

}  // namespace qmz
