#include "ui/image_view.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Masks and shifts on whole words, which the compiler turns into vector code for a whole row.
constexpr std::uint32_t rgb32From555(std::uint32_t p) {
    return 0xFF000000u | (p & 0x7C00u) << 9 | (p & 0x7000u) << 4 | (p & 0x03E0u) << 6 |
           (p & 0x0380u) << 1 | (p & 0x001Fu) << 3 | (p & 0x001Cu) >> 2;
}

void convertRow(const std::uint16_t* __restrict in, int count, std::uint32_t* __restrict out) {
    for (int i = 0; i < count; ++i) {
        out[i] = rgb32From555(in[i]);
    }
}

// Each pixel repeated `Zoom` times; the fixed count lets the compiler keep the loop tight for the
// zooms the window offers.
template <int Zoom>
void widenBy(const std::uint32_t* in, int count, std::uint32_t* out) {
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < Zoom; ++k) {
            out[i * Zoom + k] = in[i];
        }
    }
}

void widenRow(const std::uint32_t* in, int count, int zoom, std::uint32_t* out) {
    switch (zoom) {
        case 2:
            return widenBy<2>(in, count, out);
        case 3:
            return widenBy<3>(in, count, out);
        case 4:
            return widenBy<4>(in, count, out);
        case 5:
            return widenBy<5>(in, count, out);
        case 6:
            return widenBy<6>(in, count, out);
        default:
            for (int i = 0; i < count; ++i) {
                out = std::fill_n(out, zoom, in[i]);
            }
    }
}

bool isDirectTarget(const QImage* target) {
    return target != nullptr &&
           (target->format() == QImage::Format_RGB32 ||
            target->format() == QImage::Format_ARGB32_Premultiplied) &&
           target->devicePixelRatio() == 1.0;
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
    for (int y = 0; y < frame.height(); ++y) {
        convertRow(reinterpret_cast<const std::uint16_t*>(frame.constScanLine(y)), frame.width(),
                   reinterpret_cast<std::uint32_t*>(out.scanLine(y)));
    }
}

void paintZoomed(QImage& target, QPoint origin, const QRegion& region, const QImage& frame,
                 int zoom, std::vector<std::uint32_t>& scratch) {
    const QRect picture(0, 0, frame.width() * zoom, frame.height() * zoom);
    // The raster engine writes into the target's memory without detaching it; do the same, or the
    // pixels would land in a private copy that is never shown.
    auto* bits = const_cast<uchar*>(target.constBits());
    const qsizetype stride = target.bytesPerLine();
    std::array<std::uint32_t, 256> converted{};
    for (const QRect& exposed : region) {
        const QRect inPicture = exposed & picture & target.rect().translated(-origin);
        if (inPicture.isEmpty()) {
            continue;
        }
        const int x0 = inPicture.left();
        const int x1 = inPicture.right() + 1;
        const int first = x0 / zoom;
        const int count = (x1 - 1) / zoom - first + 1;
        const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * sizeof(std::uint32_t);
        const std::uint32_t* previous = nullptr;
        int previousRow = -1;
        for (int y = inPicture.top(); y <= inPicture.bottom(); ++y) {
            auto* out = reinterpret_cast<std::uint32_t*>(bits + (y + origin.y()) * stride) +
                        (x0 + origin.x());
            const int row = y / zoom;
            if (row == previousRow) {
                std::memcpy(out, previous, rowBytes);
                continue;
            }
            const auto* in = reinterpret_cast<const std::uint16_t*>(frame.constScanLine(row));
            if (zoom == 1) {
                convertRow(in + first, count, out);
            } else {
                convertRow(in + first, count, converted.data());
                scratch.resize(static_cast<std::size_t>(count) * zoom);
                widenRow(converted.data(), count, zoom, scratch.data());
                std::memcpy(out, scratch.data() + (x0 - first * zoom), rowBytes);
            }
            previous = out;
            previousRow = row;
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
    frame_ = &frame;
    copyStale_ = true;
    update();
}

void ImageView::repaintNow() {
    repaint();
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (frame_ == nullptr || frame_->isNull()) {
        painter.fillRect(event->rect(), palette().window());
        return;
    }
    const int zoom = width() / frame_->width();
    const bool wholeZoom =
        zoom >= 1 && width() == zoom * frame_->width() && height() == zoom * frame_->height();
    auto* target = dynamic_cast<QImage*>(painter.paintEngine()->paintDevice());
    const QTransform toDevice = painter.deviceTransform();
    if (wholeZoom && isDirectTarget(target) && toDevice.type() <= QTransform::TxTranslate) {
        const QPoint origin(qRound(toDevice.dx()), qRound(toDevice.dy()));
        paintZoomed(*target, origin, event->region(), *frame_, zoom, scratch_);
        return;
    }
    if (copyStale_) {
        convertFrameToRgb32(*frame_, copy_);
        copyStale_ = false;
    }
    // No smooth transform: the painter's default scaling is exact nearest-neighbour.
    painter.drawImage(rect(), copy_);
}
