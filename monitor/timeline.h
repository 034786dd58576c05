// The strip below the status line: the time the kept packets cover, from the oldest kept to
// the newest, with a triangle for each wash mode step, a hatched box for each time the door
// was open and a break where the line was closed; the shown packet's place is the marker.
// A click or a drag holds the packet at that time. To a screen reader it is a slider whose
// value is the shown packet's time.
#pragma once

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <deque>

namespace lumaret {

class PacketBrowser;

class Timeline : public QWidget {
    Q_OBJECT
public:
    explicit Timeline(PacketBrowser* browser, QWidget* parent = nullptr);

    // The shown packet's time as text ("12:03:04.250"), "live" added while live; empty
    // with nothing kept.
    QString valueText() const;
    // The packet a click at x would hold.
    std::size_t indexAtX(int x) const;
    // Where a packet's time lies.
    int xOfIndex(std::size_t index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void shownChanged();
    // Takes the marks of the packets kept since the last look; all of them afresh when the
    // history was replaced.
    void historyChanged(bool replaced);
    QRect strip() const;
    int xOfTime(std::int64_t timeMs) const;

    PacketBrowser* browser_;
    // The marks, by time: found once per packet, not at every paint.
    struct DoorOpening {
        std::int64_t fromMs;
        std::int64_t toMs;  // -1 while it is still open
    };
    std::deque<std::int64_t> washSteps_;
    std::deque<DoorOpening> doorOpenings_;
    std::uint64_t looked_ = 0;  // packets (by number) whose changes are taken
    bool doorOpen_ = false;
    // While live the strip moves by less than a pixel a packet: repainted once a second, as
    // the status line is, not once per packet.
    QTimer liveRepaint_;
};

}  // namespace lumaret
