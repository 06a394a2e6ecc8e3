#include "ui/image_view.h"

#include <QPaintEvent>
#include <QPainter>

#include <cstdint>

namespace {

constexpr std::uint32_t widen(std::uint32_t five) {
    return (five << 3) | (five >> 2);
}

}  // namespace

void convertFrameToRgb32(const QImage& frame, QImage& out) {
    if (frame.isNull()) {
        out = QImage();
        return;
    }
    if (out.size() != frame.size() || out.format() != QImage::Format_RGB32) {
        out = QImage(frame.size(), QImage::Format_RGB32);
    }
    const int width = frame.width();
    for (int y = 0; y < frame.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(frame.constScanLine(y));
        auto* px = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = in[x];
            px[x] = 0xFF000000u | widen((p >> 10) & 0x1F) << 16 | widen((p >> 5) & 0x1F) << 8 |
                    widen(p & 0x1F);
        }
    }
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // Every paint covers the whole exposed area, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageView::setPictureSize(int width, int height) {
    resize(width, height);
}

void ImageView::pictureChanged(const QImage& frame) {
    convertFrameToRgb32(frame, display_);
    update();
}

void ImageView::repaintNow() {
    repaint();
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (display_.isNull()) {
        painter.fillRect(event->rect(), palette().window());
        return;
    }
    // No smooth transform: the painter's default scaling is exact nearest-neighbour.
    painter.drawImage(rect(), display_);
}
