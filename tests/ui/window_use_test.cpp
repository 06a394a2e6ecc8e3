// The window as a person meets it: the open dialog leaves nothing behind, the texts fit their
// places, the keyboard reaches everything, and screen readers get a name for every control.
#include <QAbstractItemView>
#include <QAccessible>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/ui/form_fixture.h"
#include "ui/image_view.h"
#include "ui/spin_edit.h"

namespace {

using qmz::gen::Options;
using qmz::test::focusedNameField;
using qmz::test::FormTest;
using qmz::test::keyTarget;
using qmz::test::randomFile;
using qmz::test::whenModalShows;

QList<QWidget*> visibleWindows() {
    QList<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            shown.append(widget);
        }
    }
    return shown;
}

class WindowUseTest : public FormTest {
protected:
    // Types `path` into the open dialog key by key until its completion list offers the name,
    // and accepts it with Return, as a person who sees the list does. Returns whether the list
    // showed.
    bool openWithCompletionListShowing(const QString& path) {
        bool listShowed = false;
        whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
            auto* name = focusedNameField(dialog);
            ASSERT_NE(name, nullptr);
            ASSERT_NE(name->completer(), nullptr);
            for (const QChar c : path) {
                QTest::keyClicks(keyTarget(), QString(c));
            }
            // The folder's names arrive from a background thread; the list shows once they have.
            listShowed =
                QTest::qWaitFor([name] { return name->completer()->popup()->isVisible(); });
            QTest::keyClick(keyTarget(), Qt::Key_Return);
        });
        QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
        return listShowed;
    }
};

TEST_F(WindowUseTest, TheOpenDialogLeavesNothingBehindAndGivesTheFocusBack) {
    const QString path = makeFile("movie.qmz", randomFile(10, 200));
    ASSERT_TRUE(openWithCompletionListShowing(path)) << "the name-completion list never showed";
    ASSERT_TRUE(form.player().isPlaying());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(visibleWindows(), QList<QWidget*>{&form});
    // The window takes the focus back on the control that had it as soon as it is active again.
    // Which window the system then activates is checked in a real X session (tests/e2e): the
    // offscreen platform makes every popup it shows the active window and never hands that back.
    EXPECT_EQ(form.focusWidget(), form.btnOpenQMZ);
}

// Typed faster than the dialog reads the folder: when the name is typed the list has nothing to
// offer, and the folder's names arrive only after Return has closed the dialog. The list must
// not open then, over the window, taking its next click or key.
TEST_F(WindowUseTest, ANameTypedBeforeItsFolderIsReadLeavesNoListBehind) {
    const std::filesystem::path folder = dir.path() / "unvisited";
    std::filesystem::create_directory(folder);
    const Options clip = randomFile(10, 200);
    for (const char* other : {"movie-a.qmz", "movie-b.qmz", "movie-c.qmz"}) {
        ASSERT_EQ(qmz::gen::writeFile((folder / other).string(), clip), "");
    }
    const QString path = QString::fromStdString((folder / "movie-b.qmz").string());

    bool folderRead = false;
    QPointer<QFileDialog> shown;
    whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        shown = dialog;
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog,
                         [&](const QString& loaded) {
                             folderRead = folderRead || loaded == folder.string().c_str();
                         });
        auto* name = focusedNameField(dialog);
        ASSERT_NE(name, nullptr);
        name->selectAll();
        QTest::keyClicks(name, path);
        ASSERT_FALSE(folderRead) << "the folder was read before the name was typed";
        QTest::keyClick(keyTarget(), Qt::Key_Return);
    });
    QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
    ASSERT_TRUE(form.player().isPlaying());
    // The folder's names may arrive after the dialog has closed, unless the dialog is gone
    // with its file model by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderRead || shown.isNull(); }))
        << "the folder was never read";
    ASSERT_TRUE(qmz::test::deliverPostedEvents());  // whatever the folder's arrival set off
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(visibleWindows(), QList<QWidget*>{&form});
}

// A whole path typed slowly enough that the completion list opens on the way, at each folder:
// Return opens the file typed, not the first folder the path passed through.
TEST_F(WindowUseTest, APathTypedWithTheListOpeningOnTheWayOpensThatFile) {
    const std::filesystem::path folder = dir.path() / "deeper" / "still";
    std::filesystem::create_directories(folder);
    const Options clip = randomFile(10, 200);
    ASSERT_EQ(qmz::gen::writeFile((folder / "movie.qmz").string(), clip), "");
    const QString path = QString::fromStdString((folder / "movie.qmz").string());

    int listShowings = 0;
    bool closed = false;
    whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        auto* name = focusedNameField(dialog);
        ASSERT_NE(name, nullptr);
        name->selectAll();
        for (const QChar c : path) {
            QTest::keyClicks(keyTarget(name), QString(c));
            if (c == u'/' &&
                QTest::qWaitFor([name] { return name->completer()->popup()->isVisible(); }, 1000)) {
                ++listShowings;
            }
        }
        QTest::keyClick(keyTarget(name), Qt::Key_Return);
        closed = !dialog->isVisible();
        if (!closed) {
            dialog->reject();
        }
    });
    QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
    ASSERT_GT(listShowings, 0) << "the completion list never opened on the way";
    EXPECT_TRUE(closed) << "Return left the dialog open";
    EXPECT_TRUE(form.player().isPlaying());
    EXPECT_EQ(offeredByDialog().toStdString(), path.toStdString());
}

TEST_F(WindowUseTest, TextsFitTheirDesignedPlaces) {
    // The designed face or its metric twin, sized in pixels so the screen's dpi cannot grow it.
    const QFontInfo face(form.font());
    EXPECT_TRUE(face.family() == "MS Sans Serif" || face.family() == "Liberation Sans")
        << face.family().toStdString();
    EXPECT_EQ(form.font().pixelSize(), 11);

    // The widest frame count the window may show.
    form.Label1->setText("Frame: 9999/9999");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const struct {
        QLabel* label;
        QWidget* next;  // the control the label must end before
    } labels[] = {{form.Label1, form.Label2}, {form.Label2, form.seZoom}};
    for (const auto& l : labels) {
        const int textEnd =
            l.label->x() + l.label->fontMetrics().horizontalAdvance(l.label->text());
        EXPECT_LE(textEnd, l.next->x()) << l.label->text().toStdString();
        EXPECT_LT(l.label->geometry().right(), l.next->x()) << l.label->text().toStdString();
    }

    const struct {
        QPushButton* button;
        QString caption;
    } buttons[] = {
        {form.btnOpenQMZ, "Open QMZ..."},
        {form.btnPause, "Pause"},
        {form.btnPause, "Resume"},
        {form.btnStop, "Stop"},
    };
    for (const auto& b : buttons) {
        QStyleOptionButton option;
        option.initFrom(b.button);
        option.text = b.caption;
        const QRect inside =
            b.button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b.button);
        EXPECT_LE(b.button->fontMetrics().horizontalAdvance(b.caption), inside.width())
            << b.caption.toStdString();
    }
}

TEST_F(WindowUseTest, StartsWithTheFocusOnOpenSoSpaceOpensAFile) {
    EXPECT_EQ(QApplication::focusWidget(), form.btnOpenQMZ);
    bool opened = false;
    whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        opened = true;
        dialog->reject();
    });
    QTest::keyClick(keyTarget(), Qt::Key_Space);
    EXPECT_TRUE(opened);
}

// Every shortcut works wherever the focus is: no control takes its key for itself.
TEST_F(WindowUseTest, ShortcutsWorkFromEveryControl) {
    QWidget* const controls[] = {form.btnOpenQMZ, form.btnStop,  form.sbSeek,
                                 form.seZoom,     form.btnPause, form.ScrollBox1};
    const struct {
        const char* name;
        QKeyCombination key;
        bool opens;  // else it closes the window
    } shortcuts[] = {
        {"Ctrl+O", Qt::CTRL | Qt::Key_O, true},
        {"Ctrl+Q", Qt::CTRL | Qt::Key_Q, false},
        {"Ctrl+W", Qt::CTRL | Qt::Key_W, false},
    };
    for (QWidget* control : controls) {
        for (const auto& s : shortcuts) {
            SCOPED_TRACE(std::string(s.name) + " from " + control->metaObject()->className());
            // Each case starts in the shown, active window (a case before may have closed it).
            form.show();
            form.activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == &form; }));
            control->setFocus(Qt::TabFocusReason);
            bool opened = false;
            // Only where a dialog is due: a watch left waiting would act on a later one.
            if (s.opens) {
                whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
                    opened = true;
                    dialog->reject();
                });
            }
            QTest::keyClick(keyTarget(), s.key.key(), s.key.keyboardModifiers());
            EXPECT_EQ(opened, s.opens);
            EXPECT_EQ(form.isVisible(), s.opens);
            // Nothing else happened: the zoom field kept its text, the seek bar its place.
            EXPECT_EQ(form.seZoom->text(), "2");
            EXPECT_EQ(form.sbSeek->value(), 1);
        }
    }
}

TEST_F(WindowUseTest, ScreenReadersGetTheWindowAndANameForEveryControl) {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Quimzel player");

    const struct {
        QWidget* control;
        QString name;  // empty: any name will do
    } controls[] = {
        {form.btnOpenQMZ, "Open QMZ..."}, {form.btnPause, "Pause"}, {form.btnStop, "Stop"},
        {form.seZoom, "Zoom:"},           {form.sbSeek, {}},        {form.Image1, {}},
    };
    for (const auto& c : controls) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(control, nullptr);
        const QString name = control->text(QAccessible::Name);
        SCOPED_TRACE(c.control->metaObject()->className());
        EXPECT_FALSE(name.isEmpty());
        if (!c.name.isEmpty()) {
            EXPECT_EQ(name, c.name);
        }
    }

    // The zoom field is labelled by "Zoom:".
    EXPECT_EQ(form.Label2->buddy(), form.seZoom);
    QAccessibleInterface* zoom = QAccessible::queryAccessibleInterface(form.seZoom);
    bool labelled = false;
    for (const auto& [other, relation] : zoom->relations(QAccessible::Label)) {
        labelled = labelled || other->object() == form.Label2;
    }
    EXPECT_TRUE(labelled);

    // The picture says what it shows.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(form.Image1)
                     ->text(QAccessible::Description)
                     .isEmpty());
}

}  // namespace
