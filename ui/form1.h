// The program's one window: the tool panel above the scrolling frame view. It creates and places
// the controls and binds their events to the player; what each event does is the player's job.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "ui/player_adapter.h"

class ImageView;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class Panel;
class OpenFileChooser;
class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QTimer;
class SpinEdit;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, owned by the window through Qt's parent chain.
    Panel* Panel1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    ImageView* Image1 = nullptr;
    QTimer* Timer1 = nullptr;
    QPushButton* btnOpenQMZ = nullptr;
    QPushButton* btnStop = nullptr;
    OpenFileChooser* OpenD = nullptr;
    QLabel* Label1 = nullptr;
    QScrollBar* sbSeek = nullptr;
    QLabel* Label2 = nullptr;
    SpinEdit* seZoom = nullptr;
    QLabel* Label3 = nullptr;
    QTimer* Timer2 = nullptr;
    QPushButton* btnPause = nullptr;

    [[nodiscard]] const Player& player() const { return *player_; }

    void FormCreate();
    void btnOpenQMZClick();
    void btnPauseClick();
    void btnStopClick();
    void sbSeekChange();
    void seZoomChange();
    void Timer1Timer();
    void Timer2Timer();

    // A file named when the program was started, opened as if chosen in the open dialog.
    void openFromCommandLine(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void bindEvents();
    void addShortcuts();
    void describeForScreenReaders();
    void openChosenFile(const QString& path);
    void openFile(const QString& path);

    std::unique_ptr<Player> player_;
    QString lastFileName;  // offered by the open dialog next time
};
