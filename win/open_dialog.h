// OpenD: the system's open-file dialog, offering the name chosen last. Its own message loop goes
// on delivering the window's timers, so playback goes on behind it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>

// The chosen file's full name, or nothing when the user cancelled. A typed name of a file that
// does not exist comes back as chosen.
[[nodiscard]] std::optional<std::filesystem::path> chooseFile(
    HWND owner, const std::filesystem::path& lastFileName);
