// The one way the program reports a failure: a modal error box titled with the application's
// title. Handlers run their work through runGuarded so no exception reaches Qt's event loop,
// which would leave the loop and end the program.
#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

// The title of the program's error boxes: titleFromFileName() of the executable's own file,
// whatever name it was started under.
[[nodiscard]] QString applicationTitle();

// The player's title rule (player/app_title.h) with Qt's lower-casing.
[[nodiscard]] QString titleFromFileName(const QString& fileName);

// A full stop is added when the message's last character sorts after one in character order:
// "No such file" and "Why?" gain one, "Done." and "Stop!" do not.
[[nodiscard]] QString withFullStop(const QString& message);

void showErrorBox(QWidget* parent, const QString& message);

template <class Handler>
void runGuarded(QWidget* parent, Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        showErrorBox(parent, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showErrorBox(parent, QStringLiteral("Unknown failure"));
    }
}
