// GoogleTest entry for tests that need a QApplication. The offscreen platform is the default so
// the tests run without a display; a caller may still choose another with QT_QPA_PLATFORM.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

// The program's settings, caches and runtime files in a folder of its own, removed when it ends,
// never the person's: Qt's file dialog, for one, saves its state in the user's QtProject.conf.
// Outside a desktop session XDG_RUNTIME_DIR is unset too, and Qt then makes /tmp/runtime-<user>
// and leaves it behind, as it would on every run (CTest lists the tests by running each program).
// A session's runtime folder is the user's alone (mode 0700), as mkdtemp makes it.
class OwnUserFolders {
public:
    OwnUserFolders() {
        std::string name = (std::filesystem::temp_directory_path() / "qmz_user.XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            return;  // Qt uses the user's folders
        }
        folder_ = name;
        for (const char* variable :
             {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const std::filesystem::path path = folder_ / variable;
            std::error_code error;
            std::filesystem::create_directory(path, error);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
            if (!error) {
                ::setenv(variable, path.c_str(), 1);
            }
        }
    }
    ~OwnUserFolders() {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    OwnUserFolders(const OwnUserFolders&) = delete;
    OwnUserFolders& operator=(const OwnUserFolders&) = delete;

private:
    std::filesystem::path folder_;
};

}  // namespace

int main(int argc, char* argv[]) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const OwnUserFolders folders;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
