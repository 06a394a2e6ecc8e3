// The open dialog. Qt's own file dialog leaves the list of its name field's completer on screen
// when the dialog closes while the list shows (Return, the Open button or a double-click accepting
// the name the list also offers): the completer hides its list only once the field has lost the
// focus, and a field in a dialog that has just been hidden still holds it. The list, a popup,
// then stays on top of the window, swallows the next click or key, and hands the focus back to
// the hidden field when it goes. So this dialog closes every such list before it hides itself.
#pragma once

#include <QFileDialog>

class OpenDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit OpenDialog(QWidget* parent = nullptr);

    void done(int result) override;

private:
    void closeCompletionLists();
};
