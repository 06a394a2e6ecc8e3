// What the player benchmarks share: a scratch folder for generated files, the player wired to real
// controls the way the window wires them, opening a file in the real window through its own
// dialog, and this process's memory and descriptors as /proc reports them.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "generator/qmz_generator.h"
#include "tests/support/temp_dir.h"
#include "ui/form1.h"
#include "ui/image_view.h"
#include "ui/open_dialog.h"
#include "ui/player_adapter.h"

namespace qmz::bench {

// The window as the program builds it: a 568 x 501 client area, of which the lower 568 x 436
// scrolls the picture. Benchmarks that build their own widgets copy it so they draw the same
// number of pixels as the program does.
inline constexpr int kWindowWidth = 568;
inline constexpr int kWindowHeight = 501;
inline constexpr int kPanelHeight = 65;
inline constexpr int kTickMs = 78;

[[noreturn]] inline void die(const char* tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    std::exit(2);
}

// Every figure is taken without a display server, so it measures the program's own work and is
// the same on any machine with or without X; set before the QApplication exists.
inline void useOffscreenPlatform() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The benchmarks make their files in the same kind of self-removing folder as the tests.
using ScratchDir = test::TempDir;
using test::openDescriptorCount;

inline std::string makeSample(const char* tool, const ScratchDir& dir, const std::string& name,
                              const gen::Options& options) {
    const std::string path = dir.file(name);
    if (const std::string error = gen::writeFile(path, options); !error.empty()) {
        die(tool, error);
    }
    return path;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1 when the kernel lacks it.
inline long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = field + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

// The player with the same kinds of controls the window gives it, the picture in a shown scroll
// area of the window's size, so each tick converts and paints exactly as in the program. Ticks
// are called directly; the playback timer is started and stopped by the player as usual but
// nothing listens to it.
class PlayerRig {
public:
    PlayerRig() {
        window->resize(kWindowWidth, kWindowHeight);
        sbSeek->setGeometry(8, 40, 505, 16);
        sbSeek->setRange(1, 100);
        frameLabel->move(184, 13);
        fpsLabel->move(384, 8);
        btnPause->setGeometry(80, 8, 48, 25);
        view->setGeometry(0, kPanelHeight, kWindowWidth, kWindowHeight - kPanelHeight);
        view->setFrameShape(QFrame::NoFrame);
        view->setWidgetResizable(false);
        view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view->setWidget(image);
        player.create();
        // The window seeks from the bar's change signal in the same way.
        QObject::connect(sbSeek, &QScrollBar::valueChanged, [this] { player.seek(); });
        window->show();
        QApplication::processEvents();
    }
    PlayerRig(const PlayerRig&) = delete;
    PlayerRig& operator=(const PlayerRig&) = delete;

    void setZoom(int factor) {
        zoom = factor;
        player.zoom();
    }

    // Leaves only the picture on screen, so a tick redraws nothing but the picture.
    void hidePanelControls() {
        sbSeek->hide();
        frameLabel->hide();
        fpsLabel->hide();
        btnPause->hide();
        QApplication::processEvents();
    }

    // Declared first so it goes last: it owns every control through Qt's parent chain, and the
    // player, which only holds references, must be gone before them.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QScrollBar* sbSeek = new QScrollBar(Qt::Horizontal, window.get());
    QLabel* frameLabel = new QLabel(QStringLiteral("Frame: 0/0"), window.get());
    QLabel* fpsLabel = new QLabel(window.get());
    QPushButton* btnPause = new QPushButton(QStringLiteral("Pause"), window.get());
    QTimer* timer1 = new QTimer(window.get());
    QScrollArea* view = new QScrollArea(window.get());
    ImageView* image = new ImageView;
    int zoom = 2;
    Player player{PlayerControls{*sbSeek, *frameLabel, *fpsLabel, *btnPause, *timer1, *image,
                                 [this] { return zoom; }}};
};

// Opens `path` in the real window the way a person does: press "Open QMZ...", give the name in the
// dialog, accept. The Qt dialog is forced because the platform's own has no fields to fill.
inline void openThroughDialog(const char* tool, TForm1& form, const QString& path) {
    form.OpenD->setOption(QFileDialog::DontUseNativeDialog);
    auto* poll = new QTimer;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(poll, &QTimer::timeout, [poll, waited, path, tool] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            if (waited.hasExpired(10'000)) {
                die(tool, "the open dialog never showed");
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) {
            die(tool, "the open dialog has no file name field");
        }
        name->setText(path);
        // Through the base, where accept() is public; it still runs the file dialog's own.
        static_cast<QDialog*>(dialog)->accept();
    });
    poll->start(10);
    form.btnOpenQMZ->click();
    if (!form.player().isPlaying()) {
        die(tool, "the window did not start playing " + path.toStdString());
    }
}

}  // namespace qmz::bench
