#include "ui/form1.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <filesystem>

#include "ui/error_box.h"
#include "ui/file_drop.h"
#include "ui/image_view.h"
#include "ui/open_dialog.h"
#include "ui/panel.h"
#include "ui/seek_bar.h"
#include "ui/spin_edit.h"

namespace {

// The window as designed, in pixels at 96 dots per inch.
constexpr QRect kFormClientArea{192, 137, 568, 501};
constexpr int kPanelHeight = 65;
constexpr QRect kOpenButton{8, 8, 72, 25};
constexpr QRect kPauseButton{80, 8, 48, 25};
constexpr QRect kStopButton{128, 8, 49, 25};
constexpr QPoint kFrameLabelAt{184, 13};
constexpr QPoint kZoomLabelAt{288, 13};
constexpr QRect kZoomField{320, 8, 57, 22};
constexpr QPoint kFpsLabelAt{384, 8};
constexpr QRect kSeekBar{8, 40, 505, 16};

constexpr int kMinZoom = 1;
constexpr int kMaxZoom = 6;
constexpr int kInitialZoom = 2;
constexpr int kInitialSeekMax = 100;
constexpr int kPlaybackIntervalMs = 78;
constexpr int kRateIntervalMs = 1000;
constexpr int kFontPoints = 8;

QFont formFont() {
    const QString designed = QStringLiteral("MS Sans Serif");
    QFont font = QFontDatabase::families().contains(designed)
                     ? QFont(designed)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(kFontPoints);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QLabel* makeLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Accepts or refuses a drag passing over the window, or its drop, and returns the file it brings
// when accepted. While a dialog is up (the open dialog, an error box) the window takes no file:
// the dialog's answer would otherwise follow, and replace, a file dropped behind it.
std::optional<FileDrop> answerDrop(QDropEvent& event) {
    std::optional<FileDrop> drop;
    if (QApplication::activeModalWidget() == nullptr) {
        drop = acceptableFileDrop(event.mimeData(), event.possibleActions());
    }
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

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(tr("Quimzel player"));
    setFont(formFont());
    createControls();
    player_ = std::make_unique<Player>(PlayerControls{*sbSeek, *Label1, *Label3, *btnPause, *Timer1,
                                                      *Image1, [this] { return seZoom->value(); }});
    bindEvents();
    FormCreate();
    Timer2->start();
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
    setGeometry(kFormClientArea);
    // A file dropped anywhere on the window opens, whichever control it lands on.
    setAcceptDrops(true);

    Panel1 = new Panel(this);
    Panel1->setGeometry(0, 0, kFormClientArea.width(), kPanelHeight);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setGeometry(0, kPanelHeight, kFormClientArea.width(),
                            kFormClientArea.height() - kPanelHeight);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setBackgroundRole(QPalette::Window);

    Image1 = new ImageView;
    ScrollBox1->setWidget(Image1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(kPlaybackIntervalMs);
    // The coarse default drifts by about 0.3 ms a tick and jitters by 2 ms; playback must not.
    Timer1->setTimerType(Qt::PreciseTimer);

    btnOpenQMZ = new QPushButton(tr("Open QMZ..."), Panel1);
    btnOpenQMZ->setGeometry(kOpenButton);
    btnStop = new QPushButton(tr("Stop"), Panel1);
    btnStop->setGeometry(kStopButton);

    OpenD = new OpenDialog(this);
    OpenD->setFileMode(QFileDialog::AnyFile);
    OpenD->setAcceptMode(QFileDialog::AcceptOpen);
    OpenD->setSizeGripEnabled(true);

    Label1 = makeLabel(tr("Frame: 0/0"), Panel1);
    Label1->move(kFrameLabelAt);
    Panel1->fitToText(Label1);

    sbSeek = new SeekBar(Panel1);
    sbSeek->setGeometry(kSeekBar);
    sbSeek->setRange(1, kInitialSeekMax);
    sbSeek->setValue(1);
    sbSeek->setSingleStep(1);
    sbSeek->setPageStep(1);  // so clicks in the track move by one frame, as the arrows do

    Label2 = makeLabel(tr("Zoom:"), Panel1);
    Label2->move(kZoomLabelAt);
    // Sized to its text like the other labels, so a font wider than the designed one never
    // clips the colon.
    Panel1->fitToText(Label2);

    seZoom = new SpinEdit(Panel1);
    seZoom->setGeometry(kZoomField);
    seZoom->setRange(kMinZoom, kMaxZoom);
    seZoom->setIncrement(1);
    seZoom->setValue(kInitialZoom);

    Label3 = makeLabel(QString(), Panel1);
    Label3->move(kFpsLabelAt);
    Panel1->fitToText(Label3);

    Timer2 = new QTimer(this);
    Timer2->setInterval(kRateIntervalMs);
    // A coarse timer may fire up to 5% late, and a 1050 ms "second" holds 14 frames.
    Timer2->setTimerType(Qt::PreciseTimer);

    btnPause = new QPushButton(tr("Pause"), Panel1);
    btnPause->setGeometry(kPauseButton);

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

void TForm1::FormCreate() {
    runGuarded(this, [this] { player_->create(); });
}

void TForm1::btnOpenQMZClick() {
    runGuarded(this, [this] {
        if (!lastFileName.isEmpty()) {
            OpenD->selectFile(lastFileName);  // only takes effect before the dialog runs
        }
        // Playback and the rate meter go on while the dialog is open.
        if (OpenD->exec() != QDialog::Accepted || OpenD->selectedFiles().isEmpty()) {
            return;
        }
        openChosenFile(OpenD->selectedFiles().constFirst());
    });
}

void TForm1::openChosenFile(const QString& path) {
    lastFileName = path;
    openFile(path);
}

void TForm1::openFile(const QString& path) {
    const OpenOutcome outcome = player_->open(systemPath(path));
    const QString shown = QDir::toNativeSeparators(path);
    switch (outcome.status) {
        case OpenStatus::Playing:
        case OpenStatus::TooShort:
            break;
        case OpenStatus::CannotOpen:
            showErrorBox(
                this,
                tr("Cannot open \"%1\": %2").arg(shown, QString::fromLocal8Bit(outcome.reason)));
            break;
        case OpenStatus::NoWholeFrame:
            showErrorBox(this, tr("\"%1\" holds no whole frame").arg(shown));
            break;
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
    Panel1->resize(client.width(), kPanelHeight);
    ScrollBox1->setGeometry(0, kPanelHeight, client.width(),
                            std::max(0, client.height() - kPanelHeight));
}
