// Runs once per display scale, with QT_SCALE_FACTOR set by CTest: every frame pixel must show as
// an equal square block of whole device pixels, in the exact colour, however the display scales.
#include <QBackingStore>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "tests/ui/form_fixture.h"
#include "ui/image_view.h"

namespace {

using qmz::test::FormTest;
using qmz::test::randomFile;
using qmz::test::shownColour;

// The scale CTest asked for; 1 when run by hand without one.
qreal askedScale() {
    bool ok = false;
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? scale : 1.0;
}

// The rule the view follows: zoom x scale rounded to the nearest whole device pixel.
int expectedBlock(int zoom) {
    return std::max(1, static_cast<int>(std::lround(zoom * askedScale())));
}

// Checks that `shown` (device pixels) holds `frame` as blocks of `block` pixels from `origin`
// within `visible`, and the background colour from the picture's end to `visibleEnd`.
::testing::AssertionResult showsInBlocks(const QImage& shown, QPoint origin, const QRect& visible,
                                         const QImage& frame, int block, QRgb background) {
    const QRect picture(origin, frame.size() * block);
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        for (int x = visible.left(); x <= visible.right(); ++x) {
            QRgb want = background;
            if (picture.contains(x, y)) {
                const auto* row = reinterpret_cast<const std::uint16_t*>(
                    frame.constScanLine((y - origin.y()) / block));
                want = shownColour(row[(x - origin.x()) / block]);
            }
            if ((shown.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF)) {
                return ::testing::AssertionFailure()
                       << "device pixel " << x << "," << y << " is " << std::hex
                       << (shown.pixel(x, y) & 0xFFFFFF) << ", not " << (want & 0xFFFFFF)
                       << std::dec << " (block " << block << ", picture from " << origin.x() << ","
                       << origin.y() << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(DisplayScale, TheDisplayIsScaledAsAsked) {
    QWidget probe;
    probe.show();
    EXPECT_DOUBLE_EQ(probe.devicePixelRatioF(), askedScale());
}

TEST(DisplayScale, TheViewDrawsEveryFramePixelAsAnEqualSquareBlock) {
    const QImage frame = qmz::test::patternedFrame(5);
    const qreal scale = askedScale();
    for (int zoom = 1; zoom <= 6; ++zoom) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        ImageView view;
        view.pictureChanged(frame);
        view.setPictureSize(256 * zoom, 5 * zoom);
        const int block = expectedBlock(zoom);
        // The control holds the whole picture with less than one logical pixel to spare.
        const QSizeF deviceSize = QSizeF(view.size()) * scale;
        EXPECT_GE(deviceSize.width(), 256 * block);
        EXPECT_LT(deviceSize.width(), 256 * block + scale);
        EXPECT_GE(deviceSize.height(), 5 * block);
        EXPECT_LT(deviceSize.height(), 5 * block + scale);

        const QImage shown = view.grab().toImage();
        ASSERT_DOUBLE_EQ(shown.devicePixelRatio(), scale);
        EXPECT_TRUE(showsInBlocks(shown, QPoint(0, 0), shown.rect(), frame, block,
                                  view.palette().window().color().rgb()));
    }
}

// The real window, painted into its own backing store (the view's fast path) and read back from
// there; the offscreen platform's screen grab crops a scaled window to its logical size.
TEST_F(FormTest, TheWindowShowsExactBlocksAtEveryZoom) {
    const auto o = randomFile(30, 3);
    openThroughDialog(makeFile("scaled.qmz", o));
    ASSERT_TRUE(form.player().isPlaying());
    const QSignalBlocker noTimerTicks(form.Timer1);
    form.Timer1Timer();
    const QImage frame = qmz::test::expectedImage(o, 0);
    const qreal scale = askedScale();
    for (int zoom = 1; zoom <= 6; ++zoom) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        typeZoom(QString::number(zoom));
        form.repaint();
        const auto* store = dynamic_cast<const QImage*>(form.backingStore()->paintDevice());
        ASSERT_NE(store, nullptr);
        const QImage screen = store->copy();
        ASSERT_EQ(screen.size(), (QSizeF(form.size()) * scale).toSize());
        const QWidget* viewport = form.ScrollBox1->viewport();
        const QPointF at = QPointF(form.Image1->mapTo(&form, QPoint(0, 0))) * scale;
        const QPoint origin(qRound(at.x()), qRound(at.y()));
        const QRectF area(QPointF(viewport->mapTo(&form, QPoint(0, 0))) * scale,
                          QSizeF(viewport->size()) * scale);
        // Whole device pixels well inside the viewport; its edges may share a pixel with the
        // panel or a scroll bar.
        const QRect inner = area.toAlignedRect().adjusted(1, 1, -1, -1);
        const QRect pictureArea(origin, frame.size() * expectedBlock(zoom));
        EXPECT_TRUE(
            showsInBlocks(screen, origin, inner & pictureArea, frame, expectedBlock(zoom), 0));
    }
}

}  // namespace
