// The panel fits its labels to their text after every change, without laying a text out again
// when only interchangeable digits changed.
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include "ui/panel.h"

namespace {

// Counts how often its size is worked out, which is what laying its text out costs.
class CountingLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override {
        ++hints;
        return QLabel::sizeHint();
    }
    mutable int hints = 0;
};

// Each test runs in a font that kerns "11" (Arial's metrics) and in one that kerns no digit.
class PanelFitTest : public ::testing::TestWithParam<const char*> {
protected:
    PanelFitTest() {
        QFont font(QString::fromLatin1(GetParam()));
        font.setPixelSize(11);
        panel.setFont(font);
        label = new CountingLabel(QStringLiteral("Frame: 0/0"), &panel);
        panel.fitToText(label);
        panel.show();
        QApplication::processEvents();
    }

    void show(const QString& text) {
        label->setText(text);
        QApplication::processEvents();
    }

    Panel panel;
    CountingLabel* label = nullptr;
};

TEST_P(PanelFitTest, EveryTextGetsTheSizeItNeeds) {
    // Digit counts that grow and shrink, runs of ones (which kern in Arial's metrics), and a
    // digit beside letters, where nothing may be assumed.
    const char* const texts[] = {
        "Frame: 1/3000",   "Frame: 9/3000",        "Frame: 10/3000",
        "Frame: 11/3000",  "Frame: 12/3000",       "Frame: 111/3000",
        "Frame: 118/3000", "Frame: 1111/3000",     "Frame: 2222/3000",
        "Frame: 1/1",      "Frame: 0/0",           "Frame: 7a1b",
        "Frame: 1a1b",     "Frame: -5/2147483647", "",
        "Frame: 11/11",
    };
    for (const char* text : texts) {
        show(QString::fromLatin1(text));
        EXPECT_EQ(label->size(), label->QLabel::sizeHint()) << "\"" << text << "\"";
    }
}

TEST_P(PanelFitTest, ADigitChangeOfTheSameShapeLaysNothingOut) {
    show(QStringLiteral("Frame: 20/3000"));
    const int before = label->hints;
    for (int i = 22; i < 100; ++i) {
        if (QString::number(i).contains(u'1')) {
            continue;  // 1 may kern; its texts are fitted anew, as checked above
        }
        show(QStringLiteral("Frame: %1/3000").arg(i));
    }
    EXPECT_EQ(label->hints, before);
    EXPECT_EQ(label->size(), label->QLabel::sizeHint());
}

INSTANTIATE_TEST_SUITE_P(Fonts, PanelFitTest, ::testing::Values("Liberation Sans", "DejaVu Sans"),
                         [](const auto& info) {
                             QString name = QString::fromLatin1(info.param);
                             return name.remove(u' ').toStdString();
                         });

}  // namespace
