// The seek bar as the mouse moves it: arrow buttons, clicks in the track with either button, and
// the thumb dragged across the track, alone and in the window where each position seeks.
#include "ui/seek_bar.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/form_fixture.h"

namespace {

using qmz::test::FormTest;
using qmz::test::randomFile;

// Where a part of the bar (an arrow button, the thumb, the track) lies, as its style draws it.
QRect partOf(const QScrollBar& bar, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar.orientation();
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar);
}

// A button event as the window system delivers it, with the buttons held after it.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void click(QWidget* widget, QPoint at, Qt::MouseButton button) {
    sendMouse(widget, QEvent::MouseButtonPress, at, button, button);
    sendMouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

// The designed bar: 505 x 16, 1 to 100, one frame per arrow click and per click in the track.
class SeekBarTest : public ::testing::Test {
protected:
    SeekBarTest() {
        bar->setGeometry(8, 40, 505, 16);
        bar->setRange(1, 100);
        bar->setSingleStep(1);
        bar->setPageStep(1);
        bar->setValue(50);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    SeekBar* bar = new SeekBar(&window);
};

TEST_F(SeekBarTest, ArrowsAndClicksInTheTrackMoveByOneWhicheverButton) {
    const QRect thumb = partOf(*bar, QStyle::SC_ScrollBarSlider);
    const QRect track = partOf(*bar, QStyle::SC_ScrollBarGroove);
    ASSERT_GT(thumb.left() - track.left(), 20);
    ASSERT_GT(track.right() - thumb.right(), 20);
    const QPoint beforeThumb(track.left() + 10, track.center().y());
    const QPoint afterThumb(track.right() - 10, track.center().y());
    const struct {
        const char* what;
        QPoint at;
        Qt::MouseButton button;
        int value;
    } cases[] = {
        {"add arrow", partOf(*bar, QStyle::SC_ScrollBarAddLine).center(), Qt::LeftButton, 51},
        {"sub arrow", partOf(*bar, QStyle::SC_ScrollBarSubLine).center(), Qt::LeftButton, 49},
        {"track after the thumb", afterThumb, Qt::LeftButton, 51},
        {"track before the thumb", beforeThumb, Qt::LeftButton, 49},
        {"track after the thumb, middle button", afterThumb, Qt::MiddleButton, 51},
        {"track before the thumb, middle button", beforeThumb, Qt::MiddleButton, 49},
    };
    for (const auto& c : cases) {
        bar->setValue(50);
        QSignalSpy changes(bar, &QScrollBar::valueChanged);
        click(bar, c.at, c.button);
        EXPECT_EQ(bar->value(), c.value) << c.what;
        EXPECT_EQ(changes.count(), 1) << c.what;
    }
}

TEST_F(SeekBarTest, DraggingTheThumbChangesThePositionAtEveryMove) {
    const QRect track = partOf(*bar, QStyle::SC_ScrollBarGroove);
    const QRect thumb = partOf(*bar, QStyle::SC_ScrollBarSlider);
    QPoint at = thumb.center();
    std::vector<int> reported;
    QObject::connect(bar, &QScrollBar::valueChanged, [&](int v) { reported.push_back(v); });

    sendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    std::vector<int> seen;
    while (at.x() + 40 < track.right() - thumb.width()) {  // short of the end
        at.rx() += 40;
        sendMouse(bar, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        seen.push_back(bar->value());
    }
    at.setX(track.right() + 50);  // past the end: clamped to the maximum
    sendMouse(bar, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    seen.push_back(bar->value());
    sendMouse(bar, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);

    ASSERT_GE(seen.size(), 3U);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i], seen[i - 1]) << "move " << i;  // no move is lost until the release
    }
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(reported, seen);  // one change per move, while the thumb moves
}

TEST_F(FormTest, EveryPositionTheDraggedThumbPassesSeeks) {
    openThroughDialog(makeFile("long.qmz", randomFile(2, 400)));
    ASSERT_TRUE(form.player().isPlaying());
    const QSignalBlocker noTimerTicks(form.Timer1);
    QScrollBar* bar = form.sbSeek;
    const QRect track = partOf(*bar, QStyle::SC_ScrollBarGroove);
    QPoint at = partOf(*bar, QStyle::SC_ScrollBarSlider).center();

    sendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    int previous = bar->value();
    int moves = 0;
    while (at.x() + 30 < track.right()) {
        at.rx() += 30;
        sendMouse(bar, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        ++moves;
        ASSERT_GT(bar->value(), previous) << "move " << moves;
        previous = bar->value();
        // The player stands where the thumb does, before the button is released.
        EXPECT_EQ(form.player().currentFrameIndex(), previous) << "move " << moves;
    }
    sendMouse(bar, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_GE(moves, 10);
    ASSERT_LT(previous, 400);

    form.Timer1Timer();  // the next tick shows the record after the last position dragged to
    EXPECT_EQ(form.Label1->text(), QString("Frame: %1/400").arg(previous + 1));
}

}  // namespace
