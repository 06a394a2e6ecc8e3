// Enlarging a picture without smoothing, as the player's window and qmzconv's export do: each
// pixel of a row repeated side by side (here), and each such row copied down its block (by the
// caller, which knows its rows' layout).
#pragma once

#include <algorithm>

namespace qmz {

namespace detail {

// A fixed factor lets the compiler keep the loop tight.
template <int Times, class Pixel>
void repeatEachPixelBy(const Pixel* in, int count, Pixel* out) {
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < Times; ++k) {
            out[i * Times + k] = in[i];
        }
    }
}

}  // namespace detail

// Writes `count` pixels of `in`, each `times` times over, to `out`, which holds count x times and
// does not overlap `in`.
template <class Pixel>
void repeatEachPixel(const Pixel* in, int count, int times, Pixel* out) {
    switch (times) {
        case 1:
            std::copy_n(in, count, out);
            return;
        case 2:
            return detail::repeatEachPixelBy<2>(in, count, out);
        case 3:
            return detail::repeatEachPixelBy<3>(in, count, out);
        case 4:
            return detail::repeatEachPixelBy<4>(in, count, out);
        case 5:
            return detail::repeatEachPixelBy<5>(in, count, out);
        case 6:
            return detail::repeatEachPixelBy<6>(in, count, out);
        default:
            // A plain loop: std::fill_n of bytes becomes a memset call per pixel, which costs
            // more than the few stores it makes.
            for (int i = 0; i < count; ++i) {
                for (int k = 0; k < times; ++k) {
                    *out++ = in[i];
                }
            }
    }
}

}  // namespace qmz
