// A whole-number field with up and down arrows whose value is simply the integer in its text.
//
// Unlike QSpinBox it does not clamp while the user types and never rewrites the text on its own:
// "9" may stand in a field whose maximum is 6 until the field loses the focus, an empty field
// reads as the minimum and stays empty, and every change of the text is reported at once. The
// text is read, and settled on leaving, by the player's field rules (player/zoom_field.h).
// Stepping, by the arrows or the keys, always lands within the range, wherever the text stood.
#pragma once

#include <QAbstractSpinBox>

#include "player/zoom_field.h"

class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    // A held arrow button steps again after this long, then at this interval.
    static constexpr int kRepeatDelayMs = kArrowRepeatDelayMs;
    static constexpr int kRepeatIntervalMs = kArrowRepeatIntervalMs;

    explicit SpinEdit(QWidget* parent = nullptr);

    // The integer in the text, or the minimum when the text is not one.
    [[nodiscard]] int value() const;
    void setValue(int value);
    void setRange(int minValue, int maxValue);
    void setIncrement(int increment) { increment_ = increment; }
    [[nodiscard]] int minValue() const { return minValue_; }
    [[nodiscard]] int maxValue() const { return maxValue_; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    // Raised for every change of the text, typed or stepped.
    void changed();
    // A key that would type a character the field does not take was dropped (with a beep).
    void typingRefused();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    [[nodiscard]] bool mayHold(const QString& text) const;
    [[nodiscard]] int stepped(int steps) const;
    [[nodiscard]] FieldRange range() const { return {minValue_, maxValue_}; }

    int minValue_ = 0;
    int maxValue_ = 100;
    int increment_ = 1;
};
