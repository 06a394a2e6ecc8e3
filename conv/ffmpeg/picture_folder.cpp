/*
 * Orders a folder's entries by natural name and hands them out one at a time as opened video
 * inputs. The constructor takes the whole listing and sorts it with naturalLess; openNext then
 * walks that fixed list forward, so files added later are not seen. The position and the count of
 * failures persist between calls, and nothing rewinds them.
 */
#include "conv/ffmpeg/picture_folder.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace qmz::conv {

namespace fs = std::filesystem;

bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            // The runs are compared as text, never converted, so a number of any length cannot
            // overflow. With leading zeros gone the longer run is the larger: "2" against "10" is
            // 1 digit against 2.
            std::string_view na(a.data() + i, ei - i);
            std::string_view nb(b.data() + j, ej - j);
            // The last digit stays, so "000" becomes "0".
            while (na.size() > 1 && na.front() == '0')
                na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0')
                nb.remove_prefix(1);
            if (na.size() != nb.size()) {
                return na.size() < nb.size();
            }
            if (na != nb) {
                return na < nb;
            }
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    // What remains is compared, not whole lengths, since zeros may have been skipped: "f007"
    // against "f7a" leaves 0 and 1, so "f007" comes first, while "f007" and "f7" tie.
    return a.size() - i < b.size() - j;
}

PictureFolder::PictureFolder(const fs::path& folder) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.front() != '.') {
            files_.push_back(entry.path());
        }
    }
    std::sort(files_.begin(), files_.end(), [](const fs::path& a, const fs::path& b) {
        return naturalLess(a.filename().string(), b.filename().string());
    });
}

bool PictureFolder::openNext(VideoInput& input, const AVIOInterruptCB& interrupt) {
    while (next_ < files_.size()) {
        // The position moves on before the outcome is known, so a file that fails is not tried
        // again.
        if (input.open(files_[next_++], interrupt).empty()) {
            return true;
        }
        ++notPictures_;
    }
    return false;
}

}  // namespace qmz::conv
