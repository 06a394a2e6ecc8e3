/*
 * Checks which drags the player takes and what a drop then does to playback. The first test asks
 * acceptableFileDrop directly; the others send enter, move and drop events to the form's window
 * through dragAndDrop, so Qt's own routing and the form's handlers take part. An accepted file is
 * opened after the drop event has returned, so dragAndDrop runs the event loop once before it
 * answers. Where a test needs a known frame it blocks the signals of Timer1 and calls Timer1Timer
 * itself. Results are compared with the outcome of opening the same file through the dialog.
 */
#include "ui/file_drop.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

#include "tests/ui/form_fixture.h"
#include "ui/error_box.h"
#include "ui/panel.h"

namespace {

using qmz::test::FormTest;
using qmz::test::randomFile;
using qmz::test::whenModalShows;

constexpr Qt::DropActions kAnyAction = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// As file managers offer files: the addresses, and the same as plain text for text fields.
std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    QStringList lines;
    for (const QUrl& url : urls) {
        lines << url.toString();
    }
    // Gives a text field something it could take by itself. Were the zoom field to accept a drop
    // as text, this would end up in it, and the tests that expect it to still read "2" would fail.
    data->setText(lines.join('\n'));
    return data;
}

// The offer must hold exactly one address and that address must be local; the same file twice
// counts as two. Copying is preferred where it is possible, so all three actions give CopyAction,
// moving or linking gives LinkAction, and moving alone is refused.
TEST(AcceptableFileDrop, TakesOneLocalFileForCopyingOrLinkingOnly) {
    const QUrl local = QUrl::fromLocalFile("/videos/clip.qmz");
    const QUrl other = QUrl::fromLocalFile("/videos/other.qmz");
    const struct {
        const char* what;
        QList<QUrl> urls;
        Qt::DropActions possible;
        Qt::DropAction expected;  // IgnoreAction: refused
    } cases[] = {
        {"one file, any action", {local}, kAnyAction, Qt::CopyAction},
        {"one file, copy only", {local}, Qt::CopyAction, Qt::CopyAction},
        {"one file, move or link", {local}, Qt::MoveAction | Qt::LinkAction, Qt::LinkAction},
        {"one file, move only", {local}, Qt::MoveAction, Qt::IgnoreAction},
        {"two files", {local, other}, kAnyAction, Qt::IgnoreAction},
        {"the same file twice", {local, local}, kAnyAction, Qt::IgnoreAction},
        {"a web address", {QUrl("https://example.org/clip.qmz")}, kAnyAction, Qt::IgnoreAction},
        {"a local and a remote",
         {local, QUrl("sftp://host/clip.qmz")},
         kAnyAction,
         Qt::IgnoreAction},
        {"an empty list", {}, kAnyAction, Qt::IgnoreAction},
    };
    for (const auto& c : cases) {
        const auto drop = acceptableFileDrop(urlData(c.urls).get(), c.possible);
        if (c.expected == Qt::IgnoreAction) {
            EXPECT_FALSE(drop.has_value()) << c.what;
        } else {
            // An assertion that ends the test, since the next lines dereference the optional.
            ASSERT_TRUE(drop.has_value()) << c.what;
            EXPECT_EQ(drop->path, "/videos/clip.qmz") << c.what;
            EXPECT_EQ(drop->action, c.expected) << c.what;
        }
    }
    // A path offered as plain text is no file drop, even when it would name a playable file. Null
    // data is refused in the same way as unsuitable data.
    QMimeData text;
    text.setText("/videos/clip.qmz");
    EXPECT_FALSE(acceptableFileDrop(&text, kAnyAction).has_value());
    EXPECT_FALSE(acceptableFileDrop(nullptr, kAnyAction).has_value());
}

class FileDropTest : public FormTest {
protected:
    // Drags `data` over the window to the centre of `target` and lets go, delivering the events
    // to the window as the windowing system does, so Qt itself picks the widget that gets them.
    // Returns what the window answered the drop with; IgnoreAction when it refused the drag.
    Qt::DropAction dragAndDrop(const QMimeData& data, const QWidget* target,
                               Qt::DropActions possible = kAnyAction) {
        QWindow* window = form.windowHandle();
        // The events go to the window, so the position has to be in the form's coordinates, not
        // the target's. Qt finds the widget under it from there.
        const QPoint at = target->mapTo(&form, target->rect().center());
        QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        // A refused drag ends with a leave event and no drop, so the window is not left in the
        // middle of a drag when the next call begins.
        if (!enter.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window, &leave);
            return Qt::IgnoreAction;
        }
        QDragMoveEvent move(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
        // Carries the action chosen on entering into the move, already accepted, so that answer
        // stands unless the widget under the pointer changes it.
        move.setDropAction(enter.dropAction());
        move.accept();
        QCoreApplication::sendEvent(window, &move);
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window, &leave);
            return Qt::IgnoreAction;
        }
        QDropEvent drop(at, possible, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        // The file opens just after the drop returns.
        QCoreApplication::processEvents();
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    Qt::DropAction dropFile(const QString& path, const QWidget* target) {
        return dragAndDrop(*urlData({QUrl::fromLocalFile(path)}), target);
    }
};

TEST_F(FileDropTest, AFileDroppedOnAnyControlPlaysAsIfChosenInTheDialog) {
    const QWidget* targets[] = {form.Image1, form.ScrollBox1->viewport(),
                                form.Panel1, form.btnOpenQMZ,
                                form.sbSeek, form.seZoom,
                                form.Label1};
    int n = 0;
    for (const QWidget* target : targets) {
        // Rows and frames differ in each round, from 20 rows and 3 frames up to 26 and 9. A
        // picture or frame count left over from the previous drop would therefore not match.
        const auto o = randomFile(20 + n, 3 + n);
        const QString path = makeFile("drop" + std::to_string(n++) + ".qmz", o);
        ASSERT_EQ(dropFile(path, target), Qt::CopyAction) << target->metaObject()->className();
        ASSERT_TRUE(form.player().isPlaying()) << target->metaObject()->className();
        const QSignalBlocker noTimerTicks(form.Timer1);
        // One tick shows the first record, hence "Frame: 1/" and record 0 in the expected picture.
        form.Timer1Timer();
        EXPECT_EQ(form.Label1->text(), QString("Frame: 1/%1").arg(o.frames));
        EXPECT_EQ(picture(), expectedPicture(o, 0, 2)) << target->metaObject()->className();
        // A dropped file also becomes the name that the dialog offers next.
        EXPECT_EQ(offeredByDialog(), path);
    }
    EXPECT_EQ(form.seZoom->text(), "2");  // the zoom field took no text from the drops
}

TEST_F(FileDropTest, ADropEndsEarlierPlaybackAndStartsTheNewFileFromItsFirstFrame) {
    openThroughDialog(makeFile("first.qmz", randomFile(10, 50)));
    // Stays blocked across the drop as well, so no real tick can move the new file on before its
    // index is compared with 0.
    const QSignalBlocker noTimerTicks(form.Timer1);
    for (int i = 0; i < 5; ++i) {
        form.Timer1Timer();
    }
    // Leaves the first file paused part-way, so the drop has to reset both the pause and the
    // position.
    form.btnPauseClick();
    ASSERT_TRUE(form.player().isPaused());

    const auto o = randomFile(40, 7);
    ASSERT_EQ(dropFile(makeFile("second.qmz", o), form.Image1), Qt::CopyAction);
    EXPECT_TRUE(form.player().isPlaying());
    EXPECT_FALSE(form.player().isPaused());
    EXPECT_EQ(form.btnPause->text(), "Pause");
    EXPECT_EQ(form.player().currentFrameIndex(), 0);
    // The bar's range follows the new file's 7 frames, and the picture its 40 rows: 256 by 40 at
    // zoom 2 is 512 by 80.
    EXPECT_EQ(form.sbSeek->maximum(), 7);
    EXPECT_EQ(form.Image1->size(), QSize(512, 80));
    form.Timer1Timer();
    EXPECT_EQ(picture(), expectedPicture(o, 0, 2));
}

TEST_F(FileDropTest, RefusedDragsChangeNothing) {
    const QString playing = makeFile("playing.qmz", randomFile(10, 50));
    openThroughDialog(playing);
    const QSignalBlocker noTimerTicks(form.Timer1);
    // Two ticks put playback at a recognisable place, index 2 of 50. The checks at the end look
    // for exactly that, so a drag that reopened, stopped or moved the file would show.
    form.Timer1Timer();
    form.Timer1Timer();
    const QString other = makeFile("other.qmz", randomFile(30, 5));
    QMimeData text;
    text.setText(other);

    const struct {
        const char* what;
        std::unique_ptr<QMimeData> data;
        Qt::DropActions possible;
    } cases[] = {
        {"two files", urlData({QUrl::fromLocalFile(other), QUrl::fromLocalFile(playing)}),
         kAnyAction},
        {"a web address", urlData({QUrl("https://example.org/other.qmz")}), kAnyAction},
        {"a move only", urlData({QUrl::fromLocalFile(other)}), Qt::MoveAction},
    };
    for (const auto& c : cases) {
        // The zoom field is tried too because a text field may accept what the form refuses: the
        // offers built by urlData carry text besides the addresses.
        const QWidget* targets[] = {form.Image1, form.seZoom};
        for (const QWidget* target : targets) {
            EXPECT_EQ(dragAndDrop(*c.data, target, c.possible), Qt::IgnoreAction) << c.what;
        }
    }
    EXPECT_EQ(dragAndDrop(text, form.Image1), Qt::IgnoreAction);
    EXPECT_EQ(form.seZoom->text(), "2");

    EXPECT_TRUE(form.player().isPlaying());
    EXPECT_EQ(form.player().currentFrameIndex(), 2);
    EXPECT_EQ(form.Label1->text(), "Frame: 2/50");
    EXPECT_EQ(form.sbSeek->maximum(), 50);
    EXPECT_EQ(offeredByDialog(), playing);
}

TEST_F(FileDropTest, FilesThatCannotPlayGetTheDialogsErrorBoxes) {
    for (const auto& c : unplayableFiles()) {
        QString fromDialog;
        // Files the dialog is able to choose go through it first, and the drop must then give the
        // same text word for word. The others are checked for path and reason alone.
        if (c.dialogCanChooseIt) {
            whenModalShows<QMessageBox>([&](QMessageBox* box) {
                fromDialog = box->text();
                box->accept();
            });
            openThroughDialog(c.path);
            ASSERT_FALSE(fromDialog.isEmpty()) << c.path.toStdString();
        }
        QString fromDrop;
        QString title;
        whenModalShows<QMessageBox>([&](QMessageBox* box) {
            fromDrop = box->text();
            title = box->windowTitle();
            box->accept();
        });
        // The answer is CopyAction although the file cannot play, because the drop is judged by
        // what is offered and the file is opened afterwards. The box appears while dragAndDrop
        // processes events, so its handler must already be waiting.
        EXPECT_EQ(dropFile(c.path, form.Image1), Qt::CopyAction);
        EXPECT_TRUE(fromDrop.contains(c.path)) << fromDrop.toStdString();
        EXPECT_TRUE(fromDrop.contains(c.reason)) << fromDrop.toStdString();
        if (c.dialogCanChooseIt) {
            EXPECT_EQ(fromDrop, fromDialog);
        }
        EXPECT_EQ(title, applicationTitle());
        EXPECT_FALSE(form.player().isPlaying());
    }
}

TEST_F(FileDropTest, NothingIsTakenWhileADialogIsOpen) {
    const QString path = makeFile("later.qmz", randomFile(10, 5));
    // Starts as the wrong answer, so the test fails if the handler below does not run.
    Qt::DropAction answer = Qt::CopyAction;
    whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        answer = dropFile(path, form.Image1);
        dialog->reject();
    });
    // The click returns after the dialog has closed, so the drop made inside the handler has been
    // answered by the next line.
    QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
    EXPECT_EQ(answer, Qt::IgnoreAction);
    EXPECT_FALSE(form.player().isPlaying());
    // Once the dialog has gone the same drop is taken.
    EXPECT_EQ(dropFile(path, form.Image1), Qt::CopyAction);
    EXPECT_TRUE(form.player().isPlaying());
}

}  // namespace
