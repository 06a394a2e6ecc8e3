#include "ui/image_view.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/ui/widget_helpers.h"

namespace {

TEST(ImageView, ConversionMatchesQtForEvery15BitCodeAndIgnoresBit15) {
    QImage all(256, 256, QImage::Format_RGB555);
    for (int y = 0; y < 256; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(all.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            row[x] = static_cast<std::uint16_t>(y * 256 + x);
        }
    }
    QImage ours;
    convertFrameToRgb32(all, ours);
    const QImage qts = all.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ours.format(), QImage::Format_RGB32);
    EXPECT_EQ(ours, qts);
    EXPECT_EQ(ours.pixel(0x7C00 % 256, 0x7C00 / 256), qRgb(255, 0, 0));
    EXPECT_EQ(ours.pixel(0xFC00 % 256, 0xFC00 / 256), qRgb(255, 0, 0));
}

TEST(ImageView, ConversionReusesItsImageAndHandlesAnEmptyFrame) {
    QImage frame(256, 10, QImage::Format_RGB555);
    frame.fill(0x03E0);
    QImage out(256, 10, QImage::Format_RGB32);
    const uchar* before = out.constBits();
    convertFrameToRgb32(frame, out);
    EXPECT_EQ(out.constBits(), before);
    EXPECT_EQ(out.pixel(5, 5), qRgb(0, 255, 0));

    convertFrameToRgb32(QImage(256, 0, QImage::Format_RGB555), out);
    EXPECT_TRUE(out.isNull());
}

TEST(ImageView, EveryFramePixelBecomesAnExactZoomBlock) {
    QImage frame(256, 4, QImage::Format_RGB555);
    for (int y = 0; y < 4; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(frame.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            row[x] = static_cast<std::uint16_t>((x * 131 + y * 4099) & 0x7FFF);
        }
    }
    for (const int zoom : {1, 3, 6}) {
        ImageView view;
        view.pictureChanged(frame);
        view.setPictureSize(256 * zoom, 4 * zoom);
        const QImage shown = view.grab().toImage();
        ASSERT_EQ(shown.size(), QSize(256 * zoom, 4 * zoom));
        for (int y = 0; y < shown.height(); ++y) {
            const auto* src = reinterpret_cast<const std::uint16_t*>(frame.constScanLine(y / zoom));
            for (int x = 0; x < shown.width(); ++x) {
                ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF,
                          qmz::test::shownColour(src[x / zoom]) & 0xFFFFFF)
                    << "zoom " << zoom << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
