// How large the picture is drawn: the frame times the zoom, in whole blocks of device pixels, and
// never larger than the face can hold. The desktop window and the web page size their pictures by
// these rules alone.
#pragma once

#include <cstdint>

// The largest side the picture is given, whatever the zoom: what a Qt widget can be.
inline constexpr int kMaxPictureSide = (1 << 24) - 1;

// The largest side of the page's canvas, in device pixels. A canvas keeps its whole backing store
// in memory (four bytes a pixel, and the browser keeps copies of it), so a typed zoom of 60 would
// take gigabytes; 4096 keeps a 255-row picture near 64 MiB and is still 16 device pixels a frame
// pixel.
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
