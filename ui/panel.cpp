/*
 * Resizes registered labels to their text on each layout request or show, skipping those whose
 * text shape and font are unchanged.
 */
#include "ui/panel.h"

#include <QEvent>
#include <QLabel>

#include "ui/digit_shape.h"

Panel::Panel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void Panel::fitToText(QLabel* label) {
    autoSized_.append({label, {}, {}});
    fit(autoSized_.back());
}

bool Panel::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        fitLabels();
    }
    return QFrame::event(event);
}

void Panel::fitLabels() {
    for (Fitted& fitted : autoSized_) {
        // Null once the label has been destroyed; its entry stays in the list.
        if (fitted.label) {
            fit(fitted);
        }
    }
}

void Panel::fit(Fitted& fitted) {
    QLabel& label = *fitted.label;
    if (fitted.shapes.useFont(label.font())) {
        // Clearing makes the shape null, so the comparison below cannot match and the same text is
        // measured again.
        fitted.shape.clear();
    }
    QString shape = fitted.shapes.of(label.text());
    if (!fitted.shape.isNull() && shape == fitted.shape) {
        return;
    }
    label.adjustSize();
    fitted.shape = std::move(shape);
}
