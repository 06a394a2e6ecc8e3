#include "ui/panel.h"

#include <QEvent>
#include <QLabel>

Panel::Panel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void Panel::fitToText(QLabel* label) {
    autoSized_.append(label);
    label->adjustSize();
}

bool Panel::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        fitLabels();
    }
    return QFrame::event(event);
}

void Panel::fitLabels() {
    for (const QPointer<QLabel>& label : std::as_const(autoSized_)) {
        if (label) {
            label->adjustSize();
        }
    }
}
