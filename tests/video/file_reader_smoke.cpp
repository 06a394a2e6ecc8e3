// A smoke test of FileReader in plain C++, without gtest or Qt, so that a build for another system
// can run it where neither is at hand (scripts/windows.sh runs the Windows build under
// wine). It checks a QMZ file that qmzmake wrote, then the refusals (on Windows, of a named pipe
// too).
//
// Usage: file_reader_smoke FILE.qmz FRAMES
// FRAMES is the frame count qmzmake was asked for, so a file that was meant to be overwritten and
// was not is caught. The file's folder must be writable: a copy under a non-ASCII name is made and
// removed there. Exit status 0 when every check passes, 1 otherwise.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "video/file_reader.h"
#include "video/video_file.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::cerr << "FAIL: " << what << "\n";
        ++failures;
    }
}

// The file as the C++ library reads it: an independent opinion on what FileReader must return.
Bytes slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes readAt(qmz::FileReader& file, std::uint64_t offset, std::size_t count, std::int64_t& got) {
    Bytes buffer(count);
    got = file.seek(offset) ? file.read(buffer) : -2;
    buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return buffer;
}

Bytes slice(const Bytes& bytes, std::uint64_t offset, std::size_t count) {
    const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
    const std::size_t last = std::min(bytes.size(), first + count);
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                 bytes.begin() + static_cast<std::ptrdiff_t>(last));
}

void checkQmzFile(const fs::path& path, std::int32_t frames) {
    const Bytes expected = slurp(path);
    qmz::FileOpenResult opened = qmz::FileReader::open(path);
    if (!opened.file) {
        check(false, "cannot open " + path.string() + ": " + opened.error);
        return;
    }
    qmz::FileReader& file = *opened.file;
    check(opened.error.empty(), "an opened file came with an error text");
    check(file.size() == expected.size(),
          "size() is " + std::to_string(file.size()) + ", not " + std::to_string(expected.size()));

    qmz::HeaderBytes header{};
    check(file.read(header) == static_cast<std::int64_t>(header.size()), "the header read short");
    const qmz::FrameGeometry g = qmz::computeGeometry(qmz::parseHeader(header), file.size());
    check(g.frameCount == frames, "the file holds " + std::to_string(g.frameCount) +
                                      " frames, not the " + std::to_string(frames) + " asked for");
    if (g.frameCount < 1) {
        return;
    }

    // The last record in full, then a read across the end that comes back short by exactly the
    // bytes that are not there, then nothing at the end and beyond it.
    const auto recordSize = static_cast<std::size_t>(g.frameSize);
    const auto last = static_cast<std::uint64_t>(qmz::frameOffset(g, g.frameCount - 1));
    std::int64_t got = 0;
    const Bytes record = readAt(file, last, recordSize, got);
    check(got == g.frameSize && record == slice(expected, last, recordSize),
          "the last record read back wrong");
    const std::uint64_t nearEnd = expected.size() - 100;
    const Bytes tail = readAt(file, nearEnd, 1000, got);
    check(got == 100 && tail == slice(expected, nearEnd, 1000),
          "a read across the end gave " + std::to_string(got) + " bytes, not the last 100");
    Bytes more(10);
    check(file.read(more) == 0, "a read at the end gave bytes");
    readAt(file, expected.size() + 5000, 10, got);
    check(got == 0, "a read past the end gave " + std::to_string(got));

    // Back to the start after all that, in one read of the whole file.
    const Bytes whole = readAt(file, 0, expected.size(), got);
    check(whole == expected, "the whole file read back wrong");

    file.close();
    check(!file.isOpen(), "a closed reader says it is open");
    check(file.read(more) == -1, "a closed reader still reads");
}

// A name no 8-bit code page holds in full: on Windows it reaches the file only as a wide path.
void checkNonAsciiName(const fs::path& original) {
    const fs::path copy = original.parent_path() / fs::path(u8"smoke ünïcødé — 映像.qmz");
    std::error_code error;
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing, error);
    if (error) {
        check(false, "cannot make the non-ASCII copy: " + error.message());
        return;
    }
    {
        qmz::FileOpenResult opened = qmz::FileReader::open(copy);
        check(opened.file.has_value(), "the non-ASCII name was refused: " + opened.error);
        if (opened.file) {
            Bytes bytes(static_cast<std::size_t>(opened.file->size()));
            check(opened.file->read(bytes) == static_cast<std::int64_t>(bytes.size()) &&
                      bytes == slurp(original),
                  "the non-ASCII copy read back wrong");
        }
    }
    fs::remove(copy, error);
}

void checkRefused(const fs::path& path, const std::string& reasonPart, const std::string& what) {
    const qmz::FileOpenResult opened = qmz::FileReader::open(path);
    check(!opened.file.has_value(), what + " was opened");
    check(!opened.error.empty(), what + " was refused without a reason");
    if (!reasonPart.empty()) {
        check(opened.error.find(reasonPart) != std::string::npos,
              what + " was refused with '" + opened.error + "', which lacks '" + reasonPart + "'");
    }
    std::cout << what << ": " << opened.error << "\n";
}

#ifdef _WIN32
// The server end of a named pipe, waiting for a client.
class PipeServer {
public:
    explicit PipeServer(const std::wstring& name)
        : handle_(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 4096, 4096, 0, nullptr)) {}
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    ~PipeServer() {
        if (listening()) {
            ::CloseHandle(handle_);
        }
    }
    [[nodiscard]] bool listening() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Opening a pipe whose server waits succeeds at once (it connects), so only the type check stands
// between it and a read that would wait on the server forever.
void checkNamedPipeRefused() {
    const std::wstring name =
        L"\\\\.\\pipe\\qmz_file_reader_smoke_" + std::to_wstring(::GetCurrentProcessId());
    const PipeServer server(name);
    if (!server.listening()) {
        check(false, "cannot make a named pipe to test with");
        return;
    }
    checkRefused(name, "named pipe", "a named pipe with a waiting server");
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: file_reader_smoke FILE.qmz FRAMES\n";
        return 2;
    }
    const fs::path file = fs::absolute(argv[1]);
    const std::int32_t frames = std::atoi(argv[2]);

    checkQmzFile(file, frames);
    checkNonAsciiName(file);
    checkRefused(file.parent_path(), "directory", "a folder");
    checkRefused(file.parent_path() / "no such file.qmz", "", "a missing file");
#ifdef _WIN32
    checkRefused("NUL", "character device", "the NUL device");
    checkNamedPipeRefused();
#else
    checkRefused("/dev/null", "character device", "/dev/null");
#endif

    if (failures != 0) {
        std::cerr << failures << " check(s) failed\n";
        return 1;
    }
    std::cout << "file_reader_smoke: every check passed\n";
    return 0;
}
