// The control that shows the frame image, stretched to its own size without smoothing, so at a
// whole-number zoom every frame pixel is an exact zoom x zoom block.
//
// The frame image is 15-bit. Qt's own scaler is general and costs about as much again as the
// paint itself, and converting the whole frame to 32 bits every tick costs more than the part a
// paint can show. So a paint onto a 32-bit raster target (the window's backing store) converts
// only the frame pixels it exposes, widens each such row once and copies it for the other rows of
// its block. Any other target (a pixmap, a printer, a transformed painter) gets Qt's drawImage of
// a 32-bit copy made on demand.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "player/frame_view.h"

class ImageView : public QWidget, public FrameView {
    Q_OBJECT

public:
    explicit ImageView(QWidget* parent = nullptr);

    void setPictureSize(int width, int height) override;
    // Keeps a reference to `frame`, which the player keeps alive and at the same address.
    void pictureChanged(const QImage& frame) override;
    void repaintNow() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage* frame_ = nullptr;
    QImage copy_;  // the 32-bit copy for other targets, made when first needed after a change
    bool copyStale_ = true;
    std::vector<std::uint32_t> scratch_;  // one widened row, reused from paint to paint
};

// The 15-bit frame in 32-bit colour, each 5-bit channel v widened as (v << 3) | (v >> 2) and bit
// 15 ignored, as Qt itself converts; `out` is reused when its size already fits.
void convertFrameToRgb32(const QImage& frame, QImage& out);

// Paints `frame` enlarged `zoom` times into the 32-bit image `target`, with the picture's top
// left at `origin` in target pixels, only within `region` (in picture coordinates). `scratch`
// holds one widened row between calls. The target must be Format_RGB32 or
// Format_ARGB32_Premultiplied; the colours are those convertFrameToRgb32 gives.
void paintZoomed(QImage& target, QPoint origin, const QRegion& region, const QImage& frame,
                 int zoom, std::vector<std::uint32_t>& scratch);
