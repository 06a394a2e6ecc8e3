// The window, shown and active, with a temporary folder for the files a test plays.
#pragma once

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "generator/qmz_generator.h"
#include "tests/support/expected_frame.h"
#include "tests/support/sample_files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/widget_helpers.h"
#include "ui/form1.h"
#include "ui/image_view.h"
#include "ui/open_dialog.h"
#include "ui/spin_edit.h"

namespace qmz::test {

class FormTest : public ::testing::Test {
protected:
    FormTest() {
        // The platform's own dialog has no widgets a test can type into.
        form.OpenD->setOption(QFileDialog::DontUseNativeDialog);
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    QString makeFile(const std::string& name, const gen::Options& options) {
        const std::string path = dir.file(name);
        EXPECT_EQ(gen::writeFile(path, options), "");
        return QString::fromStdString(path);
    }

    // Types `path` into the open dialog and accepts it, as a person would.
    void openThroughDialog(const QString& path) {
        whenModalShows<QFileDialog>([path](QFileDialog* dialog) {
            auto* name = focusedNameField(dialog);
            ASSERT_NE(name, nullptr);
            name->selectAll();
            // Qt Test can only type ASCII keys; other characters arrive as an input method would
            // deliver them.
            bool ascii = true;
            for (const QChar c : path) {
                ascii = ascii && c.unicode() < 0x80;
            }
            if (ascii) {
                QTest::keyClicks(name, path);
            } else {
                name->insert(path);
            }
            QTest::keyClick(keyTarget(name), Qt::Key_Return);
        });
        QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
    }

    struct UnplayableFile {
        QString path;
        QString reason;  // what its error box says besides the name
        bool dialogCanChooseIt;
    };
    // One file of each kind that cannot play. The open dialog cannot hand back a folder (it opens
    // it instead), but a drop or the command line can.
    std::vector<UnplayableFile> unplayableFiles() {
        const QString noFrame = makeFile("short.qmz", randomFile(192, 0));
        std::ofstream(noFrame.toStdString(), std::ios::binary | std::ios::app)
            .write(std::string(2000, 'x').data(), 2000);
        return {
            {QString::fromStdString(dir.file("missing.qmz")), "No such file or directory", true},
            {noFrame, "holds no whole frame", true},
            {QString::fromStdString(dir.path().string()), "it is a directory, not a regular file",
             false},
        };
    }

    // The name the open dialog offers next, without choosing anything.
    QString offeredByDialog() {
        QString offered;
        whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
            offered = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        QTest::mouseClick(form.btnOpenQMZ, Qt::LeftButton);
        return offered;
    }

    void typeZoom(const QString& text) {
        form.seZoom->setFocus(Qt::TabFocusReason);
        form.seZoom->selectAll();
        QTest::keyClick(form.seZoom, Qt::Key_Backspace);
        QTest::keyClicks(form.seZoom, text);
    }
    void leaveZoom() { form.btnStop->setFocus(Qt::TabFocusReason); }

    QImage picture() { return form.Image1->grab().toImage(); }

    // What the view must show for `record` at `zoom`: each frame pixel as a zoom x zoom block.
    static QImage expectedPicture(const gen::Options& options, int record, int zoom) {
        const QImage frame = expectedImage(options, record);
        QImage image(frame.size() * zoom, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(frame.constScanLine(y / zoom));
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, shownColour(row[x / zoom]));
            }
        }
        return image;
    }

    TempDir dir;
    TForm1 form;
};

}  // namespace qmz::test
