// The keyboard for the window. A window manager gives the input focus to a window that shows and
// back to it when its dialog closes. Without one the X server leaves it where the pointer is (or
// on the root window once a dialog that had it goes), and Qt does not count that as activation:
// the window would take no keys, Ctrl+O and Ctrl+Q included, until clicked.
#pragma once

class QWidget;

// Asks for the input focus for `window`'s top-level window, now or, if it is not on screen yet,
// as soon as it is. Called when the window shows and after each of its dialogs closes.
void takeKeyboard(QWidget& window);
