/*
 * Builds the error box's title and text, then blocks in the box until it is closed; the text goes
 * through UTF-8 and back to reach qmz::withFullStop.
 */
#include "ui/error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "ui/window_focus.h"
#include "video/open_check.h"

QString applicationTitle() {
    // From the file itself: the name in argv[0] is whatever the starting program chose.
    return titleFromFileName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString titleFromFileName(const QString& fileName) {
    // A name without a stop is kept whole; one that starts with a stop gives an empty title.
    const qsizetype stop = fileName.indexOf(u'.');
    const QString name = stop < 0 ? fileName : fileName.left(stop);
    return name.left(1) + name.mid(1).toLower();
}

QString withFullStop(const QString& message) {
    return QString::fromStdString(qmz::withFullStop(message.toStdString()));
}

void showErrorBox(QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, applicationTitle(), withFullStop(message), QMessageBox::Ok);
    if (parent != nullptr) {
        takeKeyboard(*parent);
    }
}
