// Where outputs go: which targets are refused, how several files move out as one and are put back
// when one cannot, and which leftover temporary folders a later run may remove.
#include "output/abandoned_folders.h"
#include "output/messages.h"
#include "output/target_check.h"
#include "output/temporary_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qmz::TemporaryFolder;
using qmz::test::TempDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// "<word><number>". Built by appending: g++ 12 takes a literal joined to a temporary string with +
// for copies that may overlap (-Wrestrict) once the optimiser inlines it.
std::string numbered(std::string_view word, std::int64_t number) {
    std::string text(word);
    return text.append(std::to_string(number));
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the files "new-0", "new-1", ... inside `folder`, one per target.
std::vector<TemporaryFolder::Move> newFiles(const TemporaryFolder& folder,
                                            const std::vector<fs::path>& targets) {
    std::vector<TemporaryFolder::Move> moves;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string name = "new-" + std::to_string(i);
        writeText(folder.path() / name, "new " + std::to_string(i));
        moves.emplace_back(name, targets[i]);
    }
    return moves;
}

TEST(CheckTarget, RefusesWhatCannotBeReplacedWithoutHarm) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> setUp;
        const char* target;
        const char* expected;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"a new file", [](const fs::path&) {}, "new.gif", ""},
        {"a writable file", [](const fs::path& d) { writeText(d / "old.gif", "x"); }, "old.gif",
         ""},
        {"in a missing folder", [](const fs::path&) {}, "none/out.gif",
         "cannot write '{}/none/out.gif': No such file or directory"},
        {"below a file", [](const fs::path& d) { writeText(d / "file", "x"); }, "file/out.gif",
         "Not a directory"},
        {"the input", [](const fs::path&) {}, "in.qmz", "in.qmz: it is the input file;"},
        {"a hard link to the input",
         [](const fs::path& d) { fs::create_hard_link(d / "in.qmz", d / "hard.gif"); }, "hard.gif",
         "hard.gif: it is the same file as the input '{}/in.qmz'"},
        {"a symbolic link to the input",
         [](const fs::path& d) { fs::create_symlink("in.qmz", d / "soft.gif"); }, "soft.gif",
         "it is the same file as the input"},
        {"a folder", [](const fs::path& d) { fs::create_directory(d / "dir.gif"); }, "dir.gif",
         "dir.gif: it is a directory"},
        {"a FIFO", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "f.gif").c_str(), 0644), 0); },
         "f.gif", "f.gif: it is not a regular file"},
        {"a read-only file",
         [](const fs::path& d) {
             writeText(d / "ro.gif", "x");
             fs::permissions(d / "ro.gif", fs::perms::owner_read | fs::perms::group_read |
                                               fs::perms::others_read);
         },
         "ro.gif", "ro.gif: it is read-only"},
        {"a link to nothing", [](const fs::path& d) { fs::create_symlink("gone", d / "l.gif"); },
         "l.gif", "l.gif: it is a symbolic link to a file that does not exist"},
        {"a link to another file",
         [](const fs::path& d) {
             writeText(d / "other.gif", "x");
             fs::create_symlink("other.gif", d / "l.gif");
         },
         "l.gif", ""},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        writeText(dir.path() / "in.qmz", "input");
        c.setUp(dir.path());
        std::string expected = c.expected;
        if (const auto braces = expected.find("{}"); braces != std::string::npos) {
            expected.replace(braces, 2, dir.path().string());
        }
        const std::string result = qmz::checkTarget(dir.path() / c.target, dir.path() / "in.qmz");
        if (expected.empty()) {
            EXPECT_THAT(result, IsEmpty()) << c.name;
        } else {
            EXPECT_THAT(result, HasSubstr(expected)) << c.name;
        }
    }
}

// A path of exactly `length` bytes inside `dir`: folders of long names, then a file name of at
// least 20 bytes.
fs::path pathOfLength(const fs::path& dir, std::size_t length) {
    constexpr std::size_t kFolderName = 200;
    constexpr std::size_t kShortestName = 20;
    fs::path folder = dir;
    while (length - folder.native().size() > 1 + kFolderName + 1 + kShortestName) {
        folder /= std::string(kFolderName, 'd');
    }
    fs::create_directories(folder);
    return folder / std::string(length - folder.native().size() - 1, 'f');
}

// The temporary files beside a target make its path longer: a target that leaves them room is
// written, kept copies of earlier files included, and one that does not is refused before any
// work, saying what is too long, rather than failing at the end with "File name too long".
TEST(CheckTarget, SaysPlainlyWhatIsTooLong) {
    const TempDir dir;
    const std::size_t pathMax =
        static_cast<std::size_t>(pathconf(dir.path().c_str(), _PC_PATH_MAX)) - 1;
    const std::size_t nameMax =
        static_cast<std::size_t>(pathconf(dir.path().c_str(), _PC_NAME_MAX));
    // ".<program>-<8 digits>.tmp/kept/<name>" beside the name, with the longest program name.
    constexpr std::size_t kRoom = 1 + 7 + 1 + 8 + 4 + 1 + 4 + 1;

    EXPECT_THAT(
        qmz::checkTarget(dir.path() / std::string(nameMax + 1, 'n'), {}),
        HasSubstr("its name is " + std::to_string(nameMax + 1) + " bytes long, more than the " +
                  std::to_string(nameMax) + " a file name may have here"));
    const fs::path tooLong = pathOfLength(dir.path() / "a", pathMax - kRoom + 1);
    EXPECT_THAT(qmz::checkTarget(tooLong, {}),
                HasSubstr("the temporary files written beside it need " + std::to_string(kRoom) +
                          " more, past the " + std::to_string(pathMax) + " a path may have here"));

    const fs::path longest = pathOfLength(dir.path() / "b", pathMax - kRoom);
    const fs::path second =
        longest.parent_path() / std::string(longest.filename().native().size(), 'g');
    writeText(longest, "old");
    writeText(second, "old");
    EXPECT_THAT(qmz::checkTarget(longest, {}), IsEmpty());
    TemporaryFolder folder;
    ASSERT_FALSE(folder.create(longest, "qmzconv"));
    const auto moves = newFiles(folder, {longest, second});
    EXPECT_THAT(folder.moveAllOut(moves, {}), IsEmpty());
    EXPECT_EQ(readText(longest), "new 0");
    EXPECT_EQ(readText(second), "new 1");
}

TEST(ResolvedTarget, FollowsALinkSoTheLinkStays) {
    const TempDir dir;
    writeText(dir.path() / "real.gif", "x");
    fs::create_symlink("real.gif", dir.path() / "link.gif");
    EXPECT_EQ(qmz::resolvedTarget(dir.path() / "link.gif"), fs::canonical(dir.path() / "real.gif"));
    EXPECT_EQ(qmz::resolvedTarget(dir.path() / "real.gif"), dir.path() / "real.gif");
    EXPECT_EQ(qmz::resolvedTarget(dir.path() / "new.gif"), dir.path() / "new.gif");
}

TEST(MoveAllOut, ReplacesEveryTarget) {
    const TempDir dir;
    writeText(dir.file("b"), "old b");
    {
        TemporaryFolder folder;
        ASSERT_FALSE(folder.create(dir.path() / "a", "test"));
        const auto moves = newFiles(folder, {dir.path() / "a", dir.path() / "b"});
        EXPECT_THAT(folder.moveAllOut(moves, {}), IsEmpty());
    }
    EXPECT_EQ(readText(dir.file("a")), "new 0");
    EXPECT_EQ(readText(dir.file("b")), "new 1");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b"}));
}

// A set named by number rather than listed, as a PNG export's frames are: every earlier file is
// replaced, and nothing of the temporary folder is left.
TEST(MoveAllOut, MovesASetNamedByNumber) {
    constexpr std::int64_t kCount = 40;
    const TempDir dir;
    const auto target = [&dir](std::int64_t i) { return dir.path() / numbered("f", i); };
    for (std::int64_t i = 0; i < kCount; i += 2) {
        writeText(target(i), "old");
    }
    {
        TemporaryFolder folder;
        ASSERT_FALSE(folder.create(target(0), "test"));
        for (std::int64_t i = 0; i < kCount; ++i) {
            writeText(folder.path() / std::to_string(i), numbered("new ", i));
        }
        const std::atomic<bool> stop{false};
        EXPECT_THAT(folder.moveAllOut(
                        kCount,
                        [&](std::int64_t i) {
                            return TemporaryFolder::Move{std::to_string(i), target(i)};
                        },
                        {}, stop),
                    IsEmpty());
    }
    for (std::int64_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(readText(target(i)), numbered("new ", i));
    }
    EXPECT_EQ(dir.entries().size(), static_cast<std::size_t>(kCount));
}

// Asked to stop part of the way through, the set is taken back whole.
TEST(MoveAllOut, AStopTakesBackWhatMoved) {
    const TempDir dir;
    writeText(dir.file("a"), "old a");
    writeText(dir.file("b"), "old b");
    std::atomic<bool> stop{false};
    {
        TemporaryFolder folder;
        ASSERT_FALSE(folder.create(dir.path() / "a", "test"));
        const auto moves = newFiles(folder, {dir.path() / "a", dir.path() / "b", dir.path() / "c"});
        // Asked for each move's names once when checking, once when flushing, then when moving:
        // the stop comes as the third move is about to be made.
        int asked = 0;
        const auto moveAt = [&](std::int64_t i) {
            if (++asked == 3 * 2 + 3) {
                stop = true;
            }
            return moves[static_cast<std::size_t>(i)];
        };
        EXPECT_THAT(folder.moveAllOut(3, moveAt, {}, stop), HasSubstr(qmz::kInterrupted));
    }
    EXPECT_EQ(readText(dir.file("a")), "old a");
    EXPECT_EQ(readText(dir.file("b")), "old b");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b"}));
}

// Every name in `dir`, hidden ones and those inside folders included, with each file's contents.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        entries.push_back(entry.is_regular_file() ? name + ": " + readText(entry.path()) : name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A stop just after any one move has landed, with others still to come: whichever files were new
// and whichever replaced earlier ones, the folder is left exactly as it was, the temporary folder
// gone with it. The stop is raised when the next move is asked for and the previous target holds
// its new file, so it comes at that moment whatever else asks for the names.
TEST(MoveAllOut, AStopAfterAnyMoveLeavesWhatWasThere) {
    constexpr std::int64_t kCount = 5;
    struct Layout {
        const char* name;
        std::vector<std::int64_t> earlier;  // the targets that hold a file before the run
    };
    const std::vector<Layout> layouts = {
        {"all new", {}},
        {"all replacing", {0, 1, 2, 3, 4}},
        {"the first ones replacing", {0, 1}},
        {"every other one replacing", {1, 3}},
    };
    for (const Layout& layout : layouts) {
        for (std::int64_t stopAt = 1; stopAt < kCount; ++stopAt) {
            const std::string what =
                std::string(layout.name) + ", stopped before move " + std::to_string(stopAt);
            const TempDir dir;
            const auto target = [&dir](std::int64_t i) { return dir.path() / numbered("f", i); };
            for (const std::int64_t i : layout.earlier) {
                writeText(target(i), numbered("old ", i));
            }
            const std::vector<std::string> before = tree(dir.path());
            std::atomic<bool> stop{false};
            std::string result;
            {
                TemporaryFolder folder;
                ASSERT_FALSE(folder.create(target(0), "test")) << what;
                for (std::int64_t i = 0; i < kCount; ++i) {
                    writeText(folder.path() / std::to_string(i), numbered("new ", i));
                }
                const auto moveAt = [&](std::int64_t i) {
                    if (i == stopAt && readText(target(i - 1)) == numbered("new ", i - 1)) {
                        stop = true;
                    }
                    return TemporaryFolder::Move{std::to_string(i), target(i)};
                };
                result = folder.moveAllOut(kCount, moveAt, {}, stop);
                EXPECT_FALSE(folder.holdsOnlyCopies()) << what;
            }
            EXPECT_TRUE(stop.load()) << what;
            EXPECT_EQ(result, target(stopAt).string() + ": " + qmz::kInterrupted) << what;
            EXPECT_EQ(tree(dir.path()), before) << what;
        }
    }
}

TEST(MoveAllOut, RefusesBeforeMovingAnything) {
    const TempDir dir;
    writeText(dir.file("a"), "old a");
    fs::create_directory(dir.path() / "b");
    {
        TemporaryFolder folder;
        ASSERT_FALSE(folder.create(dir.path() / "a", "test"));
        const auto moves = newFiles(folder, {dir.path() / "a", dir.path() / "b"});
        EXPECT_THAT(folder.moveAllOut(moves, {}), HasSubstr("b: it is a directory"));
    }
    EXPECT_EQ(readText(dir.file("a")), "old a");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b"}));
}

// A move that fails after others were made: the last target lies on another file system, where
// a rename cannot reach. Everything moved is taken back and what was there before is restored.
TEST(MoveAllOut, PutsBackWhatWasThereWhenAMoveFails) {
    const TempDir dir;
    const fs::path elsewhere = "/dev/shm";
    struct stat here {};
    struct stat there {};
    if (stat(dir.path().c_str(), &here) != 0 || stat(elsewhere.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev || access(elsewhere.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "no writable " << elsewhere << " on another file system";
    }
    char pattern[] = "/dev/shm/qmz_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path other = pattern;

    writeText(dir.file("a"), "old a");
    writeText(dir.file("c"), "old c");
    std::string result;
    {
        TemporaryFolder folder;
        ASSERT_FALSE(folder.create(dir.path() / "a", "test"));
        const auto moves =
            newFiles(folder, {dir.path() / "a", dir.path() / "b", dir.path() / "c", other / "d"});
        result = folder.moveAllOut(moves, {});
    }
    fs::remove_all(other);
    EXPECT_THAT(result, HasSubstr("cannot write '" + (other / "d").string() + "'"));
    EXPECT_EQ(readText(dir.file("a")), "old a");
    EXPECT_EQ(readText(dir.file("c")), "old c");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "c"}));
}

// What a run that was killed leaves: its folder with the lock file nobody holds any more.
fs::path abandonedFolder(const fs::path& dir, const std::string& name) {
    const fs::path folder = dir / name;
    fs::create_directory(folder);
    writeText(folder / "lock", "");
    writeText(folder / "data.qmz", "part of a file");
    return folder;
}

TEST(RemoveAbandonedFolders, RemovesOnlyWhatItCanProveAbandoned) {
    const TempDir dir;
    // A live run's folder, whose lock is held. (Made first: making one clears abandoned ones.)
    TemporaryFolder live;
    ASSERT_FALSE(live.create(dir.path() / "x", "test"));
    const std::string name = ".test-0123abcd.tmp";
    abandonedFolder(dir.path(), name);
    // Not ours to judge: another program's, a name of another shape, a link.
    abandonedFolder(dir.path(), ".other-0123abcd.tmp");
    abandonedFolder(dir.path(), ".test-0123ABCD.tmp");
    abandonedFolder(dir.path(), "test-0123abcd.tmp");
    fs::create_symlink(".other-0123abcd.tmp", dir.path() / ".test-11111111.tmp");
    // No lock: it may be a folder being made at this moment.
    fs::create_directory(dir.path() / ".test-22222222.tmp");
    // A run stopped while replacing several files: it holds the only copy of an earlier one.
    const fs::path stopped = abandonedFolder(dir.path(), ".test-33333333.tmp");
    fs::create_directory(stopped / "kept");
    writeText(stopped / "kept" / "out-00001.png", "earlier");
    // A run killed once its files were all in place: what it kept is no longer needed.
    const fs::path done = abandonedFolder(dir.path(), ".test-44444444.tmp");
    fs::create_directory(done / "kept");
    writeText(done / "kept" / "out-00001.png", "earlier");
    writeText(done / "replaced", "");

    testing::internal::CaptureStderr();
    EXPECT_EQ(qmz::removeAbandonedFolders(dir.path(), "test"), 2);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("the earlier files it had set aside are in '" +
                          (stopped / "kept").string() + "' under their own names"));
    const std::vector<std::string> left = dir.entries();
    EXPECT_EQ(std::count(left.begin(), left.end(), name), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), ".test-44444444.tmp"), 0);
    EXPECT_EQ(readText(stopped / "kept" / "out-00001.png"), "earlier");
    EXPECT_EQ(left.size(), 7U);
    EXPECT_TRUE(fs::exists(live.path() / "lock"));
}

TEST(RemoveAbandonedFolders, ALockHeldThroughAnotherOpenFileKeepsTheFolder) {
    const TempDir dir;
    const fs::path folder = abandonedFolder(dir.path(), ".test-0123abcd.tmp");
    const int lock = open((folder / "lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    EXPECT_EQ(qmz::removeAbandonedFolders(dir.path(), "test"), 0);
    close(lock);
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_EQ(qmz::removeAbandonedFolders(dir.path(), "test"), 1);
    EXPECT_FALSE(fs::exists(folder));
}

TEST(TemporaryFolder, CreatingOneClearsAbandonedOnesAndLeavesNothingWhenItGoes) {
    const TempDir dir;
    abandonedFolder(dir.path(), ".test-0123abcd.tmp");
    {
        TemporaryFolder folder;
        ASSERT_FALSE(folder.create(dir.path() / "out", "test"));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{folder.path().filename().string()});
        EXPECT_TRUE(fs::exists(folder.path() / "lock"));
    }
    EXPECT_THAT(dir.entries(), IsEmpty());
}

}  // namespace
