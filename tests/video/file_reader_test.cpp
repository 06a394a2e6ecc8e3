/*
 * Runs FileReader against real files, devices, a folder and a FIFO on a POSIX system. Tests that
 * need content write a file into the fixture's temporary folder, open it by path and compare what
 * the reader returns with the bytes written. The result of an open holds either a reader or an
 * error text, so a test asserts the reader is there before using it. The reader keeps a position
 * that reads advance and seek() moves, which makes the order of calls inside a test matter.
 */
#include "video/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "tests/support/temp_dir.h"
#include "video/video_file.h"

namespace qmz {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class FileReaderTest : public ::testing::Test {
protected:
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
    // and the file closed before the path is returned and opened.
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    test::TempDir dir;
};

// Neighbouring bytes differ and the pattern repeats only after 256 bytes, because 7 is odd. A read
// from a slightly wrong offset therefore shows. Index 36 gives 253, and index 37 gives 260, stored
// as 4.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return v;
}

TEST_F(FileReaderTest, ReadsSeeksAndComesBackShortAtTheEnd) {
    const auto bytes = counting(3000);
    auto result = FileReader::open(write("a.qmz", bytes));
    ASSERT_TRUE(result.file) << result.error;
    FileReader& f = *result.file;
    EXPECT_EQ(f.size(), 3000u);

    std::vector<std::uint8_t> buf(1000);
    ASSERT_EQ(f.read(buf), 1000);
    EXPECT_EQ(buf[999], bytes[999]);
    ASSERT_TRUE(f.seek(2500));
    // From 2500 only 500 of the 3000 bytes remain, so just the first half of the buffer is new;
    // the rest still holds the earlier read.
    ASSERT_EQ(f.read(buf), 500);
    EXPECT_EQ(buf[0], bytes[2500]);
    EXPECT_EQ(f.read(buf), 0);
    ASSERT_TRUE(f.seek(10'000));  // beyond the end: allowed, the read then comes back empty
    EXPECT_EQ(f.read(buf), 0);
}

TEST_F(FileReaderTest, ClosedReaderFailsReadsAndHoldsNoDescriptor) {
    const std::string path = write("b.qmz", counting(2000));
    // A baseline taken first keeps the checks relative, whatever descriptors the test process
    // already has open.
    const int before = test::openDescriptorCount();
    {
        auto result = FileReader::open(path);
        ASSERT_TRUE(result.file);
        EXPECT_EQ(test::openDescriptorCount(), before + 1);
        // Moving out of the optional leaves it engaged with a moved-from reader, so calling read()
        // through result.file below is still valid.
        FileReader moved = std::move(*result.file);
        std::vector<std::uint8_t> buf(10);
        EXPECT_EQ(result.file->read(buf), -1);  // moved-from
        moved.close();
        EXPECT_FALSE(moved.isOpen());
        EXPECT_EQ(moved.read(buf), -1);
        // Both reader objects are still in scope here, so it is close() that gave the descriptor
        // back, not a destructor.
        EXPECT_EQ(test::openDescriptorCount(), before);
    }
    {
        // Nothing closes this reader explicitly: leaving the block must release its descriptor.
        auto result = FileReader::open(path);
        ASSERT_TRUE(result.file);
    }
    EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST_F(FileReaderTest, OthersMayGoOnWritingTheOpenFile) {
    const std::string path = write("c.qmz", counting(1024));
    auto result = FileReader::open(path);
    ASSERT_TRUE(result.file);
    std::ofstream(path, std::ios::binary | std::ios::app).write("grow", 4);
    // 1024 bytes plus the 4 appended: size() has to follow the file as it is now, not as it was at
    // opening.
    EXPECT_EQ(result.file->size(), 1028u);
}

TEST_F(FileReaderTest, OpensAPathObjectWhoseNameNoCodePageHoldsInFull) {
    // The window hands a path object over, which on Windows carries the name in UTF-16.
    const fs::path path = dir.path() / fs::path(u8"ünïcødé — 映像 #2.qmz");
    const auto bytes = counting(1500);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    auto result = FileReader::open(path);
    ASSERT_TRUE(result.file) << result.error;
    // Larger than the file, so a single read shows both the content and where it stops. The buffer
    // is then cut to 1500, since vectors of different lengths never compare equal.
    std::vector<std::uint8_t> buf(2000);
    ASSERT_EQ(result.file->read(buf), 1500);
    buf.resize(1500);
    EXPECT_EQ(buf, bytes);
}

TEST_F(FileReaderTest, MissingFileGivesTheSystemsReason) {
    auto result = FileReader::open((dir.path() / "nothing.qmz").string());
    EXPECT_FALSE(result.file);
    EXPECT_EQ(result.error, "No such file or directory");
}

TEST_F(FileReaderTest, UnreadableFileGivesTheSystemsReason) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which can read any file";
    }
    const std::string path = write("locked.qmz", counting(2000));
    fs::permissions(path, fs::perms::none);
    auto result = FileReader::open(path);
    EXPECT_FALSE(result.file);
    EXPECT_EQ(result.error, "Permission denied");
}

struct NotRegularCase {
    const char* name;
    const char* reason;
};

// The system lets a program open these devices, and a folder too, for reading, so the refusal has
// to come from a check of the file's type rather than from a failed open.
TEST_F(FileReaderTest, RefusesWhatIsNotARegularFile) {
    const NotRegularCase cases[] = {
        {"/dev/null", "character device"},
        {"/dev/zero", "character device"},
    };
    for (const auto& c : cases) {
        auto result = FileReader::open(c.name);
        EXPECT_FALSE(result.file) << c.name;
        EXPECT_THAT(result.error, HasSubstr(c.reason)) << c.name;
    }
    auto folder = FileReader::open(dir.path().string());
    EXPECT_FALSE(folder.file);
    EXPECT_THAT(folder.error, HasSubstr("directory"));
}

TEST_F(FileReaderTest, RefusesAFifoWithoutWaitingForAWriter) {
    const std::string fifo = (dir.path() / "pipe.qmz").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain open of a FIFO for reading waits until a writer appears, so it runs on its own
    // thread and the wait has a limit. The future's destructor also waits for that thread, so a
    // stuck open must be released before the test can return.
    auto opening = std::async(std::launch::async, [&] { return FileReader::open(fifo); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release the blocked open so the test can end, then fail.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ::close(writer);
        FAIL() << "opening a FIFO blocked";
    }
    const FileOpenResult result = opening.get();
    EXPECT_FALSE(result.file);
    EXPECT_THAT(result.error, HasSubstr("FIFO"));
}

TEST_F(FileReaderTest, SparseFileOver4GiBReadsItsLastFrameAtTheTrueOffset) {
    constexpr std::uint64_t kSize = (5ULL << 30) + 123;  // 5 GiB and change, leaving a tail
    // Two extra blocks put the data at 512 + 2 * 512 = 1536, and height 255 makes a record of 512
    // + 256 * 255 = 65,792 bytes.
    const FileHeader header{2, 255};
    const std::string path = (dir.path() / "huge.qmz").string();
    {
        const HeaderBytes h = encodeHeader(header);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(h.data()), h.size());
    }
    fs::resize_file(path, kSize);  // sparse: takes no disk space

    const FrameGeometry g = computeGeometry(header, kSize);
    ASSERT_EQ(g.frameCount, static_cast<std::int32_t>((kSize - 1536) / 65'792));
    const std::int64_t last = frameOffset(g, g.frameCount - 1);
    // There are 81,601 records, so the last starts at 1536 + 81,600 * 65,792 = 5,368,628,736. Cut
    // to 32 bits that would be 1,073,661,440, inside the file's zeros.
    ASSERT_GT(last, std::int64_t{1} << 32);

    // Mark the first and last bytes of the last record so a wrapped offset would read zeros.
    {
        // Opening for both input and output keeps the existing content; output alone would
        // truncate the file to nothing.
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(last);
        io.put('\x5A');
        io.seekp(last + g.frameSize - 1);
        io.put('\xA5');
    }
    auto result = FileReader::open(path);
    ASSERT_TRUE(result.file) << result.error;
    FileReader& f = *result.file;
    EXPECT_EQ(f.size(), kSize);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(g.frameSize));
    ASSERT_TRUE(f.seek(static_cast<std::uint64_t>(last)));
    ASSERT_EQ(f.read(record), g.frameSize);
    EXPECT_EQ(record.front(), 0x5A);
    EXPECT_EQ(record.back(), 0xA5);
    // The next read is the tail: short, which is how playback learns the file has ended.
    EXPECT_EQ(f.read(record), static_cast<std::int64_t>((kSize - 1536) % 65'792));
}

}  // namespace
}  // namespace qmz
