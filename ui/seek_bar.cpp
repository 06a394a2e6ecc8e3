#include "ui/seek_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

// The same event with the middle button read as the left one.
QMouseEvent middleAsLeft(const QMouseEvent& event) {
    const auto asLeft = [](Qt::MouseButtons buttons) {
        return buttons.testFlag(Qt::MiddleButton)
                   ? (buttons & ~Qt::MouseButtons(Qt::MiddleButton)) | Qt::LeftButton
                   : buttons;
    };
    const Qt::MouseButton button =
        event.button() == Qt::MiddleButton ? Qt::LeftButton : event.button();
    return QMouseEvent(event.type(), event.position(), event.scenePosition(),
                       event.globalPosition(), button, asLeft(event.buttons()), event.modifiers(),
                       event.pointingDevice());
}

// Hands `event` to the bar's own `handler`, as a left-button event when the middle button is
// in it.
template <class Handler>
void withMiddleAsLeft(QMouseEvent* event, Handler handler) {
    if (event->button() != Qt::MiddleButton && !event->buttons().testFlag(Qt::MiddleButton)) {
        handler(event);
        return;
    }
    QMouseEvent left = middleAsLeft(*event);
    handler(&left);
    event->setAccepted(left.isAccepted());
}

}  // namespace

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

void SeekBar::mousePressEvent(QMouseEvent* event) {
    withMiddleAsLeft(event, [this](QMouseEvent* e) { QScrollBar::mousePressEvent(e); });
}

void SeekBar::mouseMoveEvent(QMouseEvent* event) {
    withMiddleAsLeft(event, [this](QMouseEvent* e) { QScrollBar::mouseMoveEvent(e); });
}

void SeekBar::mouseReleaseEvent(QMouseEvent* event) {
    withMiddleAsLeft(event, [this](QMouseEvent* e) { QScrollBar::mouseReleaseEvent(e); });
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
