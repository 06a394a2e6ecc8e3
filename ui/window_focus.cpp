#include "ui/window_focus.h"

#include <QWidget>

void takeKeyboard(QWidget& window) {
    QWidget* top = window.window();
    // A window closed while its dialog was up stays closed.
    if (top->isVisible()) {
        top->activateWindow();
    }
}
