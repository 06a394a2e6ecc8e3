// The open dialog. Qt's own file dialog leaves the list of its name field's completer on screen
// when the dialog closes while the list shows (Return, the Open button or a double-click accepting
// the name the list also offers): the completer hides its list only once the field has lost the
// focus, and a field in a dialog that has just been hidden still holds it. The list, a popup,
// then stays on top of the window, swallows the next click or key, and hands the focus back to
// the hidden field when it goes. So this dialog closes every such list before it hides itself.
//
// While that list holds the keyboard, the name field does not count as focused, and Qt's dialog
// then leaves selected in its file list each folder a typed path passes through ("/", "/home",
// ...). Accepting hands back the first selected entry, a folder, which the dialog opens instead of
// the file typed. So on accepting, a selection left over like that gives way to the name field.
#pragma once

#include <QFileDialog>

class OpenDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit OpenDialog(QWidget* parent = nullptr);

    void accept() override;
    void done(int result) override;

private:
    void closeCompletionLists();
    void chooseWhatTheNameFieldSays();
};
