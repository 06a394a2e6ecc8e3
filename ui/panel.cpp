#include "ui/panel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>

namespace {

// What may stand beside a digit in a text whose digits are compared by shape.
constexpr QStringView kDigitNeighbours = u"0123456789 /:";

// The digits of `font` that can stand in for one another without changing a text's laid-out
// width: those with the most common advance that kern with nothing in kDigitNeighbours. In Arial's
// metrics, for one, "11" kerns, so 1 is left out.
QString plainDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const auto kerns = [&](QChar a, QChar b) {
        return metrics.horizontalAdvance(QString(a) + b) !=
               metrics.horizontalAdvance(a) + metrics.horizontalAdvance(b);
    };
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

// `text` with each plain digit made the first of them, so texts that lay out alike compare
// equal; the text itself where a digit stands beside anything that was not checked.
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
        if (!checkedBefore || !checkedAfter) {
            return text;
        }
        if (plain.contains(shape[i])) {
            shape[i] = plain.front();
        }
    }
    return shape;
}

}  // namespace

Panel::Panel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void Panel::fitToText(QLabel* label) {
    autoSized_.append({label, {}, {}, {}});
    fit(autoSized_.back());
}

bool Panel::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        fitLabels();
    }
    return QFrame::event(event);
}

void Panel::fitLabels() {
    for (Fitted& fitted : autoSized_) {
        if (fitted.label) {
            fit(fitted);
        }
    }
}

void Panel::fit(Fitted& fitted) {
    QLabel& label = *fitted.label;
    if (label.font() != fitted.font) {
        fitted.font = label.font();
        fitted.plainDigits = plainDigits(fitted.font);
        fitted.shape.clear();
    }
    QString shape = digitShape(label.text(), fitted.plainDigits);
    if (!fitted.shape.isNull() && shape == fitted.shape) {
        return;
    }
    label.adjustSize();
    fitted.shape = std::move(shape);
}
