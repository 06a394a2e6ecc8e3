/*
 * Words the error box's title and text by rules kept outside Qt, converting strings both ways, and
 * shows it.
 */
#include "ui/error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "player/app_title.h"
#include "ui/window_focus.h"
#include "video/open_check.h"

QString applicationTitle() {
    // From the file itself: the name in argv[0] is whatever the starting program chose.
    return titleFromFileName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString titleFromFileName(const QString& fileName) {
    const auto lower = [](std::u16string_view text) {
        return QStringView(text.data(), static_cast<qsizetype>(text.size()))
            .toString()
            .toLower()
            .toStdU16String();
    };
    // The std::u16string argument picks the overload from player/app_title.h, so this does not
    // call itself.
    return QString::fromStdU16String(::titleFromFileName(fileName.toStdU16String(), lower));
}

QString withFullStop(const QString& message) {
    return QString::fromStdString(qmz::withFullStop(message.toStdString()));
}

void showErrorBox(QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, applicationTitle(), withFullStop(message), QMessageBox::Ok);
    // critical() returns only once the box is closed, so the keyboard is asked for after the
    // answer; without a parent there is no window to take it.
    if (parent != nullptr) {
        takeKeyboard(*parent);
    }
}
