/*
 * Measures which digits of a font are interchangeable, then masks them in a text; both steps share
 * one neighbour list, so a digit beside an unmeasured character is never masked.
 */
#include "ui/digit_shape.h"

#include <QFont>
#include <QFontMetricsF>

namespace {

// What may stand beside a digit in a text whose digits are compared by shape.
constexpr QStringView kDigitNeighbours = u"0123456789 /:";

}  // namespace

QString plainDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const auto kerns = [&](QChar a, QChar b) {
        return metrics.horizontalAdvance(QString(a) + b) !=
               metrics.horizontalAdvance(a) + metrics.horizontalAdvance(b);
    };
    // Zero sets the width to match; a digit of another width, or one that kerns, is left out, zero
    // included.
    const qreal advance = metrics.horizontalAdvance(u'0');
    QString plain;
    for (char16_t d = u'0'; d <= u'9'; ++d) {
        bool alone = metrics.horizontalAdvance(QChar(d)) == advance;
        for (const QChar n : kDigitNeighbours) {
            alone = alone && !kerns(d, n) && !kerns(n, d);
        }
        if (alone) {
            plain += QChar(d);
        }
    }
    return plain;
}

QString digitShape(const QString& text, const QString& plain) {
    if (plain.isEmpty()) {
        return text;
    }
    QString shape = text;
    for (qsizetype i = 0; i < shape.size(); ++i) {
        if (!shape[i].isDigit()) {
            continue;
        }
        const bool checkedBefore = i == 0 || kDigitNeighbours.contains(text[i - 1]);
        const bool checkedAfter = i + 1 == text.size() || kDigitNeighbours.contains(text[i + 1]);
        // One unmeasured neighbour gives up masking for the whole text, even for digits already
        // replaced.
        if (!checkedBefore || !checkedAfter) {
            return text;
        }
        // With plain "023456789", "12/345" becomes "10/000": the 1 stays.
        if (plain.contains(shape[i])) {
            shape[i] = plain.front();
        }
    }
    return shape;
}
