#include "ui/seek_bar.h"

#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionSlider>

SeekBar::SeekBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setInvertedControls(false);
    setFocusPolicy(Qt::StrongFocus);
}

void SeekBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Down:
            triggerAction(SliderSingleStepAdd);
            break;
        case Qt::Key_Up:
            triggerAction(SliderSingleStepSub);
            break;
        case Qt::Key_PageDown:
            triggerAction(SliderPageStepAdd);
            break;
        case Qt::Key_PageUp:
            triggerAction(SliderPageStepSub);
            break;
        default:
            QScrollBar::keyPressEvent(event);
            return;
    }
    event->accept();
}

SeekBar::Look SeekBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum()};
}

void SeekBar::sliderChange(SliderChange change) {
    // Any other change, or one still waiting to be painted, brings its own repaint, and that
    // paint draws the position as it then is.
    if (change == SliderValueChange && look() == painted_) {
        return;
    }
    QScrollBar::sliderChange(change);
}

void SeekBar::paintEvent(QPaintEvent* event) {
    painted_ = look();
    QScrollBar::paintEvent(event);
}
