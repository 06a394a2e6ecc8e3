#include "ui/form1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include <filesystem>

#include "player/window_layout.h"
#include "ui/counter_label.h"
#include "ui/error_box.h"
#include "ui/file_drop.h"
#include "ui/image_view.h"
#include "ui/open_dialog.h"
#include "ui/panel.h"
#include "ui/seek_bar.h"
#include "ui/spin_edit.h"
#include "video/open_check.h"

namespace {

constexpr QRect rectOf(layout::Place place) {
    return {place.left, place.top, place.width, place.height};
}
constexpr QPoint pointOf(layout::Place place) {
    return {place.left, place.top};
}

// 8 points at the designed 96 dots per inch. Given in pixels, as the places and sizes are, so a
// screen set to another dpi does not grow the texts out of their fixed places.
constexpr int kFontPixels = 11;

// The layout's texts fit its fixed places only in a face as narrow as the designed one: the
// designed face where it is installed, else Liberation Sans, whose letters are exactly as wide as
// Arial's and within about a pixel of the designed label widths (the usual desktop faces run some
// 14% wider, and the zoom field then covers the colon of "Zoom:").
QFont formFont() {
    const QStringList installed = QFontDatabase::families();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (const QString& family :
         {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")}) {
        if (installed.contains(family)) {
            font = QFont(family);
            break;
        }
    }
    font.setPixelSize(kFontPixels);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

template <class Label = QLabel>
Label* makeLabel(const QString& text, QWidget* parent) {
    auto* label = new Label(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Accepts or refuses a drag passing over the window, or its drop, and returns the file it brings
// when accepted. While a dialog is up (the open dialog, an error box) the window takes no file:
// the dialog's answer would otherwise follow, and replace, a file dropped behind it.
std::optional<FileDrop> answerDrop(QDropEvent& event) {
    const std::optional<FileDrop> drop = acceptableFileDrop(
        event.mimeData(), event.possibleActions(), QApplication::activeModalWidget() != nullptr);
    if (drop) {
        event.setDropAction(drop->action);
        event.accept();
    } else {
        event.ignore();
    }
    return drop;
}

// A file name as the system takes it. Windows names are UTF-16, which no 8-bit code page holds in
// full; elsewhere QFile's encoding is the one that turns a name that is not valid in the locale's
// encoding back into the bytes it came from.
std::filesystem::path systemPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Qt gives a window role only to QMainWindow and QDialog; any other top-level widget reports
// itself as a plain client area ("filler" to AT-SPI), so screen readers would not announce this
// window as one.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
    auto* form = qobject_cast<TForm1*>(object);
    if (form == nullptr || className != QLatin1String(TForm1::staticMetaObject.className())) {
        return nullptr;
    }
    return new QAccessibleWidget(form, QAccessible::Window);
}

void installWindowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(windowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(tr("Quimzel player"));
    setFont(formFont());
    createControls();
    player_ = std::make_unique<Player>(PlayerControls{*sbSeek, *Label1, *Label3, *btnPause, *Timer1,
                                                      *Image1, [this] { return seZoom->value(); }});
    bindEvents();
    addShortcuts();
    describeForScreenReaders();
    // The first control in the tab order, so Space or Return at once opens a file.
    btnOpenQMZ->setFocus();
    FormCreate();
    Timer2->start();
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
    // The designed Left and Top place the outer window, frame and all; the size is the client
    // area's. move() keeps that meaning where setGeometry() would place the client area.
    const QRect client = rectOf(layout::kFormClientArea);
    resize(client.size());
    move(client.topLeft());
    // A file dropped anywhere on the window opens, whichever control it lands on.
    setAcceptDrops(true);

    Panel1 = new Panel(this);
    Panel1->setGeometry(0, 0, client.width(), layout::kPanelHeight);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setGeometry(0, layout::kPanelHeight, client.width(),
                            client.height() - layout::kPanelHeight);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setBackgroundRole(QPalette::Window);

    Image1 = new ImageView;
    ScrollBox1->setWidget(Image1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(static_cast<int>(qmz::kFrameMilliseconds));
    // The coarse default drifts by about 0.3 ms a tick and jitters by 2 ms; playback must not.
    Timer1->setTimerType(Qt::PreciseTimer);

    btnOpenQMZ = new QPushButton(tr("Open QMZ..."), Panel1);
    btnOpenQMZ->setGeometry(rectOf(layout::kOpenButton));
    btnStop = new QPushButton(tr("Stop"), Panel1);
    btnStop->setGeometry(rectOf(layout::kStopButton));

    OpenD = new OpenFileChooser(this);

    Label1 = makeLabel<CounterLabel>(QString::fromStdString(frameCounterText(0, 0)), Panel1);
    Label1->move(pointOf(layout::kFrameLabel));
    Panel1->fitToText(Label1);

    sbSeek = new SeekBar(Panel1);
    sbSeek->setGeometry(rectOf(layout::kSeekBar));
    sbSeek->setRange(layout::kSeekMinimum, layout::kInitialSeekMaximum);
    sbSeek->setValue(layout::kSeekMinimum);
    sbSeek->setSingleStep(layout::kSeekStep);
    sbSeek->setPageStep(layout::kSeekStep);

    Label2 = makeLabel(tr("Zoom:"), Panel1);
    Label2->move(pointOf(layout::kZoomLabel));
    // Sized to its text like the other labels, so a font wider than the designed one never
    // clips the colon.
    Panel1->fitToText(Label2);

    seZoom = new SpinEdit(Panel1);
    seZoom->setGeometry(rectOf(layout::kZoomField));
    seZoom->setRange(layout::kMinZoom, layout::kMaxZoom);
    seZoom->setIncrement(1);
    seZoom->setValue(layout::kInitialZoom);

    Label3 = makeLabel(QString(), Panel1);
    Label3->move(pointOf(layout::kFpsLabel));
    Panel1->fitToText(Label3);

    Timer2 = new QTimer(this);
    Timer2->setInterval(kRateIntervalMs);
    // A coarse timer may fire up to 5% late, and a 1050 ms "second" holds 14 frames.
    Timer2->setTimerType(Qt::PreciseTimer);

    btnPause = new QPushButton(QString::fromLatin1(kPauseCaption), Panel1);
    btnPause->setGeometry(rectOf(layout::kPauseButton));

    setTabOrder(btnOpenQMZ, btnStop);
    setTabOrder(btnStop, sbSeek);
    setTabOrder(sbSeek, seZoom);
    setTabOrder(seZoom, btnPause);
    setTabOrder(btnPause, ScrollBox1);
}

// Bound only once every control holds its settings, so building the window raises no event.
void TForm1::bindEvents() {
    connect(btnOpenQMZ, &QPushButton::clicked, this, &TForm1::btnOpenQMZClick);
    connect(btnPause, &QPushButton::clicked, this, &TForm1::btnPauseClick);
    connect(btnStop, &QPushButton::clicked, this, &TForm1::btnStopClick);
    connect(sbSeek, &QScrollBar::valueChanged, this, &TForm1::sbSeekChange);
    connect(seZoom, &SpinEdit::changed, this, &TForm1::seZoomChange);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

// Keys no control of the window takes: the seek bar, the zoom field and the buttons use none of
// Ctrl+O, Ctrl+Q and Ctrl+W.
void TForm1::addShortcuts() {
    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    connect(open, &QShortcut::activated, this, &TForm1::btnOpenQMZClick);
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_Q, Qt::CTRL | Qt::Key_W}) {
        auto* close = new QShortcut(QKeySequence(key), this);
        connect(close, &QShortcut::activated, this, &QWidget::close);
    }
}

// The buttons and labels are named by their texts; the rest get names here.
void TForm1::describeForScreenReaders() {
    installWindowAccessibility();
    Label2->setBuddy(seZoom);  // names the zoom field "Zoom:" and ties it to its label
    sbSeek->setAccessibleName(tr("Position"));
    sbSeek->setAccessibleDescription(tr("The frame shown, from the first to the last"));
    Image1->setAccessibleName(tr("Picture"));
    Image1->setAccessibleDescription(
        tr("The current frame of the open QMZ file, enlarged by the zoom; black when no file "
           "plays"));
}

void TForm1::FormCreate() {
    runGuarded(this, [this] { player_->create(); });
}

void TForm1::btnOpenQMZClick() {
    runGuarded(this, [this] {
        // Playback and the rate meter go on while the dialog is open.
        const QString chosen = OpenD->execute(lastFileName);
        if (!chosen.isEmpty()) {
            openChosenFile(chosen);
        }
    });
}

void TForm1::openChosenFile(const QString& path) {
    lastFileName = path;
    openFile(path);
}

void TForm1::openFromCommandLine(const QString& path) {
    // The dialog hands back absolute names; so does this, whatever folder the program starts in.
    runGuarded(this, [this, &path] { openChosenFile(QFileInfo(path).absoluteFilePath()); });
}

void TForm1::openFile(const QString& path) {
    OpenOutcome outcome = player_->open(systemPath(path));
    // The system words its reasons in the locale's encoding; the message is UTF-8.
    outcome.reason = QString::fromLocal8Bit(outcome.reason).toStdString();
    const auto message = qmz::refusalMessage(outcome, QDir::toNativeSeparators(path).toStdString());
    if (message) {
        showErrorBox(this, QString::fromStdString(*message));
    }
}

void TForm1::btnPauseClick() {
    runGuarded(this, [this] { player_->pause(); });
}

void TForm1::btnStopClick() {
    runGuarded(this, [this] { player_->stop(); });
}

void TForm1::sbSeekChange() {
    runGuarded(this, [this] { player_->seek(); });
}

void TForm1::seZoomChange() {
    runGuarded(this, [this] { player_->zoom(); });
}

void TForm1::Timer1Timer() {
    runGuarded(this, [this] { player_->tick(); });
}

void TForm1::Timer2Timer() {
    runGuarded(this, [this] { player_->rateTick(); });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    answerDrop(*event);
}

void TForm1::dropEvent(QDropEvent* event) {
    const auto drop = answerDrop(*event);
    if (!drop) {
        return;
    }
    // Opened once the drop has been answered: an error box shown from inside it would keep the
    // drag's source (a file manager) waiting until the box was closed.
    QTimer::singleShot(0, this, [this, path = drop->path] {
        runGuarded(this, [this, &path] { openChosenFile(path); });
    });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the panel's width and the view's size follow the window; the panel's controls stay.
    const QSize client = event->size();
    Panel1->resize(client.width(), layout::kPanelHeight);
    ScrollBox1->setGeometry(0, layout::kPanelHeight, client.width(),
                            std::max(0, client.height() - layout::kPanelHeight));
}
