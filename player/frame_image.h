// The frame image the player decodes into and every face shows: 256 pixels a row, 15-bit 5-5-5
// colour with bit 15 carried along, rows from the top. Plain memory, so the same player core runs
// under Qt, in a browser and in tests.
//
// Storage for the tallest frame is taken once and never moves: a face may keep the address of
// the pixels for the player's whole life, and a change of height neither copies nor reallocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "video/video_file.h"

class FrameImage {
public:
    static constexpr std::int32_t kWidth = qmz::kFrameWidth;
    // Rows lie back to back, kWidth pixels (512 bytes) apart.
    static constexpr std::size_t kRowPixels = static_cast<std::size_t>(kWidth);

    FrameImage() : pixels_(std::make_unique<std::uint16_t[]>(kRowPixels * qmz::kMaxFrameHeight)) {}

    [[nodiscard]] std::int32_t width() const { return kWidth; }
    [[nodiscard]] std::int32_t height() const { return height_; }
    [[nodiscard]] std::uint16_t* row(std::int32_t r) { return pixels_.get() + kRowPixels * r; }
    [[nodiscard]] const std::uint16_t* row(std::int32_t r) const {
        return pixels_.get() + kRowPixels * r;
    }
    [[nodiscard]] const std::uint16_t* pixels() const { return pixels_.get(); }

    // Rows both heights share keep their picture; rows added at the bottom are black.
    void setHeight(std::int32_t height);
    void fillBlack();

private:
    std::unique_ptr<std::uint16_t[]> pixels_;
    std::int32_t height_ = 0;
};
