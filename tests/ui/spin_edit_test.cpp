/*
 * Drives a real spin field in a shown window with synthetic keys, clicks, focus changes and timer
 * events, then checks its text, value and signals. GoogleTest builds the fixture anew for each
 * test, so a test starts with the field focused, showing 2, in the range 1 to 6. The tests turn on
 * the gap between typed text, which may lie outside the range, and the moments that bring it back
 * inside: leaving the field or stepping. Table-driven tests reuse one field for all their rows, so
 * a row has to restore the focus or text it relies on.
 */
#include "ui/spin_edit.h"

#include <QAbstractEventDispatcher>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include "tests/ui/widget_helpers.h"

namespace {

// A zoom-like field (1 to 6, starting at 2) next to a button that can take the focus from it.
class SpinEditTest : public ::testing::Test {
protected:
    // The window must be active before the focus is set: in an inactive window Qt only remembers
    // the focus widget, and the focus changes the tests depend on would not happen.
    SpinEditTest() {
        edit->setRange(1, 6);
        edit->setValue(2);
        edit->setGeometry(0, 0, 57, 22);
        other->setGeometry(60, 0, 50, 22);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus(Qt::TabFocusReason);
    }

    // Backspace deletes the selection first, so clearing is a text change of its own, and an empty
    // `text` leaves the field empty.
    void replaceText(const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Takes effect only while the field has the focus; a test that goes on afterwards must focus
    // the field again.
    void leave() { other->setFocus(Qt::TabFocusReason); }

    // The middle of the up or down arrow button, where a person clicks it.
    [[nodiscard]] QPoint arrow(QStyle::SubControl button) const {
        // The style works out the arrow's rectangle from this option, so frame and button symbols
        // must be set for it to reserve their space. The result is in the field's own coordinates,
        // as the mouse helpers expect.
        QStyleOptionSpinBox option;
        option.initFrom(edit);
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        option.frame = true;
        return edit->style()->subControlRect(QStyle::CC_SpinBox, &option, button, edit).center();
    }

    // The timers the field runs itself: those of a held arrow button.
    [[nodiscard]] QList<QAbstractEventDispatcher::TimerInfo> fieldTimers() const {
        // Lists timers by the object that owns them, so timers of child objects do not appear.
        return QAbstractEventDispatcher::instance()->registeredTimers(edit);
    }

    QWidget window;
    // The window owns both children and deletes them. It is declared first because it must exist
    // when they are constructed.
    SpinEdit* edit = new SpinEdit(&window);
    QPushButton* other = new QPushButton("x", &window);
};

TEST_F(SpinEditTest, TypedValuesAreNotLimitedUntilTheFieldIsLeft) {
    const struct {
        const char* typed;
        int whileTyping;
        const char* afterLeaving;
        int valueAfterLeaving;
    } cases[] = {
        {"9", 9, "6", 6},
        {"0", 0, "1", 1},
        {"-4", -4, "1", 1},
        {"", 1, "", 1},  // not an integer: reads as the minimum, and stays empty
        {"+", 1, "+", 1},
        {"4", 4, "4", 4},
        {"99999999999", 1, "99999999999", 1},  // beyond int: not an integer either
    };
    for (const auto& c : cases) {
        // The row before ended with the focus on the button; without this, `leave()` would change
        // no focus and nothing would settle.
        edit->setFocus(Qt::TabFocusReason);
        replaceText(c.typed);
        EXPECT_EQ(edit->text(), QString(c.typed));
        EXPECT_EQ(edit->value(), c.whileTyping) << c.typed;
        leave();
        EXPECT_EQ(edit->text(), QString(c.afterLeaving)) << c.typed;
        EXPECT_EQ(edit->value(), c.valueAfterLeaving) << c.typed;
    }
}

TEST_F(SpinEditTest, ReportsEveryChangeOfTheTextAtOnce) {
    // Attached after the fixture has set the value 2, so that change is not counted.
    QSignalSpy changes(edit, &SpinEdit::changed);
    replaceText("35");  // cleared, then "3", then "35"
    EXPECT_EQ(changes.count(), 3);
    leave();  // "35" becomes "6"
    EXPECT_EQ(changes.count(), 4);
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(changes.count(), 5);
    EXPECT_EQ(edit->text(), "5");
}

TEST_F(SpinEditTest, OnlyDigitsSignsAndTheDecimalSeparatorCanBeTyped) {
    replaceText("2a b!3");
    EXPECT_EQ(edit->text(), "23");
    replaceText("1.5");
    EXPECT_EQ(edit->text(), "1.5");
    EXPECT_EQ(edit->value(), 1);  // not a whole number
}

TEST_F(SpinEditTest, ArrowsAndTheWheelStepByOneWithinTheRange) {
    // More presses than the range has steps: four go from 2 to 6, and the other six must leave it
    // there.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(edit, Qt::Key_Up);
    }
    EXPECT_EQ(edit->text(), "6");
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(edit, Qt::Key_Down);
    }
    EXPECT_EQ(edit->text(), "1");
    edit->stepBy(2);
    EXPECT_EQ(edit->value(), 3);

    replaceText("");
    QTest::keyClick(edit, Qt::Key_Up);  // empty reads as 1, so up makes 2
    EXPECT_EQ(edit->text(), "2");

    replaceText("9");
    QTest::keyClick(edit, Qt::Key_Down);  // from above the range, one step lands on the maximum
    EXPECT_EQ(edit->text(), "6");

    // The largest 32-bit int: adding the step in plain int arithmetic would overflow before any
    // limit applied.
    replaceText("2147483647");
    edit->stepBy(1);  // no overflow when stepping from the integer limit
    EXPECT_EQ(edit->text(), "6");
}

// The expected results follow one rule: read the text, add the step, then limit to 1 to 6. So "9"
// down gives 8, then 6; "-5" up gives -4, then 1; empty reads as 1, so up gives 2.
TEST_F(SpinEditTest, StepsFromAnywhereLandWithinTheRange) {
    enum class Step { UpKey, DownKey, UpButton, DownButton };
    const struct {
        const char* typed;
        Step step;
        const char* after;
    } cases[] = {
        {"9", Step::UpKey, "6"},      {"9", Step::UpButton, "6"},        {"9", Step::DownKey, "6"},
        {"0", Step::DownKey, "1"},    {"0", Step::DownButton, "1"},      {"0", Step::UpKey, "1"},
        {"", Step::DownKey, "1"},     {"", Step::DownButton, "1"},       {"", Step::UpKey, "2"},
        {"-5", Step::DownKey, "1"},   {"-5", Step::UpButton, "1"},       {"1.5", Step::UpKey, "2"},
        {"6", Step::UpKey, "6"},      {"1", Step::DownButton, "1"},      {"3", Step::UpButton, "4"},
        {"3", Step::DownButton, "2"}, {"99999999999", Step::UpKey, "2"},  // not an integer: read as
                                                                          // the minimum
    };
    for (const auto& c : cases) {
        edit->setFocus(Qt::TabFocusReason);
        // The focus stays in the field, so the step starts from the typed value, not a settled
        // one.
        replaceText(c.typed);
        switch (c.step) {
            case Step::UpKey:
                QTest::keyClick(edit, Qt::Key_Up);
                break;
            case Step::DownKey:
                QTest::keyClick(edit, Qt::Key_Down);
                break;
            case Step::UpButton:
                QTest::mouseClick(edit, Qt::LeftButton, {}, arrow(QStyle::SC_SpinBoxUp));
                break;
            case Step::DownButton:
                QTest::mouseClick(edit, Qt::LeftButton, {}, arrow(QStyle::SC_SpinBoxDown));
                break;
        }
        EXPECT_EQ(edit->text(), QString(c.after)) << c.typed << " step " << int(c.step);
    }
}

TEST_F(SpinEditTest, AHeldArrowButtonStepsAgainAfter400MsThenEvery100Ms) {
    // The timers are read and their expiry delivered by hand, so nothing here depends on time.
    ASSERT_TRUE(fieldTimers().isEmpty());
    // The press itself steps at once, from 2 to 3, before any timer expires.
    QTest::mousePress(edit, Qt::LeftButton, {}, arrow(QStyle::SC_SpinBoxUp));
    EXPECT_EQ(edit->text(), "3");
    auto timers = fieldTimers();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0].interval, SpinEdit::kRepeatDelayMs);
    EXPECT_EQ(SpinEdit::kRepeatDelayMs, 400);

    // Carries the id of the running timer, by which a handler tells its own timers apart.
    QTimerEvent delayOver(timers[0].timerId);
    QApplication::sendEvent(edit, &delayOver);
    EXPECT_EQ(edit->text(), "4");
    for (const char* next : {"5", "6"}) {
        // Read again on each turn, since a restarted timer may have another id and the interval
        // must now be the shorter one.
        timers = fieldTimers();
        ASSERT_EQ(timers.size(), 1);
        EXPECT_EQ(timers[0].interval, SpinEdit::kRepeatIntervalMs);
        QTimerEvent repeat(timers[0].timerId);
        QApplication::sendEvent(edit, &repeat);
        EXPECT_EQ(edit->text(), QString(next));
    }
    EXPECT_EQ(SpinEdit::kRepeatIntervalMs, 100);

    QTest::mouseRelease(edit, Qt::LeftButton, {}, arrow(QStyle::SC_SpinBoxUp));
    EXPECT_TRUE(fieldTimers().isEmpty());
    EXPECT_EQ(edit->text(), "6");
}

TEST_F(SpinEditTest, KeysThatCannotBeTypedBeepAndAreDropped) {
    const struct {
        Qt::Key key;
        const char16_t* text;
        bool refused;
    } keys[] = {
        {Qt::Key_A, u"a", true},
        {Qt::Key_Space, u" ", true},
        {Qt::Key_Exclam, u"!", true},
        {Qt::Key_unknown, u"\uFF13", true},  // a full-width 3
        {Qt::Key_unknown, u"\u0663", true},  // an Arabic-Indic 3
        {Qt::Key_5, u"5", false},
        {Qt::Key_Minus, u"-", false},
        {Qt::Key_Plus, u"+", false},
        {Qt::Key_Period, u".", false},
        {Qt::Key_Backspace, u"\b", false},
    };
    QSignalSpy refusals(edit, &SpinEdit::typingRefused);
    for (const auto& k : keys) {
        replaceText("2");
        // Drops whatever `replaceText` caused, so the count below belongs to the one key under
        // test.
        refusals.clear();
        const QString typed = QString::fromUtf16(k.text);
        // Sends key code and text separately, which lets characters without a key code of their
        // own reach the field. Both foreign digits count as digits in Unicode, so a general digit
        // check would accept them.
        QTest::sendKeyEvent(QTest::Click, edit, k.key, typed, Qt::NoModifier);
        EXPECT_EQ(refusals.count(), k.refused ? 1 : 0) << k.key;
        if (k.refused) {
            EXPECT_EQ(edit->text(), "2") << k.key;
            EXPECT_EQ(edit->value(), 2) << k.key;
        } else {
            // An accepted key must alter the text: "5" makes "25", and Backspace empties it.
            EXPECT_NE(edit->text(), "2") << k.key;
        }
    }
    // Shortcuts and cursor keys are not typing.
    refusals.clear();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Home);
    EXPECT_EQ(refusals.count(), 0);
}

TEST_F(SpinEditTest, PageKeysDoNothingInTheField) {
    replaceText("3");
    // Both spies start after the typing, so they see the page keys alone. From 3, a step either
    // way would show.
    QSignalSpy changes(edit, &SpinEdit::changed);
    QSignalSpy refusals(edit, &SpinEdit::typingRefused);
    for (const Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_PageUp}) {
        QTest::keyClick(edit, key);
        EXPECT_EQ(edit->text(), "3") << key;
    }
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(refusals.count(), 0);
}

TEST_F(SpinEditTest, AMessageBoxTakingTheFocusDoesNotSettleTheValue) {
    replaceText("9");
    // Must be set up first, because `critical` blocks in its own event loop until the box is
    // closed from inside it.
    qmz::test::whenModalShows<QMessageBox>([](QMessageBox* box) { box->accept(); });
    QMessageBox::critical(&window, "t", "m");
    // 9 is above the maximum, so had the lost focus settled the value, the text would now be "6".
    EXPECT_EQ(edit->text(), "9");
}

}  // namespace
