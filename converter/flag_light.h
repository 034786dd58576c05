// One of Tovrin's flag lights: a bold caption on the red light bar, lit when
// its cyan background is opaque. It looks like a label but acts as a toggle:
// a click, Space while it has the focus, or an assistive tool's toggle action
// all report clicked(); what a click does is the window's business.
#pragma once

#include <QLabel>

class FlagLight : public QLabel {
    Q_OBJECT

public:
    FlagLight(const QString& caption, QWidget* parent);

    bool isLit() const;
    // Tells an active accessibility client when the state changes.
    void setLit(bool lit);

    // What a screen reader says of the state: "lit" or "not lit".
    QString litText() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
