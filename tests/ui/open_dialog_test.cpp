// The open dialog as a person reads and types into it: every size, type and time of change in its
// list shows whole, beside the list of places, in the dialog as it first opens, whatever types the
// system describes; a folder entered by name leaves the name field ready for the next name.
#include "ui/open_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMimeDatabase>
#include <QSettings>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/time.h>

#include "tests/support/temp_dir.h"
#include "tests/ui/widget_helpers.h"

namespace {

namespace fs = std::filesystem;
using qmz::test::focusedNameField;
using qmz::test::keyTarget;
using qmz::test::TempDir;
using qmz::test::whenModalShows;

// The system's MIME database with folders of the test's own before the system's, as long as it
// lives. Qt reads the definitions' XML where a folder has no compiled cache, and looks at its
// folders again a few seconds after it last did, so each type named is waited for.
class ExtraMimeTypes {
public:
    ExtraMimeTypes(const fs::path& dataDir, const QStringList& names) {
        const char* before = std::getenv("XDG_DATA_DIRS");
        if (before != nullptr) {
            before_ = before;
        }
        const std::string system = before_.value_or("/usr/local/share:/usr/share");
        ::setenv("XDG_DATA_DIRS", (dataDir.string() + ':' + system).c_str(), 1);
        known_ = QTest::qWaitFor(
            [&names] {
                return std::all_of(names.begin(), names.end(), [](const QString& name) {
                    return QMimeDatabase().mimeTypeForName(name).isValid();
                });
            },
            10'000);
    }
    ~ExtraMimeTypes() {
        if (before_) {
            ::setenv("XDG_DATA_DIRS", before_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_DIRS");
        }
    }
    ExtraMimeTypes(const ExtraMimeTypes&) = delete;
    ExtraMimeTypes& operator=(const ExtraMimeTypes&) = delete;

    [[nodiscard]] bool known() const { return known_; }

private:
    std::optional<std::string> before_;
    bool known_ = false;
};

TEST(OpenDialog, ShowsEverySizeAndTimeWhole) {
    TempDir dir;
    // The types the list describes: the package's own for .qmz files ("QMZ video"), and one with
    // a description longer than any of the texts the dialog can foresee.
    TempDir data;
    const fs::path packages = data.path() / "mime" / "packages";
    fs::create_directories(packages);
    fs::copy_file(QMZ_MIME_DEFINITION, packages / "qmzplayer.xml");
    std::ofstream(packages / "long.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-qmz-test-long">
    <comment>Notes about QMZ video clips kept beside them, in a long description</comment>
    <glob pattern="*.qmznotes"/>
  </mime-type>
</mime-info>
)";
    const ExtraMimeTypes types(data.path(), {QStringLiteral("video/x-qmz"),
                                             QStringLiteral("application/x-qmz-test-long")});
    ASSERT_TRUE(types.known()) << "the test's MIME types were never known";
    std::ofstream(dir.path() / "clips.qmznotes").put('x');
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

    // In the system's font and in one twice its size, as a person who reads large type sets it.
    const QFont systemFont = QApplication::font();
    const struct FontBack {
        QFont font;
        ~FontBack() { QApplication::setFont(font); }
    } fontBack{systemFont};
    constexpr qreal kLargeType = 2;
    QFont large = systemFont;
    if (systemFont.pointSizeF() > 0) {
        large.setPointSizeF(systemFont.pointSizeF() * kLargeType);
    } else {
        large.setPixelSize(static_cast<int>(systemFont.pixelSize() * kLargeType));
    }
    for (const QFont& font : {systemFont, large}) {
        SCOPED_TRACE("font " + font.toString().toStdString());
        QApplication::setFont(font);
        // Qt's file dialog keeps the column widths it had last in the user's settings (the test
        // program's own, see tests/support/qt_gtest_main.cpp); this looks at the dialog as it first
        // opens.
        QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
            .remove(QStringLiteral("FileDialog"));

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
                [view] { return view->model()->rowCount(view->rootIndex()) == 6; }, 10'000);
            ASSERT_TRUE(listed) << "the folder's six entries were never listed";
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
