// The files of a PNG export, one per frame, named after the output and the player's frame number:
// "clip.png" and frame 7 give "clip-00007.png", beside it. A set of any length is described by
// its first frame and its count, never listed, so planning it takes the same memory for 2 frames
// as for 2 billion.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qmz::conv {

inline constexpr std::size_t kPngNumberDigits = 5;
inline constexpr const char* kPngExtension = ".png";

[[nodiscard]] inline std::filesystem::path pngFrameName(const std::filesystem::path& output,
                                                        std::int64_t frame) {
    std::string number = std::to_string(frame);
    if (number.size() < kPngNumberDigits) {
        number.insert(0, kPngNumberDigits - number.size(), '0');
    }
    return output.parent_path() / (output.stem().string() + "-" + number + kPngExtension);
}

// The frame whose file `name` (a file name, without folder) is for `output`, when it is one:
// exactly the name pngFrameName gives, so "clip-7.png" and "clip-000007.png" are not frames.
[[nodiscard]] inline std::optional<std::int64_t> pngFrameNumber(const std::filesystem::path& output,
                                                                const std::filesystem::path& name) {
    // Enough for any frame count a file can hold (a 32-bit count has 10 digits).
    constexpr std::size_t kMostDigits = 10;
    const std::string text = name.string();
    const std::string prefix = output.stem().string() + "-";
    const std::string suffix = kPngExtension;
    if (text.size() < prefix.size() + kPngNumberDigits + suffix.size() ||
        text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string digits =
        text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    if (digits.size() > kMostDigits ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const std::int64_t frame = std::stoll(digits);
    if (pngFrameName(output, frame).filename() != name) {
        return std::nullopt;
    }
    return frame;
}

// Frames first to first + count - 1 of an export to `output`.
struct PngFrames {
    std::filesystem::path output;
    std::int64_t first = 1;
    std::int64_t count = 0;

    // Output frame n, from 0: where it goes, and its name while it is written, which is short
    // so that the temporary folder adds little to a path (at most 14 characters).
    [[nodiscard]] std::filesystem::path target(std::int64_t n) const {
        return pngFrameName(output, first + n);
    }
    [[nodiscard]] std::filesystem::path temporaryName(std::int64_t n) const {
        return std::to_string(first + n) + kPngExtension;
    }
    [[nodiscard]] bool holds(const std::filesystem::path& name) const {
        const std::optional<std::int64_t> frame = pngFrameNumber(output, name);
        return frame && *frame >= first && *frame - first < count;
    }
};

}  // namespace qmz::conv
