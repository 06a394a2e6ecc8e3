// The raised tool panel. Its labels are placed by hand, not by a layout, yet some must grow and
// shrink with their text; Qt tells a layout-less parent of such a change with a LayoutRequest,
// which is where those labels are fitted to their text again.
#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>

class QLabel;

class Panel : public QFrame {
    Q_OBJECT

public:
    explicit Panel(QWidget* parent = nullptr);

    // The label keeps its place and takes the size its text needs, now and after every change.
    void fitToText(QLabel* label);

protected:
    bool event(QEvent* event) override;

private:
    void fitLabels();

    QList<QPointer<QLabel>> autoSized_;
};
