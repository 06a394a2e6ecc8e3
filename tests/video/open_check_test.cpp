#include "video/open_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    qmz::Refusal refusal;
    const char* reason;
    const char* expected;
};

// Each refusal's text names the file; only a file that cannot be opened takes the system's reason,
// and a name holding a marker is not filled in again.
TEST(OpenCheck, EachRefusalSaysWhyInItsOwnWords) {
    const TextCase cases[] = {
        {qmz::Refusal::CannotOpen, "No such file", "Cannot open \"a %2.qmz\": No such file."},
        {qmz::Refusal::NoWholeFrame, "ignored", "\"a %2.qmz\" holds no whole frame."},
        {qmz::Refusal::TooShort, "ignored", "\"a %2.qmz\" is shorter than 1024 bytes."},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(qmz::refusalText(c.refusal, "a %2.qmz", c.reason), std::string(c.expected));
    }
    EXPECT_FALSE(qmz::refusalText(qmz::Refusal::None, "a.qmz", "x").has_value());
}

TEST(OpenCheck, EveryVerdictMapsToItsRefusal) {
    EXPECT_EQ(qmz::refusalOf(qmz::Verdict::Playable), qmz::Refusal::None);
    EXPECT_EQ(qmz::refusalOf(qmz::Verdict::TooShort), qmz::Refusal::TooShort);
    EXPECT_EQ(qmz::refusalOf(qmz::Verdict::NoWholeFrame), qmz::Refusal::NoWholeFrame);
}

}  // namespace
