#include "ui/seek_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "player/seek_keys.h"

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

// The seek key Qt names `key`, if any.
std::optional<SeekKey> seekKeyOf(int key) {
    switch (key) {
        case Qt::Key_Left:
            return SeekKey::Left;
        case Qt::Key_Right:
            return SeekKey::Right;
        case Qt::Key_Up:
            return SeekKey::Up;
        case Qt::Key_Down:
            return SeekKey::Down;
        case Qt::Key_PageUp:
            return SeekKey::PageUp;
        case Qt::Key_PageDown:
            return SeekKey::PageDown;
        default:
            return std::nullopt;
    }
}

}  // namespace

SeekBar::SeekBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setInvertedControls(false);
    setFocusPolicy(Qt::StrongFocus);
}

void SeekBar::keyPressEvent(QKeyEvent* event) {
    const auto key = seekKeyOf(event->key());
    if (!key) {
        QScrollBar::keyPressEvent(event);  // Home and End, and the keys the bar does not take
        return;
    }
    // 64 bits: a step from a position at the integer limits must not wrap.
    const std::int64_t next = std::int64_t{value()} + seekKeyStep(*key);
    setValue(static_cast<int>(std::clamp<std::int64_t>(next, minimum(), maximum())));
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
