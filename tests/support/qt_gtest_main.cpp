// GoogleTest entry for tests that need a QApplication. The offscreen platform is the default so
// the tests run without a display; a caller may still choose another with QT_QPA_PLATFORM.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

// Outside a desktop session XDG_RUNTIME_DIR is unset, and Qt then makes /tmp/runtime-<user> and
// leaves it behind, as it does on every run (CTest lists the tests by running each program). A
// runtime folder of the program's own, mode 0700 as a session's, goes when the program ends.
class OwnRuntimeFolder {
public:
    OwnRuntimeFolder() {
        if (std::getenv("XDG_RUNTIME_DIR") != nullptr) {
            return;
        }
        std::string name = (std::filesystem::temp_directory_path() / "qmz_runtime.XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            return;  // Qt falls back to its own folder
        }
        folder_ = name;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    ~OwnRuntimeFolder() {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    OwnRuntimeFolder(const OwnRuntimeFolder&) = delete;
    OwnRuntimeFolder& operator=(const OwnRuntimeFolder&) = delete;

private:
    std::string folder_;
};

}  // namespace

int main(int argc, char* argv[]) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const OwnRuntimeFolder runtime;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
