// The open dialog as a person reads and types into it: every size, type and time of change in its
// list shows whole, beside the list of places, in the dialog as it first opens; a folder entered
// by name leaves the name field ready for the next name.
#include "ui/open_dialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include <sys/time.h>

#include "tests/support/temp_dir.h"
#include "tests/ui/widget_helpers.h"

namespace {

namespace fs = std::filesystem;
using qmz::test::focusedNameField;
using qmz::test::keyTarget;
using qmz::test::TempDir;
using qmz::test::whenModalShows;

TEST(OpenDialog, ShowsEverySizeAndTimeWhole) {
    TempDir dir;
    // Sizes written with the most digits in each unit, a folder, and times late in the day in a
    // month with a long name.
    const std::uint64_t sizes[] = {1023, (std::uint64_t{1} << 20) - 1, 14'680'064,
                                   (std::uint64_t{1023} << 30) + (std::uint64_t{1} << 29)};
    int n = 0;
    for (const std::uint64_t size : sizes) {
        const fs::path file = dir.path() / ("clip " + std::to_string(++n) + ".qmz");
        std::ofstream(file).put('x');
        fs::resize_file(file, size);  // sparse: no disk space is used
    }
    fs::create_directory(dir.path() / "folder.qmz");
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // 28 September 2026, 22:58:58 UTC.
        const timeval times[2] = {{1'790'636'338, 0}, {1'790'636'338, 0}};
        ASSERT_EQ(utimes(entry.path().c_str(), times), 0);
    }

    // Qt's file dialog keeps the column widths it had last in the user's settings; the test's
    // process has settings of its own, empty at the start, so this is the dialog as it first opens.
    QWidget window;
    window.show();
    OpenFileChooser chooser(&window);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    bool checked = false;
    whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(places, nullptr);
        const bool listed = QTest::qWaitFor(
            [view] { return view->model()->rowCount(view->rootIndex()) == 5; }, 10'000);
        ASSERT_TRUE(listed) << "the folder's five entries were never listed";
        // The times come in after the names, from the model's own thread.
        const bool dated = QTest::qWaitFor(
            [view] {
                const QAbstractItemModel* model = view->model();
                for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                    if (model->index(row, 3, view->rootIndex()).data().toString().isEmpty()) {
                        return false;
                    }
                }
                return true;
            },
            10'000);
        ASSERT_TRUE(dated) << "the entries' times were never listed";
        QHeaderView* header = view->header();
        // The tree view's own measure, which it keeps protected.
        const QAbstractItemView* list = view;
        for (int column = 1; column < header->count(); ++column) {
            SCOPED_TRACE(
                "column " +
                header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
            // What the item delegate needs for the widest entry, and the header its title.
            EXPECT_LE(list->sizeHintForColumn(column), header->sectionSize(column));
            EXPECT_LE(header->sectionSizeHint(column), header->sectionSize(column));
            // Within the list as shown, with no scrolling sideways.
            EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column),
                      view->viewport()->width());
        }
        EXPECT_LE(places->sizeHintForColumn(0), places->viewport()->width())
            << "the places beside the list are cut short";
        checked = true;
        dialog->reject();
    });
    EXPECT_EQ(chooser.execute(QString::fromStdString((dir.path() / "clip 1.qmz").string())),
              QString());
    EXPECT_TRUE(checked);
}

// Types `text` key by key and presses Return, each key where the keyboard sends it: to the
// completion list while it shows, as it may on the way.
void typeAndReturn(QLineEdit* field, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClicks(keyTarget(field), QString(c));
    }
    QTest::keyClick(keyTarget(field), Qt::Key_Return);
}

// A folder's name typed and accepted opens that folder, and the next name typed is a name of its
// own, not one added to the folder's.
TEST(OpenDialog, AFolderEnteredByNameLeavesTheFieldForTheNextName) {
    TempDir dir;
    const fs::path folder = dir.path() / "bad";
    fs::create_directory(folder);
    const fs::path clip = folder / "folder.qmz";
    std::ofstream(clip).put('x');
    std::ofstream(dir.path() / "offered.qmz").put('x');
    const QString folderPath = QString::fromStdString(folder.string());
    const struct {
        const char* what;
        QString typed;
    } cases[] = {
        {"the folder's name", QStringLiteral("bad")},
        {"its whole path", folderPath},
        {"its whole path and a slash", folderPath + u'/'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.show();
        OpenFileChooser chooser(&window);
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        QString leftInField = QStringLiteral("(never looked)");
        whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
            [&] {
                QLineEdit* name = focusedNameField(dialog);
                ASSERT_NE(name, nullptr);
                name->selectAll();  // the name offered, replaced by what is typed
                typeAndReturn(name, c.typed);
                ASSERT_TRUE(QTest::qWaitFor([&] {
                    return dialog->directory() == QDir(folderPath);
                })) << "the folder typed was not opened";
                ASSERT_TRUE(dialog->isVisible());
                leftInField = name->text();
                typeAndReturn(name, QStringLiteral("folder.qmz"));
            }();
            // Whatever failed above, the dialog does not wait for a person.
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
        const QString chosen =
            chooser.execute(QString::fromStdString((dir.path() / "offered.qmz").string()));
        EXPECT_EQ(leftInField.toStdString(), "");
        EXPECT_EQ(chosen.toStdString(), clip.string());
    }
}

}  // namespace
