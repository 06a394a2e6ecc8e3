// How large the picture is drawn: the frame times the zoom, in whole blocks of device pixels, and
// never larger than the face can hold. The desktop window and the web page size their pictures by
// these rules alone.
#pragma once

#include <cstdint>

// The largest side the picture is given, whatever the zoom: what a Qt widget can be.
inline constexpr int kMaxPictureSide = (1 << 24) - 1;

// The largest side of the page's picture, in device pixels. A canvas keeps its whole backing store
// in memory (four bytes a pixel, and the browser keeps copies of it), so a typed zoom of 60 would
// take gigabytes; 4096 keeps a 255-row picture near 64 MiB and is still 16 device pixels a frame
// pixel. The canvas around it is at most a few logical pixels larger (wholeDeviceSide).
inline constexpr int kMaxCanvasSide = 4096;

// The largest side of the Windows window's picture, in device pixels: window sizes reach a
// program in 16-bit words (WM_SIZE), so a larger picture could not be scrolled to its end.
inline constexpr int kMaxWindowSide = 32767;

// A picture side of `frame` pixels times `zoom`, computed in 64 bits so a huge typed zoom cannot
// wrap, and kept within 0 and kMaxPictureSide.
[[nodiscard]] int zoomedSide(std::int32_t frame, int zoom);

// The side, in device pixels, of the square one frame pixel becomes at `zoom` on a display with
// `ratio` device pixels per logical pixel: zoom x ratio rounded to the nearest whole number, never
// under one and never over `maxBlock`.
[[nodiscard]] int blockSide(int zoom, double ratio, int maxBlock);

// The zoom a picture of `width` x `height` was sized for by zoomedSide: its width a whole number
// of frame widths and its height a whole number of rows at that zoom. 0 for a size no zoom of
// one or more gives exactly (a zoom of 0, or one so large that the sides were held at
// kMaxPictureSide), which a face shows at its size as given.
[[nodiscard]] int zoomOfPictureSize(int width, int height);

// The largest denominator of a ratio that wholeDeviceSide gives a view of whole device pixels: a
// browser keeps places in 64ths of a CSS pixel (Chromium) or 60ths (Firefox), and no place finer
// than that could be a device pixel's anyway.
inline constexpr int kMaxRatioDenominator = 64;

// A view's side in logical pixels and the device pixels it covers.
struct ViewSide {
    double logical = 0;
    int device = 0;
};

// The smallest view that holds `pixels` device pixels at `ratio` device pixels per logical pixel
// and is both a whole number of logical pixels and a whole number of device pixels: for a ratio
// p / q in lowest terms, the least multiple of q logical pixels that holds them. A browser lays
// such a view out, and shows it, without scaling it, even where it keeps views in whole logical
// pixels (Chromium's device emulation); the picture fills it from its start and the rest shows
// the background. A ratio with no denominator up to kMaxRatioDenominator cannot be given whole
// device pixels: the view is then the pixels' own size, `pixels` / `ratio`.
[[nodiscard]] ViewSide wholeDeviceSide(int pixels, double ratio);
