#include "ui/error_box.h"

#include <QCoreApplication>
#include <QMessageBox>

QString applicationTitle() {
    QString name = QCoreApplication::applicationName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.isEmpty()) {
        return name;
    }
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString withFullStop(const QString& message) {
    if (!message.isEmpty() && message.back() > u'.') {
        return message + u'.';
    }
    return message;
}

void showErrorBox(QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, applicationTitle(), withFullStop(message), QMessageBox::Ok);
}
