// The control that shows the frame image, stretched to its own size without smoothing, so at a
// whole-number zoom every frame pixel is an exact zoom x zoom block.
//
// Drawing the 15-bit image directly costs three times as much per paint as drawing a 32-bit one,
// so each new frame is converted once into a 32-bit copy and every paint draws the copy.
#pragma once

#include <QImage>
#include <QWidget>

#include "player/frame_view.h"

class ImageView : public QWidget, public FrameView {
    Q_OBJECT

public:
    explicit ImageView(QWidget* parent = nullptr);

    void setPictureSize(int width, int height) override;
    void pictureChanged(const QImage& frame) override;
    void repaintNow() override;

    // What a paint draws, before stretching.
    [[nodiscard]] const QImage& displayImage() const { return display_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage display_;
};

// The 15-bit frame in 32-bit colour, each 5-bit channel v widened as (v << 3) | (v >> 2) and bit
// 15 ignored, as Qt itself converts; `out` is reused when its size already fits.
void convertFrameToRgb32(const QImage& frame, QImage& out);
