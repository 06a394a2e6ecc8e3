#include "ui/open_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <cstdint>

#include "ui/window_focus.h"

namespace {

// The columns of Qt's list of files in detail.
enum Column { kName = 0, kSize = 1, kType = 2, kDateModified = 3 };
// A name column this many characters wide at least, beside the others.
constexpr int kNameChars = 24;

// The candidates for the widest text the list can show for a file's size: Qt writes sizes as the
// system's locale does (QLocale::formattedDataSize), from "1023 bytes" to "1023.99 TiB".
QStringList longestSizes() {
    const QLocale locale = QLocale::system();
    QStringList texts;
    for (std::int64_t unit = 1; unit <= (std::int64_t{1} << 40); unit <<= 10) {
        for (const std::int64_t size : {unit * 1024 - 1, unit * 1000 - 1, unit * 1023}) {
            texts.append(locale.formattedDataSize(size));
        }
    }
    return texts;
}

// Likewise for a time of last change, in the locale's short format: each month's name, hours
// before and after noon, and two-digit days, minutes and seconds.
QStringList longestDates() {
    const QLocale locale = QLocale::system();
    QStringList texts;
    for (int month = 1; month <= 12; ++month) {
        for (const int hour : {10, 22}) {
            const QDateTime when(QDate(2088, month, 28), QTime(hour, 58, 58));
            texts.append(locale.toString(when, QLocale::ShortFormat));
        }
    }
    return texts;
}

QString widestOf(const QFontMetrics& metrics, const QStringList& texts) {
    QString widest;
    for (const QString& text : texts) {
        if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest)) {
            widest = text;
        }
    }
    return widest;
}

}  // namespace

OpenDialog::OpenDialog(QWidget* parent) : QFileDialog(parent) {}

// Qt sizes the columns for short sizes and dates ("128.88 GB", "10/29/81 02:02PM") and the dialog
// narrower than its columns, so sizes and times show cut short ("14....MiB", "15 Dec...:52:41").
// Each column is widened to its widest text (never narrowed: the widths a person set last time
// come back), and the dialog to show every column whole. A file's type is the description the
// system's MIME database gives it ("QMZ video" once the package has taught it, or any other
// type's), known only once the folder is listed: the columns are fitted again to the entries
// themselves whenever the list changes.
void OpenDialog::makeColumnsReadable() {
    auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) {
        return;  // the platform's own dialog
    }
    fitColumns(*view);
    QAbstractItemModel* model = view->model();
    const auto refit = [this, view] { fitColumns(*view); };
    connect(model, &QAbstractItemModel::dataChanged, view, refit);
    connect(model, &QAbstractItemModel::rowsInserted, view, refit);
    connect(model, &QAbstractItemModel::layoutChanged, view, refit);
    connect(model, &QAbstractItemModel::modelReset, view, refit);
    // Nor is the list of places beside it cut short to make room: the dialog grows instead.
    if (auto* places = findChild<QListView*>(QStringLiteral("sidebar")); places != nullptr) {
        const int names = places->sizeHintForColumn(0) + 2 * places->frameWidth();
        places->setMinimumWidth(
            std::max({places->minimumWidth(), names, places->sizeHint().width()}));
    }
}

void OpenDialog::fitColumns(QTreeView& view) {
    QHeaderView* header = view.header();
    const QFontMetrics metrics(view.font());
    // Where the item delegate draws the text: inside a focus frame's margin on either side.
    const int margins =
        2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
    const std::array<std::pair<Column, QString>, 3> widest{{
        {kSize, widestOf(metrics, longestSizes())},
        {kType, tr("Folder")},
        {kDateModified, widestOf(metrics, longestDates())},
    }};
    // The tree view keeps its measure of the entries shown protected; the base class's is public.
    const QAbstractItemView& entries = view;
    for (const auto& [column, text] : widest) {
        const int needed =
            std::max({metrics.horizontalAdvance(text) + margins, header->sectionSizeHint(column),
                      entries.sizeHintForColumn(column)});
        if (header->sectionSize(column) < needed) {
            header->resizeSection(column, needed);
        }
    }
    // The name takes what the others leave, and the list is never narrower than they need
    // beside a name of some length: the dialog opens wide enough, and cannot be made narrower.
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    int width = metrics.horizontalAdvance(QLatin1Char('x')) * kNameChars;
    for (int column = kName + 1; column < header->count(); ++column) {
        width += header->isSectionHidden(column) ? 0 : header->sectionSize(column);
    }
    width += 2 * view.frameWidth() +
             view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    view.setMinimumWidth(std::max(view.minimumWidth(), width));
}

void OpenDialog::accept() {
    chooseWhatTheNameFieldSays();
    const QStringList named = selectedFiles();
    QFileDialog::accept();
    if (!isVisible()) {
        return;
    }
    // A folder's name accepted opens that folder and the dialog stays, with the name in the field
    // ("dir", and then "clip.qmz" typed would make "dirclip.qmz") and the completion list still
    // offering it. The field keeps the focus, so the list would stay on screen, emptied by the
    // change of folder, until the next key.
    if (!named.isEmpty() && QFileInfo(named.constFirst()).isDir()) {
        if (QLineEdit* name = nameField(); name != nullptr) {
            name->clear();
        }
    }
    closeCompletionLists();
}

void OpenDialog::chooseWhatTheNameFieldSays() {
    QLineEdit* name = nameField();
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

QLineEdit* OpenDialog::nameField() const {
    return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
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
    dialog->makeColumnsReadable();
    if (!offered.isEmpty()) {
        dialog->selectFile(offered);
    }
    const bool chosen = dialog->exec() == QDialog::Accepted;
    takeKeyboard(*window_);
    if (dialog.isNull()) {
        return {};
    }
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    return chosen && !files.isEmpty() ? files.constFirst() : QString();
}
