#include "video/open_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    qmz::OpenStatus status;
    const char* reason;
    const char* player;  // nullptr: the player says nothing
    const char* host;
};

// Each refusal's text names the file; only a file that cannot be opened takes the system's reason,
// and a name holding a marker is not filled in again. The player passes over a file under 1024
// bytes in silence; a host that cannot stay silent says why.
TEST(OpenCheck, EachRefusalSaysWhyInItsOwnWords) {
    const TextCase cases[] = {
        {qmz::OpenStatus::CannotOpen, "No such file", "Cannot open \"a %2.qmz\": No such file.",
         "Cannot open \"a %2.qmz\": No such file."},
        {qmz::OpenStatus::NoWholeFrame, "ignored", "\"a %2.qmz\" holds no whole frame.",
         "\"a %2.qmz\" holds no whole frame."},
        {qmz::OpenStatus::TooShort, "ignored", nullptr, "\"a %2.qmz\" is shorter than 1024 bytes."},
        {qmz::OpenStatus::Playing, "ignored", nullptr, ""},
    };
    for (const TextCase& c : cases) {
        const qmz::OpenOutcome outcome{c.status, c.reason};
        const std::optional<std::string> player = qmz::refusalMessage(outcome, "a %2.qmz");
        EXPECT_EQ(player.has_value(), c.player != nullptr) << c.host;
        if (player && c.player != nullptr) {
            EXPECT_EQ(*player, c.player);
        }
        EXPECT_EQ(qmz::hostRefusalMessage(outcome, "a %2.qmz"), c.host);
    }
}

}  // namespace
