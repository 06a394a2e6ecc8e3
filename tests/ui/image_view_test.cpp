/*
 * Checks how a 15-bit frame becomes what the screen shows: its conversion to RGB32, the size of
 * the blocks for a zoom and a device pixel ratio, and the painting of those blocks. The free
 * functions are first called directly on plain images. An ImageView is then given a frame with
 * pictureChanged and a size with setPictureSize, and drawn through render or grab. The painting
 * tests compare every pixel with expectedAt, which works the colour out from the frame alone. They
 * mask off the top byte, since only red, green and blue matter.
 */
#include "ui/image_view.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "tests/ui/widget_helpers.h"

namespace {

TEST(ImageView, ConversionMatchesQtForEvery15BitCodeAndIgnoresBit15) {
    // 256 x 256 pixels hold each 16-bit value once: pixel (x, y) is y * 256 + x. The lower half of
    // the image repeats the upper half's colours with bit 15 set.
    QImage all(256, 256, QImage::Format_RGB555);
    for (int y = 0; y < 256; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(all.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            row[x] = static_cast<std::uint16_t>(y * 256 + x);
        }
    }
    // Starting from a null image makes the conversion create its own output in the right size and
    // format.
    QImage ours;
    convertFrameToRgb32(all, ours);
    const QImage qts = all.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ours.format(), QImage::Format_RGB32);
    EXPECT_EQ(ours, qts);
    // 0x7C00 is 31744, which lies at x 0, y 124, and has only the five red bits set. 0xFC00 is the
    // same colour with bit 15 added, at x 0, y 252.
    EXPECT_EQ(ours.pixel(0x7C00 % 256, 0x7C00 / 256), qRgb(255, 0, 0));
    EXPECT_EQ(ours.pixel(0xFC00 % 256, 0xFC00 / 256), qRgb(255, 0, 0));
}

TEST(ImageView, ConversionReusesItsImageAndHandlesAnEmptyFrame) {
    QImage frame(256, 10, QImage::Format_RGB555);
    frame.fill(0x03E0);
    // The output already has the frame's size and the right format, which is the case where its
    // memory can be kept.
    QImage out(256, 10, QImage::Format_RGB32);
    // constBits never detaches the image, so an equal address afterwards means that the same
    // buffer was written to.
    const uchar* before = out.constBits();
    convertFrameToRgb32(frame, out);
    EXPECT_EQ(out.constBits(), before);
    EXPECT_EQ(out.pixel(5, 5), qRgb(0, 255, 0));

    // A height of zero makes this a null image. The output must become null as well, not keep the
    // green picture from before.
    convertFrameToRgb32(QImage(256, 0, QImage::Format_RGB555), out);
    EXPECT_TRUE(out.isNull());
}

// The colour the screen must show at picture pixel (x, y) for `frame` at `zoom`.
QRgb expectedAt(const QImage& frame, int zoom, int x, int y) {
    // Integer division maps a whole block back to its frame pixel. At zoom 3, picture pixel (7, 4)
    // comes from frame pixel (2, 1).
    const auto* row = reinterpret_cast<const std::uint16_t*>(frame.constScanLine(y / zoom));
    return qmz::test::shownColour(row[x / zoom]) & 0xFFFFFF;
}

TEST(ImageView, BlocksAreZoomTimesScaleInWholeDevicePixelsAndTheControlJustHoldsThem) {
    const struct {
        int zoom;
        qreal ratio;
        // Zoom times ratio, rounded to the nearest whole number with halves going up, and at least
        // 1. 2 x 1.25 = 2.5 gives 3, and 1 x 0.25 still gives 1.
        int block;
        // The blocks' device size divided by the ratio and rounded up, so that no block is cut
        // off: 256 x 3 / 1.25 = 614.4 gives 615.
        QSize logical;  // for a 256 x 255 frame
    } cases[] = {
        {1, 1.0, 1, {256, 255}},    {6, 1.0, 6, {1536, 1530}},  {1, 1.25, 1, {205, 204}},
        {2, 1.25, 3, {615, 612}},   {4, 1.25, 5, {1024, 1020}}, {1, 1.5, 2, {342, 340}},
        {2, 1.5, 3, {512, 510}},    {3, 1.5, 5, {854, 850}},    {1, 2.0, 2, {256, 255}},
        {5, 2.0, 10, {1280, 1275}}, {1, 0.75, 1, {342, 340}},   {1, 0.25, 1, {1024, 1020}},
    };
    for (const auto& c : cases) {
        const int block = blockSide(c.zoom, c.ratio);
        EXPECT_EQ(block, c.block) << c.zoom << " x " << c.ratio;
        EXPECT_EQ(logicalSizeFor(QSize(256, 255), block, c.ratio), c.logical)
            << c.zoom << " x " << c.ratio;
    }
    // Nothing wraps, and nothing passes Qt's widget size.
    EXPECT_EQ(blockSide(INT_MAX, 2.0), QWIDGETSIZE_MAX);
    // 256 times this block side no longer fits a 32-bit int, even before the division by 0.5
    // doubles it.
    EXPECT_EQ(logicalSizeFor(QSize(256, 255), QWIDGETSIZE_MAX, 0.5),
              QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST(ImageView, DirectPaintWritesExactBlocksOnlyWhereExposed) {
    const QImage frame = qmz::test::patternedFrame(5);
    // One buffer serves every zoom and format, so each call meets whatever the previous one left
    // in it.
    std::vector<std::uint32_t> scratch;
    // No 5-bit channel widens to 1, 2 or 3, so this colour cannot be mistaken for a painted pixel.
    const QRgb untouched = qRgb(1, 2, 3);
    for (const int zoom : {1, 2, 3, 6, 7}) {
        for (const auto format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            QImage target(300, 40, format);
            target.fill(untouched);
            const QPoint origin(-5, 4);  // picture partly left of the target
            // Two exposed strips that start and end inside frame pixels.
            QRegion region(QRect(1, 1, 2 * zoom + 3, 2 * zoom + 1));
            // At zoom 1 the picture is only 256 x 5, so this strip runs past its right and bottom
            // edges, where nothing may be painted.
            region += QRect(100, 3, 187, 9);
            paintZoomed(target, origin, region, frame, zoom, scratch);
            const QRect picture(0, 0, 256 * zoom, 5 * zoom);
            for (int ty = 0; ty < target.height(); ++ty) {
                for (int tx = 0; tx < target.width(); ++tx) {
                    // The region is in picture coordinates. Target pixel (0, 4) is picture pixel
                    // (5, 0).
                    const QPoint p = QPoint(tx, ty) - origin;
                    const QRgb got = target.pixel(tx, ty) & 0xFFFFFF;
                    const QRgb want = region.contains(p) && picture.contains(p)
                                          ? expectedAt(frame, zoom, p.x(), p.y())
                                          : untouched & 0xFFFFFF;
                    ASSERT_EQ(got, want)
                        << "zoom " << zoom << " format " << format << " at " << tx << "," << ty;
                }
            }
        }
    }
}

TEST(ImageView, PaintsTheSameOnEveryKindOfTarget) {
    const QImage frame = qmz::test::patternedFrame(4);
    ImageView view;
    view.pictureChanged(frame);
    view.setPictureSize(256 * 3, 4 * 3);
    // RGB32 is painted directly; non-premultiplied ARGB32 goes through Qt's scaler instead.
    for (const auto format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        // The ten extra pixels leave a margin at the top and left, as the view is rendered at (10,
        // 10).
        QImage rendered(256 * 3 + 10, 4 * 3 + 10, format);
        rendered.fill(Qt::white);
        view.render(&rendered, QPoint(10, 10));
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 768; ++x) {
                ASSERT_EQ(rendered.pixel(x + 10, y + 10) & 0xFFFFFF, expectedAt(frame, 3, x, y))
                    << "format " << format << " at " << x << "," << y;
            }
        }
        // A point in the margin must stay white: the view paints nothing outside itself.
        EXPECT_EQ(rendered.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
    }
}

TEST(ImageView, EveryFramePixelBecomesAnExactZoomBlock) {
    const QImage frame = qmz::test::patternedFrame(4);
    for (const int zoom : {1, 3, 6}) {
        // A new view for each zoom keeps one size from carrying anything over to the next.
        ImageView view;
        view.pictureChanged(frame);
        view.setPictureSize(256 * zoom, 4 * zoom);
        const QImage shown = view.grab().toImage();
        // This holds at a device pixel ratio of 1, as a grabbed image is measured in device
        // pixels. It also keeps the loops below within the frame's four rows.
        ASSERT_EQ(shown.size(), QSize(256 * zoom, 4 * zoom));
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF, expectedAt(frame, zoom, x, y))
                    << "zoom " << zoom << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
