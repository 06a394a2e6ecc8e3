// The player wired to real Qt controls the way the window wires them, with files made by the
// generator in a temporary folder.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generator/qmz_generator.h"
#include "tests/player/playing_fixture.h"
#include "tests/support/expected_frame.h"
#include "tests/support/sample_files.h"
#include "tests/support/temp_dir.h"
#include "ui/player_adapter.h"

namespace qmz::test {

using qmz::gen::Options;
using qmz::gen::Pattern;

// Keeps what the player shows and how often it asks for a repaint.
class RecordingView final : public FrameView {
public:
    void setPictureSize(int width, int height) override { size = QSize(width, height); }
    void pictureChanged(const QImage& frame) override {
        shown = frame.copy();  // a deep copy, as the player goes on writing into its own image
        ++changes;
    }
    void repaintNow() override { ++repaints; }

    QSize size;
    QImage shown;
    int changes = 0;
    int repaints = 0;
};

// The player wired to real Qt controls exactly as the window wires them, so the scroll bar's
// synchronous change signal reaches seek() the way it does in the program.
class PlayerTest : public PlayingFixture<PlayerTest> {
    friend PlayingFixture<PlayerTest>;

protected:
    PlayerTest() {
        sbSeek.setRange(1, 100);
        sbSeek.setValue(1);
        btnPause.setText("Pause");
        frameLabel.setText("Frame: 0/0");
        player.create();
        QObject::connect(&sbSeek, &QScrollBar::valueChanged, [this] {
            ++seekSignals;
            player.seek();
        });
    }

    static bool isBlack(const QImage& image) {
        for (int r = 0; r < image.height(); ++r) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(image.constScanLine(r));
            for (int x = 0; x < image.width(); ++x) {
                if ((row[x] & 0x7FFF) != 0) {
                    return false;
                }
            }
        }
        return true;
    }

    QScrollBar sbSeek{Qt::Horizontal};
    QLabel frameLabel;
    QLabel fpsLabel;
    QPushButton btnPause;
    QTimer timer1;
    RecordingView view;
    int zoomFactor = 2;
    int seekSignals = 0;
    Player player{PlayerControls{sbSeek, frameLabel, fpsLabel, btnPause, timer1, view,
                                 [this] { return zoomFactor; }}};
};

}  // namespace qmz::test
