/*
 * Drives the player's form as a user would, through clicks, keys and the file dialog, and compares
 * what it shows with what the opened file should give. Tests of the starting state and layout come
 * first, then focus, keys and zoom, then playback, the dialog and files that cannot play.
 * GoogleTest builds a new fixture for each test, so each begins with a form that has nothing open.
 * A modal dialog blocks the click that opens it, so its handler is registered with whenModalShows
 * beforehand. Tests that compare single frames block Timer1's signals and call Timer1Timer by
 * hand.
 */
#include "ui/form1.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "tests/ui/form_fixture.h"
#include "ui/error_box.h"
#include "ui/image_view.h"
#include "ui/panel.h"
#include "ui/spin_edit.h"

namespace {

using qmz::gen::Options;
using qmz::test::allPixels;
using qmz::test::DialogsShown;
using qmz::test::FormTest;
using qmz::test::randomFile;
using qmz::test::shownColour;
using qmz::test::whenModalShows;

TEST_F(FormTest, StartsBlackAtZoomTwoWithNothingPlaying) {
    EXPECT_EQ(form.windowTitle(), "Quimzel player");
    // With nothing open the picture is 256 by 192, doubled by the starting zoom of 2.
    EXPECT_EQ(form.Image1->size(), QSize(512, 384));
    EXPECT_TRUE(allPixels(picture(), qRgb(0, 0, 0)));
    EXPECT_EQ(form.Label1->text(), "Frame: 0/0");
    EXPECT_EQ(form.seZoom->text(), "2");
    EXPECT_EQ(form.Label3->text(), "0 FPS");
    EXPECT_EQ(form.sbSeek->minimum(), 1);
    // The range before a file is opened; opening one sets the maximum to its number of frames.
    EXPECT_EQ(form.sbSeek->maximum(), 100);
    EXPECT_EQ(form.sbSeek->value(), 1);
    EXPECT_EQ(form.btnPause->text(), "Pause");
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_TRUE(form.Timer2->isActive());

    form.sbSeek->setValue(50);  // nothing is open: moving the bar does nothing else
    EXPECT_FALSE(form.player().isPlaying());
    EXPECT_EQ(form.Label1->text(), "Frame: 0/0");
    EXPECT_TRUE(allPixels(picture(), qRgb(0, 0, 0)));
}

// The panel and the view share the form's height without a gap: 65 for the panel and 436 below it
// make 501.
TEST_F(FormTest, ControlsStandWhereDesignedWithTheirTexts) {
    const struct {
        QWidget* widget;
        QWidget* parent;
        QRect geometry;
        QString text;
    } controls[] = {
        {form.Panel1, &form, {0, 0, 568, 65}, {}},
        {form.btnOpenQMZ, form.Panel1, {8, 8, 72, 25}, "Open QMZ..."},
        {form.btnPause, form.Panel1, {80, 8, 48, 25}, "Pause"},
        {form.btnStop, form.Panel1, {128, 8, 49, 25}, "Stop"},
        {form.seZoom, form.Panel1, {320, 8, 57, 22}, "2"},
        {form.sbSeek, form.Panel1, {8, 40, 505, 16}, {}},
        {form.ScrollBox1, &form, {0, 65, 568, 436}, {}},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.widget->parentWidget(), c.parent) << c.widget->metaObject()->className();
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.text.toStdString();
        // Text is compared for the push buttons here; for the rest it serves to name a control
        // when its geometry is wrong.
        if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(button->text(), c.text);
        }
    }
    EXPECT_EQ(form.size(), QSize(568, 501));
    EXPECT_EQ(form.sbSeek->orientation(), Qt::Horizontal);
    EXPECT_EQ(form.sbSeek->singleStep(), 1);
    EXPECT_EQ(form.sbSeek->pageStep(), 1);
    EXPECT_EQ(form.seZoom->minValue(), 1);
    EXPECT_EQ(form.seZoom->maxValue(), 6);
    EXPECT_EQ(form.ScrollBox1->widget(), form.Image1);
    // In milliseconds, so playback runs at a little under 13 frames a second.
    EXPECT_EQ(form.Timer1->interval(), 78);
    EXPECT_EQ(form.Timer1->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(form.Timer2->interval(), 1000);

    // Labels keep their places and fit their texts.
    const struct {
        QLabel* label;
        QPoint at;
        QString text;
    } labels[] = {
        {form.Label1, {184, 13}, "Frame: 0/0"},
        {form.Label2, {288, 13}, "Zoom:"},
        {form.Label3, {384, 8}, "0 FPS"},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(l.label->parentWidget(), form.Panel1);
        EXPECT_EQ(l.label->pos(), l.at) << l.text.toStdString();
        EXPECT_EQ(l.label->text(), l.text);
        // A label must be exactly as large as its text needs, so a longer frame count is not cut
        // off.
        EXPECT_EQ(l.label->size(), l.label->sizeHint()) << l.text.toStdString();
    }
}

// The order differs from the one on screen: Pause stands beside Open but comes after the zoom
// field. The last step returns to the Open button, which shows that these six controls form the
// whole cycle.
TEST_F(FormTest, TabVisitsOpenStopSeekZoomPauseThenTheView) {
    form.btnOpenQMZ->setFocus(Qt::TabFocusReason);
    const QWidget* expected[] = {form.btnStop,  form.sbSeek,     form.seZoom,
                                 form.btnPause, form.ScrollBox1, form.btnOpenQMZ};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The zoom field's text box holds the focus on the field's behalf.
        if (focus != nullptr && focus->parentWidget() == form.seZoom) {
            focus = form.seZoom;
        }
        EXPECT_EQ(focus, next) << (focus ? focus->metaObject()->className() : "none");
    }
}

TEST_F(FormTest, SeekBarKeysMoveTheExpectedWay) {
    form.sbSeek->setFocus(Qt::TabFocusReason);
    // Each step goes on from the value the previous one left. Starting at 50 leaves room both
    // ways, and since a page is one step here, Page Down moves 50 to 51 just as Right does.
    form.sbSeek->setValue(50);
    const struct {
        Qt::Key key;
        int value;
    } steps[] = {{Qt::Key_Right, 51}, {Qt::Key_Down, 52},     {Qt::Key_Left, 51},
                 {Qt::Key_Up, 50},    {Qt::Key_PageDown, 51}, {Qt::Key_PageUp, 50},
                 {Qt::Key_End, 100},  {Qt::Key_Home, 1}};
    for (const auto& s : steps) {
        QTest::keyClick(form.sbSeek, s.key);
        EXPECT_EQ(form.sbSeek->value(), s.value) << s.key;
    }
}

// The picture follows the raw number while typing, and leaving the field brings that number into 1
// to 6. So "9" first gives 9 * 256 = 2304 wide, then becomes "6" and 1536. An empty field counts
// as zoom 1 and stays empty, while "0" shrinks the picture to nothing until leaving makes it "1".
TEST_F(FormTest, ZoomFieldResizesThePictureAsTypedAndSettlesOnLeaving) {
    const struct {
        const char* typed;
        QSize whileTyping;
        const char* afterLeaving;
        QSize afterwards;
    } cases[] = {
        {"9", {2304, 1728}, "6", {1536, 1152}},
        {"", {256, 192}, "", {256, 192}},
        {"0", {0, 0}, "1", {256, 192}},
        {"3", {768, 576}, "3", {768, 576}},
    };
    for (const auto& c : cases) {
        typeZoom(c.typed);
        EXPECT_EQ(form.Image1->size(), c.whileTyping) << c.typed;
        leaveZoom();
        EXPECT_EQ(form.seZoom->text(), QString(c.afterLeaving)) << c.typed;
        EXPECT_EQ(form.Image1->size(), c.afterwards) << c.typed;
    }
    // Stepping up from an empty field gives 2, in keeping with empty counting as 1.
    typeZoom("");
    QTest::keyClick(form.seZoom, Qt::Key_Up);
    EXPECT_EQ(form.seZoom->text(), "2");
    EXPECT_EQ(form.Image1->size(), QSize(512, 384));
}

TEST_F(FormTest, AHugeTypedZoomIsCappedAndStillPaints) {
    // 99999999 * 256 is about 25.6 thousand million, far more than a 32-bit int holds. The size
    // must therefore be limited without the product wrapping round; QWIDGETSIZE_MAX is the largest
    // side Qt allows a widget.
    typeZoom("99999999");
    EXPECT_EQ(form.Image1->size(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // Grabs the viewport and not the picture widget, whose full image would be far too large to
    // allocate.
    const QImage visible = form.ScrollBox1->viewport()->grab().toImage();
    EXPECT_TRUE(allPixels(visible, qRgb(0, 0, 0)));
    leaveZoom();
    EXPECT_EQ(form.Image1->size(), QSize(1536, 1152));
}

TEST_F(FormTest, ZoomSixOnA192RowFileScrolls) {
    openThroughDialog(makeFile("tall.qmz", randomFile(192, 3)));
    ASSERT_TRUE(form.player().isPlaying());
    typeZoom("6");
    EXPECT_EQ(form.Image1->size(), QSize(1536, 1152));
    // Lets pending layout and show events run, since the scroll bars' visibility and range are
    // read next.
    QApplication::processEvents();
    EXPECT_TRUE(form.ScrollBox1->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(form.ScrollBox1->verticalScrollBar()->isVisible());
    // The bar's range is the part of the picture that does not fit: its width less the visible
    // width.
    EXPECT_EQ(form.ScrollBox1->horizontalScrollBar()->maximum(),
              1536 - form.ScrollBox1->viewport()->width());
}

TEST_F(FormTest, ResizingMovesOnlyThePanelWidthAndTheView) {
    // The view takes the height the panel leaves, 700 - 65 = 635, and the controls in the panel
    // keep their places.
    form.resize(900, 700);
    EXPECT_EQ(form.Panel1->geometry(), QRect(0, 0, 900, 65));
    EXPECT_EQ(form.ScrollBox1->geometry(), QRect(0, 65, 900, 635));
    EXPECT_EQ(form.sbSeek->geometry(), QRect(8, 40, 505, 16));
    EXPECT_EQ(form.btnStop->geometry(), QRect(128, 8, 49, 25));
    EXPECT_EQ(form.seZoom->geometry(), QRect(320, 8, 57, 22));
    // Lower than the panel's 65, so the view's height must stop at 0 and not become 40 - 65 = -25.
    form.resize(300, 40);
    EXPECT_EQ(form.Panel1->width(), 300);
    EXPECT_EQ(form.ScrollBox1->height(), 0);
}

TEST_F(FormTest, PlaysAWholeFileOpenedThroughTheDialog) {
    const Options o = randomFile(30, 4);
    openThroughDialog(makeFile("movie.qmz", o));
    ASSERT_TRUE(form.player().isPlaying());
    EXPECT_TRUE(form.Timer1->isActive());
    // Ticks come from the test alone from here on, so each check sees a known frame.
    const QSignalBlocker noTimerTicks(form.Timer1);
    const int first = form.player().currentFrameIndex();
    // Opening shows no frame yet; the index stays at 0 until the first tick.
    ASSERT_EQ(first, 0);
    // Records count from 0 but the label and the bar from 1, so the tick that shows record 0 gives
    // "Frame: 1/4" and bar value 1.
    for (int record = 0; record < 4; ++record) {
        form.Timer1Timer();
        ASSERT_EQ(picture(), expectedPicture(o, record, 2)) << "record " << record;
        EXPECT_EQ(form.Label1->text(), QString("Frame: %1/4").arg(record + 1));
        EXPECT_EQ(form.sbSeek->value(), record + 1);
    }
    // The fifth tick finds no record left. It ends playback, stops the timer and blackens the
    // picture, while the label keeps the last count.
    form.Timer1Timer();
    EXPECT_FALSE(form.player().isPlaying());
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_TRUE(allPixels(picture(), qRgb(0, 0, 0)));
    EXPECT_EQ(form.Label1->text(), "Frame: 4/4");
}

TEST_F(FormTest, NamesWithSpacesAndNonAsciiCharactersOpenThroughTheDialog) {
    const Options o = randomFile(6, 2);
    openThroughDialog(makeFile("ünïcødé clip — 映像.qmz", o));
    ASSERT_TRUE(form.player().isPlaying());
    const QSignalBlocker noTimerTicks(form.Timer1);
    form.Timer1Timer();
    // After a tick the index is one past the record on show, so this holds whichever record the
    // tick reached.
    EXPECT_EQ(picture(), expectedPicture(o, form.player().currentFrameIndex() - 1, 2));
}

TEST_F(FormTest, CancellingTheDialogLeavesPlaybackAlone) {
    // 500 frames at 78 ms last about 39 seconds, so the file does not reach its end while the
    // dialog is open.
    const QString path = makeFile("movie.qmz", randomFile(10, 500));
    openThroughDialog(path);
    ASSERT_TRUE(form.player().isPlaying());
    QString offered;
    whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        offered = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
    EXPECT_EQ(offered, path);  // the last chosen name is offered again
    EXPECT_TRUE(form.player().isPlaying());
    EXPECT_TRUE(form.Timer1->isActive());
}

// Nothing of a closed dialog stays behind: no hidden dialog still watching the folders it listed
// (whose every change would wake the player), and the next use lists the folder as it is then.
TEST_F(FormTest, TheOpenDialogIsGoneOnceClosedAndListsTheFolderAfreshNextTime) {
    const QString path = makeFile("movie.qmz", randomFile(10, 500));
    openThroughDialog(path);
    ASSERT_TRUE(form.player().isPlaying());
    EXPECT_TRUE(form.findChildren<QFileDialog*>().isEmpty());

    // Created after the first dialog has closed, so a listing kept from that time would not hold
    // it.
    const QString later = makeFile("later.qmz", randomFile(10, 5));
    bool listed = false;
    whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        // The model fills its listing in the background, so this waits up to ten seconds with
        // events running instead of looking once.
        listed = QTest::qWaitFor([&] { return model->index(later).isValid(); }, 10'000);
        dialog->reject();
    });
    QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(form.findChildren<QFileDialog*>().isEmpty());
}

TEST_F(FormTest, PlaybackGoesOnBehindTheOpenDialog) {
    openThroughDialog(makeFile("movie.qmz", randomFile(10, 1000)));
    ASSERT_TRUE(form.player().isPlaying());
    // With both at -1, a handler that did not run fails the later check, as -1 is less than -1 +
    // 3.
    int before = -1;
    int during = -1;
    whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        before = form.player().currentFrameIndex();
        // Real timer ticks, delivered by the dialog's own loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.player().currentFrameIndex() >= before + 3; },
                                    10'000));
        during = form.player().currentFrameIndex();
        dialog->reject();
    });
    QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
    EXPECT_GE(during, before + 3);
    EXPECT_TRUE(form.player().isPlaying());
}

TEST_F(FormTest, FilesThatCannotPlayAreReportedWithTheirNameAndReason) {
    const QString missing = QString::fromStdString(dir.file("missing.qmz"));
    const QString fifo = QString::fromStdString(dir.file("pipe.qmz"));
    // An ordinary open for reading waits on a FIFO until something writes to it, and nothing does
    // here. The player has to recognise the kind of file, or this test would hang.
    ASSERT_EQ(::mkfifo(fifo.toStdString().c_str(), 0600), 0);
    const QString noFrame = makeFile("short.qmz", randomFile(192, 0));
    {
        // The file starts without frames. These 2000 bytes take it past the 1024 below which a
        // file is ignored silently, yet do not make up one whole frame of 192 rows, so it must be
        // reported.
        std::ofstream(noFrame.toStdString(), std::ios::binary | std::ios::app)
            .write(std::string(2000, 'x').data(), 2000);
    }
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {missing, "No such file or directory"},
        {fifo, "FIFO"},
        {noFrame, "holds no whole frame"},
    };
    for (const auto& c : cases) {
        QString title;
        QString text;
        whenModalShows<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        });
        openThroughDialog(c.path);
        EXPECT_EQ(title, applicationTitle()) << c.path.toStdString();
        EXPECT_TRUE(text.contains(c.path)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        // The message goes through the same rule for a closing stop as other error boxes, so a
        // reason without one gains it.
        EXPECT_TRUE(text.endsWith('.')) << text.toStdString();
        EXPECT_FALSE(form.player().isPlaying());
    }
    // A file under 1024 bytes is ignored without a word.
    const QString tiny = QString::fromStdString(dir.file("tiny.qmz"));
    // Three bytes, well under the limit, so neither a box nor playback is called for.
    std::ofstream(tiny.toStdString(), std::ios::binary).write("abc", 3);
    // The file opens, and any box that says why it cannot (modal) shows and closes, before the
    // click on "Open QMZ..." returns.
    const DialogsShown<QMessageBox> boxes;
    openThroughDialog(tiny);
    EXPECT_EQ(boxes.count(), 0);
}

}  // namespace
