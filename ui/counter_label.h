// The frame counter: a label whose text changes on every tick. A plain label lays its text out
// (HarfBuzz shaping and all) on every paint, which costs more than decoding the frame. This one
// lays out each shape of text once, "Frame: 0/0000" standing for every text whose digits differ
// only in interchangeable ones, and paints later texts of that shape from the glyphs it kept,
// with the digits swapped. A shape is used this way only after its first text, painted both
// ways, gave the very pixels a plain label gives; otherwise that shape is painted as a plain
// label paints it.
#pragma once

#include <QGlyphRun>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

#include "ui/digit_shape.h"

class CounterLabel : public QLabel {
    Q_OBJECT

public:
    explicit CounterLabel(const QString& text, QWidget* parent = nullptr);

    // Paints so far that reused a layout: for tests, which must know the fast way was taken.
    [[nodiscard]] std::int64_t reusedPaints() const { return reusedPaints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Layout {
        bool usable = false;  // painted alike both ways when learned
        QSize size;           // of the label when learned; a glyph past its edge is clipped
        qreal ratio = 0;      // device pixels to a logical one, which the check was made at
        QPointF origin;
        QGlyphRun run;            // a glyph for each character of the text, all in one font
        QList<qsizetype> digits;  // where the plain digits stand, in the text and in the run
        std::array<std::uint32_t, 10> digitGlyphs{};  // the glyph of each digit in that font
    };

    [[nodiscard]] Layout learn() const;
    void paintGlyphs(QPainter& painter, const Layout& layout) const;
    // A transparent picture of the label, painted by `paint`.
    [[nodiscard]] QImage painted(const std::function<void(QPainter&)>& paint) const;

    DigitShapes shapes_;
    QHash<QString, Layout> layouts_;  // by the text's digit shape
    std::int64_t reusedPaints_ = 0;
};
