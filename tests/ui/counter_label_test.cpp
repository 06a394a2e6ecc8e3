// The frame counter paints most texts from glyphs it kept, and every text exactly as a plain label
// paints it.
#include <QApplication>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

#include "ui/counter_label.h"

namespace {

struct FontCase {
    const char* family;
    int pixelSize;
};

void PrintTo(const FontCase& c, std::ostream* os) {
    *os << c.family << ' ' << c.pixelSize << " px";
}

// A font that kerns "11" (Liberation Sans has Arial's metrics) and one that kerns no digit, at the
// window's size and a larger one.
class CounterLabelTest : public ::testing::TestWithParam<FontCase> {
protected:
    CounterLabelTest() {
        QFont font(QString::fromLatin1(GetParam().family));
        font.setPixelSize(GetParam().pixelSize);
        panel.setFont(font);
        for (QLabel* label : {static_cast<QLabel*>(counter), plain}) {
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        plain->move(0, 40);
        panel.resize(400, 80);
        panel.show();
        QApplication::processEvents();
    }

    // Both labels show `text` at the size it needs; the pixels each paints, on the same ground.
    std::pair<QImage, QImage> paint(const QString& text) {
        counter->setText(text);
        plain->setText(text);
        counter->adjustSize();
        plain->adjustSize();
        return {counter->grab().toImage(), plain->grab().toImage()};
    }

    QWidget panel;
    CounterLabel* counter = new CounterLabel(QStringLiteral("Frame: 0/0"), &panel);
    QLabel* plain = new QLabel(QStringLiteral("Frame: 0/0"), &panel);
};

TEST_P(CounterLabelTest, PaintsEveryTextAsAPlainLabelDoes) {
    std::vector<QString> texts;
    for (int frame = 0; frame <= 240; ++frame) {
        texts.push_back(QStringLiteral("Frame: %1/3000").arg(frame));
    }
    // Runs of ones (which kern in Arial's metrics), each digit count, letters beside digits,
    // nothing at all, and the largest counter.
    for (const char* text : {"Frame: 1111/11111", "Frame: 9/9", "Frame: 0/0", "Frame: 7a1b", "",
                             "Frame: 2147483647/2147483647", "0 FPS", "13 FPS"}) {
        texts.push_back(QString::fromLatin1(text));
    }
    for (const QString& text : texts) {
        const auto [fromCounter, fromPlain] = paint(text);
        ASSERT_EQ(fromCounter, fromPlain) << "\"" << text.toStdString() << "\"";
    }
    // Most of the counter's texts share a shape with one before them; the comparison above is
    // only worth something if those were painted from kept glyphs.
    EXPECT_GT(counter->reusedPaints(), 150);
}

TEST_P(CounterLabelTest, ASetUpItDoesNotKnowIsPaintedByThePlainLabel) {
    counter->setAlignment(Qt::AlignCenter);
    plain->setAlignment(Qt::AlignCenter);
    const auto before = counter->reusedPaints();
    for (int frame = 20; frame < 30; ++frame) {
        const auto [fromCounter, fromPlain] = paint(QStringLiteral("Frame: %1/3000").arg(frame));
        ASSERT_EQ(fromCounter, fromPlain) << frame;
    }
    EXPECT_EQ(counter->reusedPaints(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, CounterLabelTest,
    ::testing::Values(FontCase{"Liberation Sans", 11}, FontCase{"Liberation Sans", 17},
                      FontCase{"DejaVu Sans", 11}, FontCase{"DejaVu Sans", 15}),
    [](const auto& info) {
        QString name = QString::fromLatin1(info.param.family);
        return name.remove(u' ').toStdString() + std::to_string(info.param.pixelSize);
    });

}  // namespace
