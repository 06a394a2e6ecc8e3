/*
 * Checks how batch conversion names its outputs, using tables of strings and an invented file
 * system, so the tests create no files themselves. Two tests cover a single format word and a
 * single output name. The last hands a whole list of inputs to planOutputs, with folders and links
 * supplied by the callbacks that FakeFiles builds. Input order matters there: the first input to
 * claim an output keeps it, and later ones are refused with a message naming that first input.
 */
#include "conv/batch_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qmz::conv::batchOutputName;
using qmz::conv::formatWord;

// One leading dot is dropped and letters are lowered, so ".mkv" gives mkv, while "..gif" and
// "gif.mkv" give nothing.
TEST(FormatWord, TakesOnePlainWordInAnyCaseAndNoPath) {
    struct Case {
        std::string text;
        std::optional<std::string> word;
    };
    const Case cases[] = {
        {"gif", "gif"},          {"GIF", "gif"},         {".mkv", "mkv"},
        {"Mp4", "mp4"},          {"qmz", "qmz"},         {"gif/", std::nullopt},
        {"a/b", std::nullopt},   {"/", std::nullopt},    {"", std::nullopt},
        {".", std::nullopt},     {"..", std::nullopt},   {"gif.mkv", std::nullopt},
        {"..gif", std::nullopt}, {"g if", std::nullopt}, {"gif\n", std::nullopt},
        {"-gif", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(formatWord(c.text), c.word);
    }
}

TEST(BatchOutputName, NamesFilesWithoutTheirExtensionAndFoldersWhole) {
    // Dotted inputs take their name from this path: ".." gives its parent's name, and "../../.."
    // climbs three levels to the root, which has none.
    const fs::path here = "/home/ann/shots";
    struct Case {
        std::string input;
        bool folder;
        std::optional<std::string> name;
    };
    // A file loses just its last extension, so clip.tar.qmz becomes clip.tar.gif; the leading dot
    // of .hidden does not start an extension.
    const Case cases[] = {
        {"clip.qmz", false, "clip.gif"},
        {"dir/clip.qmz", false, "clip.gif"},
        {"/abs/clip.tar.qmz", false, "clip.tar.gif"},
        {"noextension", false, "noextension.gif"},
        {".hidden", false, ".hidden.gif"},
        // A folder is named whole, whatever dots it has, and however it is written.
        {"frames", true, "frames.gif"},
        {"frames/", true, "frames.gif"},
        {"frames//", true, "frames.gif"},
        {"frames.d", true, "frames.d.gif"},
        {"frames/.", true, "frames.gif"},
        {"./frames/./", true, "frames.gif"},
        {".", true, "shots.gif"},
        {"./", true, "shots.gif"},
        {"..", true, "ann.gif"},
        {"../shots/..", true, "ann.gif"},
        {"/tmp/", true, "tmp.gif"},
        // Nothing to name an output after.
        {"/", true, std::nullopt},
        {"//", true, std::nullopt},
        {"/..", true, std::nullopt},
        {"../../..", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.input + "'");
        EXPECT_EQ(batchOutputName(c.input, c.folder, "gif", here), c.name);
    }
}

// The file system as the planner sees it: a few folders, and links from one name to another.
struct FakeFiles {
    std::vector<fs::path> folders;
    // Keys must be absolute and normalised, because resolve looks up the whole path; it follows
    // one link and does not look up the target again.
    std::map<fs::path, fs::path> links;

    // Both callbacks hold this object's address, so it must outlive the returned facts.
    [[nodiscard]] qmz::conv::NameFacts facts() const {
        qmz::conv::NameFacts facts;
        facts.currentFolder = "/work";
        facts.isFolder = [this](const fs::path& path) {
            const fs::path whole = (fs::path("/work") / path).lexically_normal();
            for (const fs::path& folder : folders) {
                // Normalising keeps a trailing slash, so "frames/" becomes /work/frames/ and
                // matches only the second form.
                if (whole == folder || whole == folder / "") {
                    return true;
                }
            }
            return false;
        };
        facts.resolve = [this](const fs::path& path) {
            const fs::path whole = (fs::path("/work") / path).lexically_normal();
            const auto link = links.find(whole);
            return link == links.end() ? whole : link->second;
        };
        return facts;
    }
};

TEST(PlanOutputs, RefusesEveryLaterInputWhoseOutputIsTheSameFile) {
    FakeFiles files;
    files.folders = {"/work/frames", "/work/work2"};
    // Makes out/a.gif and out/b.gif one file, so b.qmz collides with a.qmz although their output
    // names differ.
    files.links = {{"/work/out/a.gif", "/work/out/b.gif"}};
    const std::vector<std::string> inputs = {
        "a.qmz", "b.qmz", "x/a.qmz", "c.qmz", "frames/", "frames.qmz", "/", "sub/../c.qmz",
    };
    const auto plan = qmz::conv::planOutputs(inputs, "out", "gif", files.facts());
    // Stops the test on a mismatch, since the loop indexes plan by input; expected also needs one
    // row per input, in the same order.
    ASSERT_EQ(plan.size(), inputs.size());
    struct Expected {
        std::string output;   // empty when refused
        std::string refusal;  // empty when planned
    };
    const Expected expected[] = {
        {"out/a.gif", ""},
        {"",
         "out/b.gif: the same file as out/a.gif, also the output for a.qmz; rename one of them"},
        {"", "out/a.gif: also the output for a.qmz; rename one of them"},
        {"out/c.gif", ""},
        {"out/frames.gif", ""},
        {"", "out/frames.gif: also the output for frames/; rename one of them"},
        {"", "/: has no name of its own to name its output after"},
        {"", "out/c.gif: also the output for c.qmz; rename one of them"},
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        EXPECT_EQ(plan[i].input, inputs[i]);
        EXPECT_EQ(plan[i].output, fs::path(expected[i].output));
        EXPECT_EQ(plan[i].refusal, expected[i].refusal);
    }
}

}  // namespace
