#include "ui/spin_edit.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <cstdint>

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::changed);
}

int SpinEdit::value() const {
    bool ok = false;
    const int parsed = text().toInt(&ok);
    return ok ? parsed : minValue_;
}

void SpinEdit::setValue(int value) {
    const QString text = QString::number(value);
    if (lineEdit()->text() != text) {
        lineEdit()->setText(text);
    }
}

void SpinEdit::setRange(int minValue, int maxValue) {
    minValue_ = minValue;
    maxValue_ = std::max(minValue, maxValue);
}

void SpinEdit::stepBy(int steps) {
    // 64 bits: a typed value near the integer limits must not wrap when stepped.
    const std::int64_t next = std::int64_t{value()} + std::int64_t{steps} * increment_;
    setValue(static_cast<int>(std::clamp<std::int64_t>(next, minValue_, maxValue_)));
    lineEdit()->selectAll();
}

QValidator::State SpinEdit::validate(QString& input, int& /*pos*/) const {
    // Digits, signs and the decimal separator may be typed; whether the result is a whole number
    // only matters when the value is read.
    const QString decimalPoint = locale().decimalPoint();
    for (const QChar c : input) {
        if (!c.isDigit() && c != u'+' && c != u'-' && !decimalPoint.contains(c)) {
            return QValidator::Invalid;
        }
    }
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    const int v = value();
    StepEnabled enabled = StepNone;
    if (v < maxValue_) {
        enabled |= StepUpEnabled;
    }
    if (v > minValue_) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    // Only leaving the field within the window settles the value; another window (a message box,
    // a dialog) taking the focus is not the user leaving it.
    const bool leftField =
        event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    if (leftField) {
        const int v = value();
        if (v < minValue_) {
            setValue(minValue_);
        } else if (v > maxValue_) {
            setValue(maxValue_);
        }
    }
    QAbstractSpinBox::focusOutEvent(event);
}
