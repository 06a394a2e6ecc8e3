#include "ui/spin_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QProxyStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cstdint>

#include "player/zoom_field.h"

namespace {

// Qt times a held arrow button by two style hints (by default it waits 500 ms, then steps every
// 150 ms); the field's own timing replaces them and everything else is drawn as usual.
class RepeatTimingStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        switch (hint) {
            case SH_SpinBox_ClickAutoRepeatThreshold:
                return SpinEdit::kRepeatDelayMs;
            case SH_SpinBox_ClickAutoRepeatRate:
                return SpinEdit::kRepeatIntervalMs;
            default:
                return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }
};

// A key types text when it yields printable characters without a command modifier; control
// characters (Backspace, Return, Escape, Tab) and shortcuts are editing, not typing.
bool typesText(const QKeyEvent& event) {
    const QString typed = event.text();
    constexpr Qt::KeyboardModifiers kCommandModifiers =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return !typed.isEmpty() && (event.modifiers() & kCommandModifiers) == 0 &&
           std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); });
}

}  // namespace

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    // The same look as the application's style; the spin box reads the timing hints again when
    // its style changes.
    auto* timing = new RepeatTimingStyle(QStyleFactory::create(QApplication::style()->name()));
    timing->setParent(this);
    setStyle(timing);
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::changed);
}

int SpinEdit::value() const {
    return fieldValueOfText(text().toStdString(), range());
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

int SpinEdit::stepped(int steps) const {
    return steppedFieldValue(text().toStdString(), std::int64_t{steps} * increment_, range());
}

void SpinEdit::stepBy(int steps) {
    setValue(stepped(steps));
    lineEdit()->selectAll();
}

bool SpinEdit::mayHold(const QString& text) const {
    return fieldMayHold(text.toStdU16String(), locale().decimalPoint().toStdU16String());
}

QValidator::State SpinEdit::validate(QString& input, int& /*pos*/) const {
    // Digits, signs and the decimal separator may be typed; whether the result is a whole number
    // only matters when the value is read.
    return mayHold(input) ? QValidator::Acceptable : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    // A step is possible whenever it changes the text, so a value typed outside the range (or no
    // number at all) steps straight to the nearest value within it.
    const QString current = text();
    StepEnabled enabled = StepNone;
    if (QString::number(stepped(1)) != current) {
        enabled |= StepUpEnabled;
    }
    if (QString::number(stepped(-1)) != current) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        // Only the arrows step; Qt's ten-step page keys do nothing here.
        event->accept();
        return;
    }
    if (typesText(*event) && !mayHold(event->text())) {
        QApplication::beep();
        emit typingRefused();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    // Only leaving the field within the window settles the value; another window (a message box,
    // a dialog) taking the focus is not the user leaving it.
    const bool leftField =
        event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    if (leftField) {
        if (const auto settled = fieldValueOnLeaving(text().toStdString(), range())) {
            setValue(*settled);
        }
    }
    QAbstractSpinBox::focusOutEvent(event);
}
