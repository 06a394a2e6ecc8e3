// Fuzz target for the thumbnail's choice of frame (`chooseFrame`) on hostile QMZ files: the input
// is a whole QMZ file in memory, played by the player's own rules.
//
// Every check is worked out here from the raw bytes: the choice is one of the sampled records, it
// is the first of those whose colours vary most, its picture is the record as the player shows
// it, no more than the sampled records are read, and the shrunk picture fits the size asked for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "conv/colour.h"
#include "conv/thumbnail_frame.h"
#include "fuzz/fuzz_check.h"
#include "video/memory_source.h"
#include "video/open_check.h"
#include "video/video_file.h"

namespace {

// A source that counts the bytes read from it, to hold the choice to a few records.
class CountingSource final : public qmz::ByteSource {
public:
    explicit CountingSource(qmz::MemorySource& inner) : inner_(inner) {}
    [[nodiscard]] std::uint64_t size() const override { return inner_.size(); }
    [[nodiscard]] std::int64_t read(std::span<std::uint8_t> out) override {
        const std::int64_t got = inner_.read(out);
        read_ += got > 0 ? static_cast<std::uint64_t>(got) : 0;
        return got;
    }
    bool seek(std::uint64_t offset) override { return inner_.seek(offset); }
    [[nodiscard]] std::uint64_t bytesRead() const { return read_; }

private:
    qmz::MemorySource& inner_;
    std::uint64_t read_ = 0;
};

// Record `record` as the player shows it, looked up here byte by byte.
qmz::conv::RgbPicture shown(const std::uint8_t* data, const qmz::FrameGeometry& g,
                            std::int64_t record) {
    const std::uint8_t* base = data + qmz::frameOffset(g, record);
    qmz::conv::RgbPicture picture{qmz::kFrameWidth, g.frameHeight, {}};
    for (std::int32_t i = 0; i < qmz::kFrameWidth * g.frameHeight; ++i) {
        const std::uint8_t index = base[qmz::kPaletteSize + i];
        const auto colour =
            static_cast<std::uint16_t>(base[2 * index] | (base[2 * index + 1] << 8));
        picture.pixels.push_back(qmz::conv::rgb8Of(colour));
    }
    return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qmz::MemorySource memory(std::vector<std::uint8_t>(data, data + size));
    const qmz::CheckedFile checked = qmz::checkFile(memory);
    if (checked.status != qmz::OpenStatus::Playing) {
        return 0;
    }
    const qmz::FrameGeometry& g = checked.geometry;
    CountingSource source(memory);
    const std::optional<qmz::conv::ChosenFrame> chosen = qmz::conv::chooseFrame(source, g);
    const std::vector<std::int64_t> sampled = qmz::conv::sampledRecords(g.frameCount);
    QMZ_FUZZ_CHECK(source.bytesRead() <= sampled.size() * static_cast<std::uint64_t>(g.frameSize),
                   "only the sampled records are read");
    if (g.frameHeight == 0) {
        QMZ_FUZZ_CHECK(!chosen, "frames without rows give no picture");
        return 0;
    }
    // Every counted record lies inside the bytes, so one is always chosen.
    QMZ_FUZZ_CHECK(chosen.has_value(), "a playable file with rows gives a picture");

    double best = -1;
    std::int64_t first = -1;
    for (const std::int64_t record : sampled) {
        QMZ_FUZZ_CHECK(record >= 0 && record < g.frameCount, "a sampled record exists");
        if (const double spread = qmz::conv::colourSpread(shown(data, g, record)); spread > best) {
            best = spread;
            first = record;
        }
    }
    QMZ_FUZZ_CHECK(chosen->record == first, "the first sampled record whose colours vary most");
    const qmz::conv::RgbPicture expected = shown(data, g, chosen->record);
    QMZ_FUZZ_CHECK(chosen->picture.width == expected.width &&
                       chosen->picture.height == expected.height &&
                       chosen->picture.pixels == expected.pixels,
                   "the picture is the record as the player shows it");

    // The size the service asks for, from the last byte: 1 to 256.
    const int sizeAsked = 1 + data[size - 1];
    const qmz::conv::RgbPicture small = qmz::conv::shrinkToFit(chosen->picture, sizeAsked);
    const bool fits = small.width <= sizeAsked && small.height <= sizeAsked;
    const bool whole = small.width == chosen->picture.width &&
                       small.height == chosen->picture.height &&
                       small.pixels == chosen->picture.pixels;
    QMZ_FUZZ_CHECK(small.width >= 1 && small.height >= 1 && (fits || whole),
                   "the thumbnail fits the size asked for, or is the frame itself");
    QMZ_FUZZ_CHECK(!whole || qmz::kFrameWidth <= sizeAsked || g.frameHeight == 0,
                   "a frame larger than the size asked for is shrunk");
    QMZ_FUZZ_CHECK(small.pixels.size() == static_cast<std::size_t>(small.width) *
                                              static_cast<std::size_t>(small.height),
                   "one colour per pixel");
    return 0;
}
