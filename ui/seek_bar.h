// The horizontal seek bar. Qt's defaults suit vertical bars: on a horizontal one Right and Down
// would move back and Page Down towards the start. Here every key that means "onwards" (Right,
// Down, Page Down, End) moves towards the end, as on the platform's own scroll bars; the bar
// also takes the focus by tab or click, and a click in the track moves one page step, with the
// middle button as with the left (Qt's middle click would jump straight to the point).
#pragma once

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
};
