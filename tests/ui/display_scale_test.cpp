// Runs once per display scale, with QT_SCALE_FACTOR set by CTest: every frame pixel must show as
// an equal square block of whole device pixels, in the exact colour, however the display scales.
#include <QBackingStore>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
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

// The window's picture as its backing store holds it (the view's fast path paints there) shows
// `frame` in exact blocks for `zoom` at `scale`. The offscreen platform's screen grab would crop a
// scaled window to its logical size, so the store is read directly.
::testing::AssertionResult windowShowsInBlocks(TForm1& form, const QImage& frame, int zoom,
                                               qreal scale) {
    form.repaint();
    const auto* store = dynamic_cast<const QImage*>(form.backingStore()->paintDevice());
    if (store == nullptr) {
        return ::testing::AssertionFailure() << "the backing store is not an image";
    }
    const QImage screen = store->copy();
    if (screen.size() != (QSizeF(form.size()) * scale).toSize()) {
        return ::testing::AssertionFailure() << "the backing store is " << screen.width() << "x"
                                             << screen.height() << " device pixels";
    }
    const QWidget* viewport = form.ScrollBox1->viewport();
    const QPointF at = QPointF(form.Image1->mapTo(&form, QPoint(0, 0))) * scale;
    const QPoint origin(qRound(at.x()), qRound(at.y()));
    const QRectF area(QPointF(viewport->mapTo(&form, QPoint(0, 0))) * scale,
                      QSizeF(viewport->size()) * scale);
    // Whole device pixels well inside the viewport; its edges may share a pixel with the panel or
    // a scroll bar.
    const QRect inner = area.toAlignedRect().adjusted(1, 1, -1, -1);
    const int block = std::max(1, static_cast<int>(std::lround(zoom * scale)));
    const QRect pictureArea(origin, frame.size() * block);
    return showsInBlocks(screen, origin, inner & pictureArea, frame, block, 0);
}

TEST_F(FormTest, TheWindowShowsExactBlocksAtEveryZoom) {
    const auto o = randomFile(30, 3);
    openThroughDialog(makeFile("scaled.qmz", o));
    ASSERT_TRUE(form.player().isPlaying());
    const QSignalBlocker noTimerTicks(form.Timer1);
    form.Timer1Timer();
    const QImage frame = qmz::test::expectedImage(o, 0);
    for (int zoom = 1; zoom <= 6; ++zoom) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        typeZoom(QString::number(zoom));
        EXPECT_TRUE(windowShowsInBlocks(form, frame, zoom, askedScale()));
    }
}

// Run on two offscreen screens, unscaled and at 1.5 (two_screens.json), not under
// QT_SCALE_FACTOR: moving the window between them resizes the view and keeps the blocks exact.
TEST_F(FormTest, TheViewFollowsItsWindowToAScreenOfAnotherScale) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    ASSERT_DOUBLE_EQ(screens[0]->devicePixelRatio(), 1.0);
    ASSERT_DOUBLE_EQ(screens[1]->devicePixelRatio(), 1.5);
    const auto o = randomFile(30, 3);
    openThroughDialog(makeFile("moved.qmz", o));
    ASSERT_TRUE(form.player().isPlaying());
    const QSignalBlocker noTimerTicks(form.Timer1);
    form.Timer1Timer();
    typeZoom("1");
    const QImage frame = qmz::test::expectedImage(o, 0);
    const struct {
        QScreen* screen;
        QSize view;  // 256 x 30 in 1-pixel blocks, or in 2-pixel blocks at 1.5
    } moves[] = {{screens[1], {342, 40}}, {screens[0], {256, 30}}, {screens[1], {342, 40}}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.screen->name().toStdString());
        form.windowHandle()->setScreen(move.screen);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.Image1->size(), move.view);
        // Grabbed rather than read from the backing store, which the offscreen platform does not
        // reallocate for the new scale.
        const QImage shown = form.Image1->grab().toImage();
        const qreal scale = move.screen->devicePixelRatio();
        ASSERT_DOUBLE_EQ(shown.devicePixelRatio(), scale);
        const int block = scale == 1.0 ? 1 : 2;
        EXPECT_TRUE(showsInBlocks(shown, QPoint(0, 0), QRect(QPoint(0, 0), frame.size() * block),
                                  frame, block, 0));
    }
}

}  // namespace
