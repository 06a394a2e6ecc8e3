#include "ui/open_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <algorithm>

OpenDialog::OpenDialog(QWidget* parent) : QFileDialog(parent) {}

void OpenDialog::accept() {
    chooseWhatTheNameFieldSays();
    QFileDialog::accept();
}

void OpenDialog::chooseWhatTheNameFieldSays() {
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = findChild<QListView*>(QStringLiteral("listView"));
    if (name == nullptr || list == nullptr || list->selectionModel() == nullptr ||
        name->text().isEmpty()) {
        return;
    }
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    const QModelIndex shown = list->rootIndex();
    const bool leftOver =
        rows.size() > 1 || std::any_of(rows.begin(), rows.end(),
                                       [&](const auto& row) { return row.parent() != shown; });
    if (!leftOver) {
        return;  // a name clicked in the list, or typed with the list closed
    }
    // The dialog may have put the name of the selected file in the field in place of the path
    // typed; that file's own path is then the choice.
    QString chosen = name->text();
    for (const QModelIndex& row : rows) {
        const QString path = row.data(QFileSystemModel::FilePathRole).toString();
        if (QFileInfo(path).fileName() == chosen) {
            chosen = path;
        }
    }
    list->selectionModel()->clearSelection();
    // A name relative to the shown folder, or starting with "~", Qt resolves itself.
    name->setText(chosen);
}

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

QString OpenFileChooser::execute(const QString& offered) {
    // Owned by the window while it runs, so that a window closed meanwhile takes it along; the
    // pointer then knows it is gone.
    const QPointer<OpenDialog> dialog = new OpenDialog(window_);
    dialog->setOptions(options_);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setSizeGripEnabled(true);
    if (!offered.isEmpty()) {
        dialog->selectFile(offered);
    }
    const bool chosen = dialog->exec() == QDialog::Accepted;
    if (dialog.isNull()) {
        return {};
    }
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    return chosen && !files.isEmpty() ? files.constFirst() : QString();
}
