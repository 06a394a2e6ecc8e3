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

// A picture side of `frame` pixels times `zoom`, computed in 64 bits so a huge typed zoom cannot
// wrap, and kept within 0 and kMaxPictureSide.
[[nodiscard]] int zoomedSide(std::int32_t frame, int zoom);

// The side, in device pixels, of the square one frame pixel becomes at `zoom` on a display with
// `ratio` device pixels per logical pixel: zoom x ratio rounded to the nearest whole number, never
// under one and never over `maxBlock`.
[[nodiscard]] int blockSide(int zoom, double ratio, int maxBlock);
