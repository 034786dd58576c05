// Looking back through what the port delivered: the kept packets, whether the window is paused
// and which packet it holds, the words the status line says about it, and the text a copy of
// it puts on the clipboard. No window: the main window shows what it says is due.
#pragma once

#include "packet_history.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace lumaret {

class PacketBrowser : public QObject {
    Q_OBJECT
public:
    explicit PacketBrowser(QObject* parent = nullptr);

    const vantor::core::PacketHistory& history() const { return history_; }

    // A new Open Port: everything before is forgotten and the window is live again.
    void restart();
    // The same port open again after a loss: what comes next follows a gap.
    void resume() { history_.markGap(); }
    // A recorded run takes the place of what was kept: held at its first packet.
    void browse(vantor::core::PacketHistory history);
    // A packet was decoded at timeMs (milliseconds since the epoch).
    void add(std::int64_t timeMs, const vantor::core::RegisterImage& image);

    bool isPaused() const { return held_.has_value(); }
    // Pausing holds the newest packet, the one shown live; resuming shows live again.
    void setPaused(bool paused);
    // One packet back or on; from live, one back holds the packet before the newest.
    void step(int packets);
    // The previous or next packet that changes the state the events follow.
    void previousChange();
    void nextChange();
    void first();
    void goLive() { setPaused(false); }
    // Holds the packet at index (the timeline's click).
    void hold(std::size_t index);

    // The held packet's index in history(); none while live or with nothing kept.
    std::optional<std::size_t> heldIndex() const;
    vantor::core::RegisterImage heldImage() const;
    // "Paused at 12:03:04.250: packet 1234 of 5678, 3 min 12 s behind live"; empty while live.
    QString statusText() const;

    // The register image as text for a bug report: the time, then one line per register in
    // the radix and in decimal.
    static QString reportText(const vantor::core::RegisterImage& image, std::int64_t timeMs, std::uint8_t displayMode);
    // How far apart two times are, in words: "3 min 12 s", "1 h 0 min 5 s", "0 s".
    static QString spanText(std::int64_t ms);

signals:
    void pausedChanged(bool paused);
    // The held packet is another one: the window shows it.
    void heldChanged();
    // What statusText() says changed; stepped when the user moved to another packet.
    void statusChanged(bool stepped);
    // A packet was kept or let go; replaced when everything kept before is gone (a new open,
    // a capture).
    void historyChanged(bool replaced);

private:
    void holdNumber(std::uint64_t number);

    vantor::core::PacketHistory history_;
    std::optional<std::uint64_t> held_;  // packet number (dropped() + index) while paused
};

}  // namespace lumaret
