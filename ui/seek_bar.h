// The horizontal seek bar. Qt's defaults suit vertical bars: on a horizontal one Right and Down
// would move back and Page Down towards the start. Here every key that means "onwards" (Right,
// Down, Page Down, End) moves towards the end, as on the platform's own scroll bars, each arrow
// and page key by the step player/seek_keys.h gives it, as on the web page; the bar
// also takes the focus by tab or click, and a click in the track moves one page step, with the
// middle button as with the left (Qt's middle click would jump straight to the point).
#pragma once

#include <QRect>
#include <QScrollBar>

class SeekBar : public QScrollBar {
    Q_OBJECT

public:
    explicit SeekBar(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Playback moves the bar every tick, yet on a long file its handle moves by a pixel only
    // every few ticks; a position change that leaves the handle where it was draws nothing new.
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What a position change can alter on screen: the handle's place, and whether it stands at
    // either end, where the style may draw the arrow buttons differently.
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    [[nodiscard]] Look look() const;

    Look painted_;  // as last drawn
};
