/*
 * Builds a QMZ file in a folder of its own and moves it to the target only once it is complete.
 * begin must come first: it opens the file and writes the header, then writeRecord and writeBytes
 * append, and commit closes and moves it. Those four return an empty string on success and a
 * message otherwise. A failure or a stop request closes file_, and the null pointer makes later
 * non-empty writes and commit fail too.
 */
#include "video/qmz_writer.h"

#include <array>
#include <cerrno>
#include <utility>

#include "output/messages.h"
#include "output/stop_signals.h"
#include "output/target_check.h"

namespace qmz {

namespace {

// The C library reports through errno; some failures (a short fwrite) may not set it.
std::error_code lastCError(std::errc fallback) {
    // Callers zero errno before the C call, or a stale value from earlier would be reported here.
    return errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(fallback);
}

}  // namespace

void putPaletteEntry(std::span<std::uint8_t> record, int entry, std::uint16_t colour) {
    // Low byte first: entry 3 with colour 0x7C1F puts 0x1F in byte 6 and 0x7C in byte 7. The
    // record must hold at least 2 * entry + 2 bytes, as the span's indexing need not check.
    record[static_cast<std::size_t>(2 * entry)] = static_cast<std::uint8_t>(colour & 0xFF);
    record[static_cast<std::size_t>(2 * entry + 1)] = static_cast<std::uint8_t>(colour >> 8);
}

QmzFileWriter::QmzFileWriter(std::filesystem::path target, std::string_view program,
                             std::filesystem::path input)
    : target_(std::move(target)), program_(program), input_(std::move(input)) {}

QmzFileWriter::~QmzFileWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::string QmzFileWriter::fail(const std::error_code& error) {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    return writeFailure(target_, error);
}

// Calls fail only for its closing of the file; its message is dropped for the interruption one.
std::string QmzFileWriter::stopped() {
    (void)fail({});
    return fault(target_, kInterrupted);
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
    if (std::string refused = checkTarget(target_, input_); !refused.empty()) {
        return refused;
    }
    if (StopSignals::requested()) {
        return stopped();
    }
    // Written beside the file a link leads to, so the rename keeps the link.
    target_ = resolvedTarget(target_);
    if (const std::error_code error = folder_.create(target_, program_); error) {
        return fail(error);
    }
    name_ = "data.qmz";
    errno = 0;
    file_ = openNewFile(folder_.path() / name_);
    if (file_ == nullptr) {
        return fail(lastCError(std::errc::io_error));
    }
    if (const std::error_code error = write(encodeHeader(header)); error) {
        return fail(error);
    }
    const std::array<std::uint8_t, kBlockSize> zeros{};
    for (int block = 0; block < header.extraBlocks; ++block) {
        if (const std::error_code error = write(zeros); error) {
            return fail(error);
        }
    }
    // Set only once the header and extra blocks are written; writeRecord holds every record to
    // this size.
    frameSize_ = frameSizeOf(header.frameHeight);
    return {};
}

std::string QmzFileWriter::writeRecord(std::span<const std::uint8_t> record) {
    if (StopSignals::requested()) {
        return stopped();
    }
    // A record of another length would shift all those after it, so it ends the writing.
    if (record.size() != static_cast<std::size_t>(frameSize_)) {
        return fail(std::make_error_code(std::errc::invalid_argument));
    }
    if (const std::error_code error = write(record); error) {
        return fail(error);
    }
    return {};
}

// Appends without the size check of writeRecord, so the caller answers for the layout.
std::string QmzFileWriter::writeBytes(std::span<const std::uint8_t> bytes) {
    if (StopSignals::requested()) {
        return stopped();
    }
    if (const std::error_code error = write(bytes); error) {
        return fail(error);
    }
    return {};
}

std::string QmzFileWriter::commit() {
    if (StopSignals::requested()) {
        return stopped();
    }
    if (file_ == nullptr) {
        return fail(std::make_error_code(std::errc::bad_file_descriptor));
    }
    // fclose flushes what is still buffered, so a full disk may show only here. The stream is gone
    // even when it fails, hence file_ is cleared before fail could close it again.
    errno = 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) {
        return fail(lastCError(std::errc::io_error));
    }
    if (const std::error_code error = folder_.moveOut(name_, target_); error) {
        return fail(error);
    }
    return {};
}

}  // namespace qmz
