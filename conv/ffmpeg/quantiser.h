// Turning a picture into one frame record: its own palette of at most 256 15-bit colours and a
// palette index for every pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qmz::conv {

// How much of its error quantising spreads to the neighbouring pixels.
enum class Dither {
    None,    // each pixel its nearest palette colour
    Gentle,  // half the error an 8-bit palette leaves, before the palette is rounded to 15 bits
    Full,    // all of the error of a 15-bit palette: no bands, but grain over every smooth area
};

// Turns 256 x height RGBA pictures into frame records with libimagequant: at most 256 colours,
// rounded to 5-5-5 values, written with bit 15 clear.
class Quantiser {
public:
    explicit Quantiser(Dither dither);
    ~Quantiser();
    Quantiser(const Quantiser&) = delete;
    Quantiser& operator=(const Quantiser&) = delete;

    // Fills `record` (512 + 256 * height bytes). Returns an empty string or the reason.
    [[nodiscard]] std::string quantise(std::span<const std::uint8_t> rgba, int height,
                                       std::span<std::uint8_t> record);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What a libimagequant result code (its liq_error) means, in words: the failure a conversion
// reports. A code this build does not know is given by its number.
[[nodiscard]] std::string imagequantErrorText(int code);

}  // namespace qmz::conv
