/*
 * Keeps decoded packets in a history and remembers at most one held packet, whose presence is what
 * being paused means. The held packet is stored as a number, dropped() plus its index, so it still
 * names the same packet when older ones are let go and the indexes shift. Stepping, jumping to a
 * change and clicking all end in holdNumber(), which keeps the number inside what is kept. Signals
 * go out after the state is set, in the order history, pause, held packet, status, so a listener
 * that asks back gets the new state.
 */
#include "packet_browser.h"

#include "register_text.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace lumaret {

using vantor::core::RegisterImage;

PacketBrowser::PacketBrowser(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("packetBrowser")); }

void PacketBrowser::restart() {
    history_.clear();
    // Read before held_ is reset, because isPaused() looks only at held_.
    const bool wasPaused = isPaused();
    held_.reset();
    emit historyChanged(true);
    if (wasPaused) {
        emit pausedChanged(false);
        emit statusChanged(false);
    }
}

void PacketBrowser::browse(vantor::core::PacketHistory history) {
    const bool wasPaused = isPaused();
    history_ = std::move(history);
    held_.reset();
    emit historyChanged(true);
    // An empty recording has no packet to hold, so the window is left live and a pause from before
    // is ended.
    if (history_.empty()) {
        if (wasPaused)
            emit pausedChanged(false);
        emit statusChanged(true);
        return;
    }
    held_ = history_.dropped();
    if (!wasPaused)
        emit pausedChanged(true);
    // Sent even when the window was already paused: the same number may now name a packet of
    // another recording.
    emit heldChanged();
    emit statusChanged(true);
}

void PacketBrowser::add(std::int64_t timeMs, const RegisterImage& image) {
    history_.append(timeMs, image);
    emit historyChanged(false);
    if (!held_)
        return;
    // The held packet was let go with the oldest: the oldest kept is held instead.
    if (*held_ < history_.dropped()) {
        // With packet 40 held and dropped() grown to 41, number 40 has no index any more; holding
        // 41 keeps the subtraction in heldIndex() from wrapping below zero.
        held_ = history_.dropped();
        emit heldChanged();
    }
    // Due even when the held packet stays put, since the packet count and the distance behind live
    // change with each arrival.
    emit statusChanged(false);
}

void PacketBrowser::setPaused(bool paused) {
    if (paused == isPaused() || (paused && history_.empty())) {
        // Asked to pause with nothing kept: the action's check mark goes back.
        if (paused && history_.empty())
            emit pausedChanged(false);
        return;
    }
    // The newest number: with 100 dropped and 50 kept it is 149. Later arrivals do not move it.
    if (paused)
        held_ = history_.dropped() + history_.size() - 1;
    else
        held_.reset();
    emit pausedChanged(paused);
    if (paused)
        emit heldChanged();
    emit statusChanged(true);
}

// Takes a packet number, not an index, and pauses if the window was live.
void PacketBrowser::holdNumber(std::uint64_t number) {
    if (history_.empty())
        return;
    const std::uint64_t last = history_.dropped() + history_.size() - 1;
    // With 100 dropped and 50 kept, 90 becomes 100 and 200 becomes 149. The range is valid only
    // because an empty history returned above.
    number = std::clamp(number, history_.dropped(), last);
    const bool wasPaused = isPaused();
    // Worked out before held_ is overwritten; going from live to held counts as a move too.
    const bool moved = !held_ || *held_ != number;
    held_ = number;
    if (!wasPaused)
        emit pausedChanged(true);
    if (moved)
        emit heldChanged();
    emit statusChanged(true);
}

void PacketBrowser::step(int packets) {
    if (history_.empty())
        return;
    const std::uint64_t from = held_ ? *held_ : history_.dropped() + history_.size() - 1;
    // Signed, so that stepping back past the start goes below zero instead of wrapping to a huge
    // number, which would be clamped to the newest packet. From 3, a step of -5 gives -2, is
    // passed on as 0 and ends at the oldest kept.
    const std::int64_t to = std::int64_t(from) + packets;
    holdNumber(to < 0 ? 0 : std::uint64_t(to));
}

// Works from the newest packet while live, and falls back to the oldest kept when no earlier
// change is found.
void PacketBrowser::previousChange() {
    if (history_.empty())
        return;
    const std::size_t from = held_ ? std::size_t(*held_ - history_.dropped()) : history_.size() - 1;
    // From a packet that changes the state, the previous change is the one before it; from
    // any other, the change that led to the state it shows.
    if (const auto to = history_.previousChange(from))
        holdNumber(history_.dropped() + *to);
    else
        holdNumber(history_.dropped());
}

void PacketBrowser::nextChange() {
    if (!held_)
        return;  // live is as far on as there is
    const std::size_t from = std::size_t(*held_ - history_.dropped());
    // With no later change the newest packet is held; the window stays paused rather than going
    // live.
    if (const auto to = history_.nextChange(from))
        holdNumber(history_.dropped() + *to);
    else
        holdNumber(history_.dropped() + history_.size() - 1);
}

void PacketBrowser::first() { holdNumber(history_.dropped()); }

// An index past the end lands on the newest packet through the clamp.
void PacketBrowser::hold(std::size_t index) { holdNumber(history_.dropped() + index); }

std::optional<std::size_t> PacketBrowser::heldIndex() const {
    if (!held_ || history_.empty())
        return std::nullopt;
    return std::size_t(*held_ - history_.dropped());
}

// Gives a default-made image while live; heldIndex() tells that apart from a held one.
RegisterImage PacketBrowser::heldImage() const {
    const auto index = heldIndex();
    return index ? history_.image(*index) : RegisterImage{};
}

QString PacketBrowser::spanText(std::int64_t ms) {
    // A clock set back can make the difference negative, which counts as 0 s. Parts of a second
    // are cut off, not rounded.
    const std::int64_t seconds = std::max<std::int64_t>(0, ms) / 1000;
    // 3605000 ms is 3605 s: h is 1, min is 60 % 60 = 0 and s is 5.
    const std::int64_t h = seconds / 3600, min = seconds / 60 % 60, s = seconds % 60;
    if (h)
        return QStringLiteral("%1 h %2 min %3 s").arg(h).arg(min).arg(s);
    if (min)
        return QStringLiteral("%1 min %2 s").arg(min).arg(s);
    return QStringLiteral("%1 s").arg(s);
}

QString PacketBrowser::statusText() const {
    const auto index = heldIndex();
    if (!index)
        return QString();
    const std::int64_t at = history_.timeMs(*index);
    // Measured to the newest kept packet, not to the present time, so the distance stands still
    // while nothing arrives.
    const std::int64_t newest = history_.timeMs(history_.size() - 1);
    return QStringLiteral("Paused at %1: packet %2 of %3, %4 behind live")
        .arg(QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("HH:mm:ss.zzz")))
        .arg(*index + 1)
        .arg(history_.size())
        .arg(spanText(newest - at));
}

// Works from the image it is given, not from the held packet, so it serves a live image as well.
QString PacketBrowser::reportText(const RegisterImage& image, std::int64_t timeMs, std::uint8_t displayMode) {
    using vantor::core::decimalText;
    using vantor::core::radixText;
    QStringList lines;
    lines << QStringLiteral("Vantor registers at %1")
                 .arg(QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    auto line = [&](const QString& name, std::int32_t value, bool word) {
        // Negative widths pad on the right, which lines up the name and radix columns; the decimal
        // value comes last and needs no padding.
        lines << QStringLiteral("%1 %2 %3").arg(name, -8).arg(radixText(value, displayMode, word), -17).arg(decimalText(value));
    };
    line(QStringLiteral("DIRS"), image.dirs(), false);
    line(QStringLiteral("PINS-out"), image.pinsOut(), false);
    line(QStringLiteral("PINS-in"), image.pinsIn(), false);
    line(QStringLiteral("PORT"), vantor::core::portWord(image), true);
    for (int i = 0; i < 14; ++i)
        line(QStringLiteral("B%1").arg(i), image.regBytes[i], false);
    for (int j = 0; j < 7; ++j)
        line(QStringLiteral("W%1").arg(j), image.regWords[j], true);
    // join() puts line ends only between lines, so the last one gets its own.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace lumaret
