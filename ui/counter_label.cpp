#include "ui/counter_label.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>

#include "ui/digit_shape.h"

namespace {

// Past this many shapes the kept layouts are dropped and learned again; a counter of a few digits
// has far fewer.
constexpr qsizetype kMaxLayouts = 64;

constexpr Qt::Alignment kPaintedAlignment = Qt::AlignLeft | Qt::AlignTop;

}  // namespace

CounterLabel::CounterLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void CounterLabel::changeEvent(QEvent* event) {
    // A new font is seen in paintEvent; a new style may draw text otherwise than the one the kept
    // layouts were checked against.
    if (event->type() == QEvent::StyleChange) {
        layouts_.clear();
    }
    QLabel::changeEvent(event);
}

void CounterLabel::paintEvent(QPaintEvent* event) {
    // Only the one way the window sets its labels up is painted from kept glyphs: plain text,
    // left to right from the top-left corner, nothing around it. A plain label paints any other.
    const bool plainSetUp = textFormat() != Qt::RichText && !Qt::mightBeRichText(text()) &&
                            alignment() == kPaintedAlignment && margin() == 0 && indent() <= 0 &&
                            frameWidth() == 0 && !wordWrap() &&
                            layoutDirection() == Qt::LeftToRight && !text().isEmpty() &&
                            !text().contains(u'&');
    if (!plainSetUp) {
        QLabel::paintEvent(event);
        return;
    }
    if (shapes_.useFont(font())) {
        layouts_.clear();
    }
    const QString shape = shapes_.of(text());
    auto found = layouts_.find(shape);
    if (found == layouts_.end() || found->size != size() || found->ratio != devicePixelRatioF()) {
        if (layouts_.size() >= kMaxLayouts) {
            layouts_.clear();
        }
        found = layouts_.insert(shape, learn());
    }
    if (!found->usable) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    paintGlyphs(painter, *found);
    ++reusedPaints_;
}

CounterLabel::Layout CounterLabel::learn() const {
    Layout layout;
    layout.size = size();
    layout.ratio = devicePixelRatioF();

    // As the style's text drawing lays out one unwrapped line at the rectangle's top-left.
    QTextLayout shaped(text(), font(), const_cast<CounterLabel*>(this));
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    shaped.setTextOption(option);
    shaped.beginLayout();
    QTextLine line = shaped.createLine();
    if (!line.isValid()) {
        return layout;
    }
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    shaped.endLayout();

    // One glyph for each character, all from one font, is what lets a digit's glyph be swapped
    // for another's.
    QList<std::uint32_t> glyphs;
    QList<QPointF> positions;
    QRawFont rawFont;
    const QString& characters = text();
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QList<QGlyphRun> runs = shaped.glyphRuns(static_cast<int>(i), 1);
        if (runs.size() != 1 || runs.front().glyphIndexes().size() != 1) {
            return layout;
        }
        if (i == 0) {
            rawFont = runs.front().rawFont();
        } else if (runs.front().rawFont() != rawFont) {
            return layout;
        }
        glyphs.append(runs.front().glyphIndexes().front());
        positions.append(runs.front().positions().front());
        if (shapes_.plain().contains(characters[i])) {
            layout.digits.append(i);
        }
    }
    const QList<quint32> digitGlyphs = rawFont.glyphIndexesForString(QStringLiteral("0123456789"));
    if (digitGlyphs.size() != static_cast<qsizetype>(layout.digitGlyphs.size())) {
        return layout;
    }
    std::copy(digitGlyphs.begin(), digitGlyphs.end(), layout.digitGlyphs.begin());
    layout.run.setRawFont(rawFont);
    layout.run.setGlyphIndexes(glyphs);
    layout.run.setPositions(positions);
    layout.origin = contentsRect().topLeft();

    // Kept only if it paints this text exactly as a plain label does.
    layout.usable = painted([&](QPainter& painter) { paintGlyphs(painter, layout); }) ==
                    painted([&](QPainter& painter) {
                        // What a plain label set up as above hands its style.
                        style()->drawItemText(&painter, contentsRect(),
                                              int(kPaintedAlignment) | Qt::TextForceLeftToRight,
                                              palette(), isEnabled(), text(), foregroundRole());
                    });
    return layout;
}

void CounterLabel::paintGlyphs(QPainter& painter, const Layout& layout) const {
    // The pen the style gives a label's text.
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    QGlyphRun run = layout.run;
    QList<std::uint32_t> glyphs = layout.run.glyphIndexes();
    const QString& characters = text();
    for (const qsizetype character : layout.digits) {
        glyphs[character] =
            layout.digitGlyphs[static_cast<std::size_t>(characters[character].unicode() - u'0')];
    }
    run.setGlyphIndexes(glyphs);
    painter.drawGlyphRun(layout.origin, run);
}

QImage CounterLabel::painted(const std::function<void(QPainter&)>& paint) const {
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // As a painter on the label starts out.
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    paint(painter);
    return image;
}
