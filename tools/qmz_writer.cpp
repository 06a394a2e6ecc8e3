/*
 * Builds a QMZ file in a hidden temporary folder beside its target and renames it into place at
 * the end, so an unfinished file never appears under the target's name. The calls go begin, then
 * records or raw bytes, then commit. The first failure closes the file, after which further writes
 * and commit report a bad descriptor. Whatever is left in the temporary folder goes when its owner
 * is destroyed.
 */
#include "tools/qmz_writer.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include "tools/splitmix.h"

namespace qmz {

namespace {

// Enough tries that a clash of names, each already unlikely, cannot stop a run.
constexpr int kFolderAttempts = 100;

// The C library reports through errno; some failures (a short fwrite) may not set it.
std::error_code lastCError(std::errc fallback) {
    // Callers set errno to 0 before the C call, or a value left by an earlier failure would be
    // reported here.
    return errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(fallback);
}

}  // namespace

void putPaletteEntry(std::span<std::uint8_t> record, int entry, std::uint16_t colour) {
    // Low byte first: entry 3 with colour 0x7C1F puts 0x1F in byte 6 and 0x7C in byte 7. The
    // record must already be large enough, as nothing is checked.
    record[static_cast<std::size_t>(2 * entry)] = static_cast<std::uint8_t>(colour & 0xFF);
    record[static_cast<std::size_t>(2 * entry + 1)] = static_cast<std::uint8_t>(colour >> 8);
}

TemporaryFolder::~TemporaryFolder() {
    // An empty path means create never made a folder, so there is nothing to remove. Errors go
    // into a discarded code because a destructor has no caller to report to.
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::error_code TemporaryFolder::create(const std::filesystem::path& target,
                                        std::string_view program) {
    // Shared by all instances and atomic, so threads draw different values. It also changes on
    // each attempt, giving a new name even when the clock has not moved.
    static std::atomic<std::uint64_t> counter{0};
    for (int attempt = 0; attempt < kFolderAttempts && folder_.empty(); ++attempt) {
        const auto clock =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const std::uint64_t salt =
            SplitMix64::mix(clock ^ (++counter << 48) ^ reinterpret_cast<std::uintptr_t>(this));
        // Sixteen hex digits and the terminating null.
        std::array<char, 17> suffix{};
        std::snprintf(suffix.data(), suffix.size(), "%016llx",
                      static_cast<unsigned long long>(salt));
        // Placed in the target's own folder so the final rename stays within one file system,
        // where no copying is needed.
        const std::filesystem::path folder =
            target.parent_path() /
            ("." + std::string(program) + "-" + std::string(suffix.data()) + ".tmp");
        std::error_code error;
        // Returns true only when it made the folder. One that already existed is never adopted,
        // which matters because the destructor deletes the adopted folder with all its contents.
        if (std::filesystem::create_directory(folder, error)) {
            folder_ = folder;
        } else if (error && error != std::errc::file_exists) {
            return error;
        }
        // Otherwise the name was taken, by a folder or by something else: try another.
    }
    if (folder_.empty()) {
        return std::make_error_code(std::errc::file_exists);
    }
    return {};
}

std::error_code TemporaryFolder::moveOut(const std::filesystem::path& name,
                                         const std::filesystem::path& target) const {
    std::error_code error;
    // Replaces an existing file at the target. The emptied folder stays until the destructor runs.
    std::filesystem::rename(folder_ / name, target, error);
    return error;
}

std::string writeFailure(const std::filesystem::path& target, const std::error_code& error) {
    return "cannot write '" + target.string() + "': " + (error ? error.message() : "unknown error");
}

QmzFileWriter::QmzFileWriter(std::filesystem::path target, std::string_view program)
    : target_(std::move(target)), program_(program) {}

QmzFileWriter::~QmzFileWriter() {
    // This runs before the members are destroyed, so the file is closed by the time its folder is
    // removed; Windows refuses to delete an open file.
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::string QmzFileWriter::fail(const std::error_code& error) {
    if (file_ != nullptr) {
        std::fclose(file_);
        // Cleared so the destructor does not close it a second time and later calls to write are
        // turned away.
        file_ = nullptr;
    }
    return writeFailure(target_, error);
}

std::error_code QmzFileWriter::write(std::span<const std::uint8_t> bytes) {
    if (file_ == nullptr) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (bytes.empty()) {
        return {};  // an empty span may have no storage at all, which fwrite must not see
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        return lastCError(std::errc::io_error);
    }
    return {};
}

std::string QmzFileWriter::begin(const FileHeader& header) {
    if (target_.empty()) {
        return "cannot write a file with an empty name";
    }
    if (const std::error_code error = folder_.create(target_, program_); error) {
        return fail(error);
    }
    name_ = "data.qmz";
    errno = 0;
    file_ = std::fopen((folder_.path() / name_).string().c_str(), "wb");
    if (file_ == nullptr) {
        return fail(lastCError(std::errc::io_error));
    }
    if (const std::error_code error = write(encodeHeader(header)); error) {
        return fail(error);
    }
    // The extra blocks follow the header directly and are filled with zeros, so the first record
    // starts after them.
    const std::array<std::uint8_t, kBlockSize> zeros{};
    for (int block = 0; block < header.extraBlocks; ++block) {
        if (const std::error_code error = write(zeros); error) {
            return fail(error);
        }
    }
    frameSize_ = frameSizeOf(header.frameHeight);
    return {};
}

std::string QmzFileWriter::writeRecord(std::span<const std::uint8_t> record) {
    // A record of the wrong size would shift every later one, so it ends the whole run, not just
    // this call.
    if (record.size() != static_cast<std::size_t>(frameSize_)) {
        return fail(std::make_error_code(std::errc::invalid_argument));
    }
    if (const std::error_code error = write(record); error) {
        return fail(error);
    }
    ++records_;
    return {};
}

// For data that is not a frame record: the size is free and records_ does not change.
std::string QmzFileWriter::writeBytes(std::span<const std::uint8_t> bytes) {
    if (const std::error_code error = write(bytes); error) {
        return fail(error);
    }
    return {};
}

std::string QmzFileWriter::commit() {
    if (file_ == nullptr) {
        return fail(std::make_error_code(std::errc::bad_file_descriptor));
    }
    errno = 0;
    // Buffered bytes may reach the disk only now, so a full disk can first show here. The pointer
    // is cleared before the result is checked, since it is invalid after fclose even on failure
    // and fail would otherwise close it again.
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) {
        return fail(lastCError(std::errc::io_error));
    }
    // Only a fully written and closed file gets this far; if the rename fails, whatever stood at
    // the target is left as it was.
    if (const std::error_code error = folder_.moveOut(name_, target_); error) {
        return fail(error);
    }
    return {};
}

}  // namespace qmz
