// The open dialog. Qt's own file dialog leaves the list of its name field's completer on screen
// when the dialog closes while the list shows (Return, the Open button or a double-click accepting
// the name the list also offers): the completer hides its list only once the field has lost the
// focus, and a field in a dialog that has just been hidden still holds it. The list, a popup,
// then stays on top of the window, swallows the next click or key, and hands the focus back to
// the hidden field when it goes. So this dialog closes every such list before it hides itself, and
// when a folder's name accepted opens that folder instead.
//
// While that list holds the keyboard, the name field does not count as focused, and Qt's dialog
// then leaves selected in its file list each folder a typed path passes through ("/", "/home",
// ...). Accepting hands back the first selected entry, a folder, which the dialog opens instead of
// the file typed. So on accepting, a selection left over like that gives way to the name field.
//
// A folder's name accepted opens that folder with the name still in the field, so the next name
// typed would be added to it; this dialog empties the field there, as the platforms' dialogs do.
#pragma once

#include <QFileDialog>
#include <QObject>

class QLineEdit;
class QTreeView;

class OpenDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit OpenDialog(QWidget* parent = nullptr);

    void accept() override;
    void done(int result) override;

    // Widens the list's columns to what they may hold, and the dialog to show them, now and
    // whenever the list changes; call once the options are set.
    void makeColumnsReadable();

private:
    // Each column at least as wide as its widest text, that of the entries shown among them.
    void fitColumns(QTreeView& view);
    // Qt's name field, or null in the platform's own dialog.
    [[nodiscard]] QLineEdit* nameField() const;
    void closeCompletionLists();
    void chooseWhatTheNameFieldSays();
};

// The open dialog as the window holds it between uses: its options, with the dialog itself made
// for each use and gone after it. A file dialog kept hidden in between goes on watching every
// folder it has listed, and wakes the player each time a file there changes (a download into the
// folder of the file playing cost a fifth of a core); it also keeps its widgets, file model and
// window surface in memory. A dialog made afresh also lists each folder as it is now.
class OpenFileChooser : public QObject {
public:
    explicit OpenFileChooser(QWidget* window) : QObject(window), window_(window) {}

    void setOption(QFileDialog::Option option, bool on = true) { options_.setFlag(option, on); }
    [[nodiscard]] QFileDialog::Options options() const { return options_; }

    // Shows the dialog, modal to the window, offering `offered` (the name chosen last time, if
    // any), and waits. Returns the file chosen, as an absolute name, or an empty string when the
    // dialog was cancelled. A name typed need not exist.
    [[nodiscard]] QString execute(const QString& offered);

private:
    QWidget* window_;
    QFileDialog::Options options_;
};
