// The raised tool panel. Its labels are placed by hand, not by a layout, yet some must grow and
// shrink with their text; Qt tells a layout-less parent of such a change with a LayoutRequest,
// which is where those labels are fitted to their text again.
#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include "ui/digit_shape.h"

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
    // What a label was last fitted to. Working a size out lays the text out, which costs more
    // than decoding a frame, and the frame counter's text changes on every tick. Most digits of a
    // font have the same advance and never kern, so a text that differs from the last one only
    // in such digits has the same size and needs no layout.
    struct Fitted {
        QPointer<QLabel> label;
        DigitShapes shapes;  // in the label's font
        QString shape;       // of the text as last fitted
    };

    void fitLabels();
    void fit(Fitted& fitted);

    QList<Fitted> autoSized_;
};
