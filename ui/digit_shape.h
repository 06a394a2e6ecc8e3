// Digits that can stand in for one another in a text without changing how it lays out. The frame
// counter's text changes on every tick, and laying a text out costs more than decoding a frame;
// a text that differs from one already laid out only in such digits has the same width and its
// glyphs stand in the same places.
#pragma once

#include <QFont>
#include <QString>

#include <optional>

// The digits of `font` with the most common advance that kern with nothing that may stand beside
// a digit here (digits, space, '/', ':'). In Arial's metrics, for one, "11" kerns, so 1 is left
// out.
[[nodiscard]] QString plainDigits(const QFont& font);

// `text` with each of the `plain` digits made the first of them, so texts that lay out alike
// compare equal; the text itself where a digit stands beside anything that was not checked.
[[nodiscard]] QString digitShape(const QString& text, const QString& plain);

// The shapes of texts in one font at a time: the font's plain digits are worked out when the font
// changes, not for every text.
class DigitShapes {
public:
    // Whether `font` is a change from the one before (or the first), after which shapes kept
    // for the old one no longer hold.
    bool useFont(const QFont& font) {
        if (font_ == font) {
            return false;
        }
        font_ = font;
        plain_ = plainDigits(font);
        return true;
    }

    [[nodiscard]] const QString& plain() const { return plain_; }
    [[nodiscard]] QString of(const QString& text) const { return digitShape(text, plain_); }

private:
    std::optional<QFont> font_;
    QString plain_;
};
