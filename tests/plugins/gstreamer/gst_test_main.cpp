// Starts GStreamer with a registry of its own: a fresh registry file (no stale cache), the plugin
// under test from the build folder, and only the system plugins these pipelines use, scanned in
// this process so a sanitizer build instruments the plugin wherever it runs.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemPlugins[] = {
    "libgstcoreelements.so", "libgsttypefindfunctions.so", "libgstplayback.so",
    "libgstapp.so",          "libgstvideoconvertscale.so", "libgstcoretracers.so",
    "libgstpng.so",   // so a PNG keeps its own decoder beside the QMZ typefinder
    "libgstsoup.so",  // HTTP
};

class GstEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        const fs::path system = home_.path() / "system";
        fs::create_directory(system);
        for (const char* name : kSystemPlugins) {
            const fs::path from = fs::path(QMZ_GST_SYSTEM_PLUGINS) / name;
            std::error_code ignored;
            fs::create_symlink(from, system / name, ignored);
        }
        setenv("GST_REGISTRY", (home_.path() / "registry.bin").c_str(), 1);
        setenv("GST_PLUGIN_PATH", QMZ_GST_PLUGIN_DIR, 1);
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", system.c_str(), 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
        // HTTP asks GIO for the desktop's proxy settings: from memory, so the user's own
        // settings store is neither read nor written.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        gst_init(nullptr, nullptr);
        GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "qmz");
        ASSERT_NE(plugin, nullptr) << "libgstqmz.so was not found in " << QMZ_GST_PLUGIN_DIR;
        gst_object_unref(plugin);
    }
    void TearDown() override { gst_deinit(); }

private:
    qmz::test::TempDir home_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);  // owned by gtest
    return RUN_ALL_TESTS();
}
