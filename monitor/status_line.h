// The line below the register view: whether anything arrives. It shows the packet count, the
// age of the last packet and the bytes that made no packet, or, after a few seconds of
// silence on an open port, says so in words. It looks once a second and repaints only when
// its text changed.
#pragma once

#include "line_tally.h"

#include <QTimer>
#include <QWidget>

#include <functional>

namespace lumaret {

class StatusLine : public QWidget {
    Q_OBJECT
public:
    // source gives the line's counts as of now.
    explicit StatusLine(std::function<LineReport()> source, QWidget* parent = nullptr);

    QString text() const { return text_; }
    // True while it says that no data arrives.
    bool reportsSilence() const { return silent_; }
    // Looks now rather than at the next second, as after an open or a close.
    void refresh();
    // While the window holds a packet: this text instead of the line's counts (empty: the
    // counts again). Announced to a screen reader when announce is set or it comes or goes.
    void setHeldText(const QString& text, bool announce);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<LineReport()> source_;
    QTimer timer_;
    QString text_;
    bool silent_ = false;
    bool open_ = false;
    QString heldText_;
    bool announceNext_ = false;
    bool awaiting_ = false;
    QString device_, deviceShown_;  // the device as the port names it, and as shown
};

}  // namespace lumaret
