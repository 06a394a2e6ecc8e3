#include "ui/image_view.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "player/picture_size.h"
#include "video/colour.h"
#include "video/video_file.h"

namespace {

void convertRow(const std::uint16_t* __restrict in, int count, std::uint32_t* __restrict out) {
    for (int i = 0; i < count; ++i) {
        out[i] = qmz::rgb32Of(in[i]);
    }
}

using WideRow = std::array<std::uint32_t, qmz::kFrameWidth>;

// A whole frame row: a fixed count of a multiple of the vector width is what lets an -O2 build
// turn the loop into vector code, which makes converting all 256 pixels cheaper than converting
// just the few a paint may need one at a time.
void convertWholeRow(const std::uint16_t* __restrict in, WideRow& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = qmz::rgb32Of(in[i]);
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
    return target != nullptr && (target->format() == QImage::Format_RGB32 ||
                                 target->format() == QImage::Format_ARGB32_Premultiplied);
}

// Device pixels are whole: a logical edge that falls between two of them goes to the nearer one,
// the same rounding that places the picture's top left, so blocks and clip edges stay in step.
QRect deviceRect(const QTransform& toDevice, const QRect& logical) {
    const QRectF mapped = toDevice.mapRect(QRectF(logical));
    return QRect(QPoint(qRound(mapped.left()), qRound(mapped.top())),
                 QPoint(qRound(mapped.right()) - 1, qRound(mapped.bottom()) - 1));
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
    WideRow converted{};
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
            if (frame.width() == qmz::kFrameWidth) {
                convertWholeRow(in, converted);
            } else {
                convertRow(in, frame.width(), converted.data());
            }
            if (zoom == 1) {
                std::memcpy(out, converted.data() + first, rowBytes);
            } else {
                scratch.resize(static_cast<std::size_t>(count) * zoom);
                widenRow(converted.data() + first, count, zoom, scratch.data());
                std::memcpy(out, scratch.data() + (x0 - first * zoom), rowBytes);
            }
            previous = out;
            previousRow = row;
        }
    }
}

int blockSide(int zoom, qreal ratio) {
    return blockSide(zoom, ratio, QWIDGETSIZE_MAX);
}

QSize logicalSizeFor(QSize frame, int block, qreal ratio) {
    const auto side = [&](int pixels) {
        // A hair under the exact quotient, so 1280 / 1.25 gives 1024 rather than 1025 by way of a
        // rounding error.
        const double logical = std::ceil(double(pixels) * block / ratio - 1e-6);
        return static_cast<int>(std::clamp(logical, 0.0, double(QWIDGETSIZE_MAX)));
    };
    return {side(frame.width()), side(frame.height())};
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // Every paint covers the whole exposed area, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageView::setPictureSize(int width, int height) {
    requested_ = QSize(width, height);
    fitToDisplay();
}

int ImageView::requestedZoom() const {
    return zoomOfPictureSize(requested_.width(), requested_.height());
}

void ImageView::fitToDisplay() {
    fittedForRatio_ = devicePixelRatioF();
    const int zoom = requestedZoom();
    if (zoom == 0) {
        resize(requested_);
        return;
    }
    const QSize frame(qmz::kFrameWidth, requested_.height() / zoom);
    resize(logicalSizeFor(frame, blockSide(zoom, fittedForRatio_), fittedForRatio_));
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
    if (devicePixelRatioF() != fittedForRatio_) {
        // The window moved to a screen of another scale, or the screen's scale changed: Qt
        // repaints everything then, so this is the one place that always hears of it. Resizing
        // here, inside the paint, is not allowed; right after it is.
        QTimer::singleShot(0, this, &ImageView::fitToDisplay);
    }
    QPainter painter(this);
    if (frame_ == nullptr || frame_->isNull()) {
        painter.fillRect(event->rect(), palette().window());
        return;
    }
    const int zoom = requestedZoom();
    const QTransform toDevice = painter.deviceTransform();
    const bool upright = toDevice.type() <= QTransform::TxScale &&
                         toDevice.m11() == toDevice.m22() && toDevice.m11() > 0;
    if (zoom == 0 || !upright) {
        // A size capped at Qt's limit, or a rotated painter: Qt's nearest-neighbour stretch.
        if (copyStale_) {
            convertFrameToRgb32(*frame_, copy_);
            copyStale_ = false;
        }
        painter.drawImage(QRect(QPoint(0, 0), requested_), copy_);
        return;
    }

    const qreal scale = toDevice.m11();
    const int block = blockSide(zoom, scale);
    const QSize picture = frame_->size() * block;  // in device pixels
    // Where the picture ends is rarely a whole logical pixel; the strip beyond it shows the
    // background. The picture is written after the fill and so wins any pixel both touch.
    const QRect inside(0, 0, int(picture.width() / scale), int(picture.height() / scale));
    for (const QRect& r : event->region() - inside) {
        painter.fillRect(r, palette().window());
    }

    const QPoint origin(qRound(toDevice.dx()), qRound(toDevice.dy()));
    QRegion exposed;  // in picture device pixels
    for (const QRect& r : event->region()) {
        exposed += deviceRect(toDevice, r).translated(-origin) & QRect(QPoint(0, 0), picture);
    }
    auto* target = dynamic_cast<QImage*>(painter.paintEngine()->paintDevice());
    if (isDirectTarget(target)) {
        paintZoomed(*target, origin, exposed, *frame_, block, scratch_);
        return;
    }
    // Enlarged here, drawn one to one: the part's pixel ratio matches the painter's scale.
    const QRect area = exposed.boundingRect();
    if (area.isEmpty()) {
        return;
    }
    QImage part(area.size(), QImage::Format_RGB32);
    paintZoomed(part, -area.topLeft(), QRegion(area), *frame_, block, scratch_);
    part.setDevicePixelRatio(scale);
    painter.drawImage(QPointF(area.topLeft()) / scale, part);
}
