// What every player test does with files, whichever face the player is wired to: make one with
// the generator in a temporary folder, open it expecting it to play, and tick.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "generator/qmz_generator.h"
#include "tests/support/sample_files.h"
#include "tests/support/temp_dir.h"

namespace qmz::test {

// Fixture is the test fixture deriving from this one; it holds the player as its member `player`.
template <typename Fixture>
class PlayingFixture : public ::testing::Test {
protected:
    std::string makeFile(const std::string& name, const gen::Options& options) {
        return qmz::test::makeFile(dir, name, options);
    }

    void openPlaying(const std::string& path) { qmz::test::openPlaying(self().player, path); }

    void tickTimes(int n) {
        for (int i = 0; i < n; ++i) {
            self().player.tick();
        }
    }

    TempDir dir;

private:
    Fixture& self() { return static_cast<Fixture&>(*this); }
};

}  // namespace qmz::test
