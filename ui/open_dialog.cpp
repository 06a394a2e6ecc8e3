#include "ui/open_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

OpenDialog::OpenDialog(QWidget* parent) : QFileDialog(parent) {}

void OpenDialog::done(int result) {
    // Before the dialog hides: a closing popup gives the focus back to the active window's focus
    // widget, which must still be the dialog's own, so that hiding the dialog then returns both
    // the activation and the focus to the window below.
    closeCompletionLists();
    QFileDialog::done(result);
}

void OpenDialog::closeCompletionLists() {
    for (const QLineEdit* field : findChildren<QLineEdit*>()) {
        const QCompleter* completer = field->completer();
        if (completer != nullptr && completer->popup() != nullptr) {
            completer->popup()->hide();
        }
    }
}
