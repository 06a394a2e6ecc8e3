#include "ui/spin_edit.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/ui/widget_helpers.h"

namespace {

// A zoom-like field (1 to 6, starting at 2) next to a button that can take the focus from it.
class SpinEditTest : public ::testing::Test {
protected:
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

    void replaceText(const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void leave() { other->setFocus(Qt::TabFocusReason); }

    QWidget window;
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

    replaceText("2147483647");
    edit->stepBy(1);  // no overflow when stepping from the integer limit
    EXPECT_EQ(edit->text(), "6");
}

TEST_F(SpinEditTest, AMessageBoxTakingTheFocusDoesNotSettleTheValue) {
    replaceText("9");
    qmz::test::whenModalShows<QMessageBox>([](QMessageBox* box) { box->accept(); });
    QMessageBox::critical(&window, "t", "m");
    EXPECT_EQ(edit->text(), "9");
}

}  // namespace
