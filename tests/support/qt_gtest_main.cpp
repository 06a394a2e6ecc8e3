// GoogleTest entry for tests that need a QApplication. The offscreen platform is the default so
// the tests run without a display; a caller may still choose another with QT_QPA_PLATFORM.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

// Qt keeps settings (a file dialog saves its columns and recent folders there), caches and
// runtime files under the user's home. Each test process gets folders of its own instead, removed
// when it ends: tests running side by side then never see each other's state, and the person's
// own settings are never read or changed.
void useOwnUserFolders(const qmz::test::TempDir& home) {
    namespace fs = std::filesystem;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const fs::path folder = home.path() / variable;
        fs::create_directory(folder);
        // The runtime folder must be the user's alone, or Qt warns and picks one in /tmp.
        fs::permissions(folder, fs::perms::owner_all);
        ::setenv(variable, folder.c_str(), 1);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const qmz::test::TempDir home;
    useOwnUserFolders(home);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
