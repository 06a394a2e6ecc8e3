/*
 * Checks that a progress line is shortened to fit a terminal by dropping whole parts from the end,
 * and by splitting the first part between words only when it alone is too wide.
 */
#include "conv/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProgressLine, LeavesOutWholePartsFromTheEndAndNeverCutsAWord) {
    const std::vector<std::string> parts = {"2/5 files", "340/1000 frames", "120 fps", "0:03 left"};
    // The whole line is 46 columns; the last column stays free.
    struct Case {
        int width;
        std::string line;
    };
    // Joined with ", " the parts take 46, 35, 26 and 9 columns as they drop off, so each needs a
    // width one greater; 0 means no limit.
    const Case cases[] = {
        {0, "2/5 files, 340/1000 frames, 120 fps, 0:03 left"},
        {80, "2/5 files, 340/1000 frames, 120 fps, 0:03 left"},
        {47, "2/5 files, 340/1000 frames, 120 fps, 0:03 left"},
        {46, "2/5 files, 340/1000 frames, 120 fps"},
        {36, "2/5 files, 340/1000 frames, 120 fps"},
        {35, "2/5 files, 340/1000 frames"},
        {27, "2/5 files, 340/1000 frames"},
        {26, "2/5 files"},
        {10, "2/5 files"},
        // The first part alone is too wide: cut between its words.
        {9, "2/5"},
        {4, "2/5"},
        {3, ""},
        {1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        const std::string line = qmz::conv::fitToWidth(parts, c.width);
        EXPECT_EQ(line, c.line);
        // Width 0 is left out because the full line is returned there and could never be shorter
        // than 0.
        if (c.width > 0) {
            EXPECT_LT(line.size(), static_cast<std::size_t>(c.width));
        }
    }
    EXPECT_EQ(qmz::conv::fitToWidth({}, 10), "");
}

}  // namespace
