// Helpers for driving real widgets from tests.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMetaObject>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace qmz::test {

// Runs `action` on the next modal widget of type W as soon as it is showing, from inside that
// widget's own event loop; call before the code that opens it. Gives up after `timeoutMs`.
template <class W>
void whenModalShows(std::function<void(W*)> action, int timeoutMs = 10'000) {
    auto* poll = new QTimer;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(poll, &QTimer::timeout, [poll, clock, action, timeoutMs] {
        auto* widget = qobject_cast<W*>(QApplication::activeModalWidget());
        const bool showing = widget != nullptr && widget->isVisible();
        if (showing || clock.hasExpired(timeoutMs)) {
            poll->stop();
            poll->deleteLater();
        }
        if (showing) {
            action(widget);
        }
    });
    poll->start(10);
}

// Returns once every event posted before the call has been delivered, so that whatever the
// events already handled set off has run; false if that never happens.
[[nodiscard]] inline bool deliverPostedEvents() {
    QObject marker;  // the call posted to it goes with it, should the wait give up
    bool reached = false;
    QMetaObject::invokeMethod(
        &marker, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; });
}

// Counts the dialogs of type W that show while it lives, and closes each as it shows: for checking
// that what runs meanwhile shows none.
template <class W>
class DialogsShown final : public QObject {
public:
    DialogsShown() { QCoreApplication::instance()->installEventFilter(this); }
    ~DialogsShown() override { QCoreApplication::instance()->removeEventFilter(this); }
    DialogsShown(const DialogsShown&) = delete;
    DialogsShown& operator=(const DialogsShown&) = delete;

    [[nodiscard]] int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<W*>(watched); dialog != nullptr) {
                ++count_;
                // From the dialog's own loop, once it runs.
                QTimer::singleShot(0, dialog, &W::reject);
            }
        }
        return false;
    }

private:
    int count_ = 0;
};

// Where a key a person presses goes: to the open popup (the open dialog's name-completion list,
// say), which holds the keyboard, else to the focused widget. Sent to the name field while its
// list shows, Return is left to the list and the dialog stays open.
inline QWidget* keyTarget(QWidget* focused = QApplication::focusWidget()) {
    QWidget* popup = QApplication::activePopupWidget();
    return popup != nullptr ? popup : focused;
}

// The open dialog's name field once it holds the keyboard focus, or null if it never does. Keys
// go to the focused widget, and a dialog takes the focus a moment after it shows. Typed into
// before that, the field takes the text as coming from elsewhere: the folders the path passes
// through stay selected in the file list, and Return opens the first of them instead of the file.
inline QLineEdit* focusedNameField(QFileDialog* dialog) {
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (name == nullptr || !QTest::qWaitFor([name] { return name->hasFocus(); })) {
        return nullptr;
    }
    return name;
}

// A 5-bit colour channel as the screen shows it.
constexpr int widen5(int v) {
    return (v << 3) | (v >> 2);
}

constexpr QRgb shownColour(std::uint16_t rgb555) {
    return qRgb(widen5((rgb555 >> 10) & 31), widen5((rgb555 >> 5) & 31), widen5(rgb555 & 31));
}

// A frame in which neighbouring pixels, across and down, never share a colour; bit 15 is set in
// some, as files may have it.
inline QImage patternedFrame(int height) {
    QImage frame(256, height, QImage::Format_RGB555);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(frame.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            row[x] = static_cast<std::uint16_t>((x * 131 + y * 4099) & 0xFFFF);
        }
    }
    return frame;
}

inline bool allPixels(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace qmz::test
