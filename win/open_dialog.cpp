#include "win/open_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win/text.h"

namespace {

// Pairs of a description and its patterns, each ended by a null, the list by a second one.
constexpr wchar_t kFilters[] = L"QMZ video (*.qmz)\0*.qmz\0All files\0*.*\0";

}  // namespace

std::optional<std::filesystem::path> chooseFile(HWND owner,
                                                const std::filesystem::path& lastFileName) {
    std::vector<wchar_t> name(kLongestPathChars, L'\0');
    const std::wstring last = lastFileName.wstring();
    std::copy_n(last.begin(), std::min(last.size(), kLongestPathChars - 1), name.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kFilters;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    // No OFN_FILEMUSTEXIST: a missing file is the player's to report, as on every face.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog)) {
        return std::nullopt;
    }
    return std::filesystem::path(name.data());
}
