/*
 * Maps the browser's packet history onto a horizontal strip and turns mouse positions back into
 * packets to hold. historyChanged collects wash steps and door openings as times, and paintEvent
 * turns those times into pixels through xOfTime, so a resize needs no new look at the packets. A
 * left press or drag goes through indexAtX to the browser's hold, and the browser's signals lead
 * back to a repaint. Packets are counted by a running number that includes the dropped ones;
 * subtracting dropped() gives the index into what is kept.
 */
#include "timeline.h"

#include "accessibility/monitor_accessibility.h"
#include "appliance_status.h"
#include "packet_browser.h"
#include "state_events.h"
#include "window_metrics.h"

#include <QAccessible>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <optional>

namespace lumaret {

namespace {
constexpr int kMargin = 4;
QString clockText(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")); }
}  // namespace

Timeline::Timeline(PacketBrowser* browser, QWidget* parent) : QWidget(parent), browser_(browser) {
    installMonitorAccessibility();
    setObjectName(QStringLiteral("timeline"));
    setFont(dialogFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Timeline"));
    // Single shot, so nothing wakes the program while no packets arrive; historyChanged starts it
    // again.
    liveRepaint_.setSingleShot(true);
    liveRepaint_.setInterval(1000);
    connect(&liveRepaint_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(browser_, &PacketBrowser::historyChanged, this, &Timeline::historyChanged);
    connect(browser_, &PacketBrowser::heldChanged, this, &Timeline::shownChanged);
    connect(browser_, &PacketBrowser::pausedChanged, this, &Timeline::shownChanged);
}

QSize Timeline::sizeHint() const { return {0, 2 * fontMetrics().height() + 6}; }

// With a font height of 14 the size hint is 34 high, and the strip covers rows 16 to 31. The rows
// left free above and below let the shown packet's marker stick out at both ends.
QRect Timeline::strip() const {
    // The clock texts above, the strip below them.
    return QRect(kMargin, fontMetrics().height() + 2, std::max(1, width() - 2 * kMargin),
                 height() - fontMetrics().height() - 4);
}

// Linear from the oldest packet at the left pixel to the newest at the right. With the left at 4,
// a width of 201 and packets from 0 to 10000 ms, 2500 ms gives 4 + 50 = 54. Times outside the kept
// span are not clamped here.
int Timeline::xOfTime(std::int64_t timeMs) const {
    const auto& history = browser_->history();
    const QRect area = strip();
    if (history.empty())
        return area.left();
    const std::int64_t first = history.timeMs(0), last = history.timeMs(history.size() - 1);
    // One packet, or several with the same time, would divide by zero; they sit at the right end,
    // where the newest belongs.
    if (last <= first)
        return area.right();
    return area.left() + int(double(timeMs - first) / double(last - first) * (area.width() - 1));
}

int Timeline::xOfIndex(std::size_t index) const { return xOfTime(browser_->history().timeMs(index)); }

// The inverse of xOfTime. The 0 for an empty history names no packet, so callers check for that
// first. Because xOfTime cuts to whole pixels, the packet nearest in time may be drawn left of x;
// the last loop then steps on to one drawn at x.
std::size_t Timeline::indexAtX(int x) const {
    const auto& history = browser_->history();
    if (history.empty())
        return 0;
    const QRect area = strip();
    const std::int64_t first = history.timeMs(0), last = history.timeMs(history.size() - 1);
    // A drag beyond either end of the strip counts as that end.
    const double at = std::clamp(double(x - area.left()) / std::max(1, area.width() - 1), 0.0, 1.0);
    const std::int64_t time = first + std::int64_t(at * double(last - first) + 0.5);
    // The nearest packet, whichever side of the time it lies.
    std::size_t index = history.indexAt(time);
    // With packets at 1000 and 1400, a time of 1250 takes the later one (150 against 250). A tie,
    // at 1200, stays with the earlier.
    if (index + 1 < history.size() && history.timeMs(index + 1) - time < time - history.timeMs(index))
        ++index;
    // Within the pixel the packet is drawn at, the later packet of that pixel is as near.
    while (index + 1 < history.size() && xOfIndex(index + 1) == x && xOfIndex(index) != x)
        ++index;
    return index;
}

QString Timeline::valueText() const {
    const auto& history = browser_->history();
    if (history.empty())
        return QString();
    // The size is unsigned, so size() - 1 would wrap around without the empty check above.
    const std::size_t index = browser_->heldIndex().value_or(history.size() - 1);
    const QString at = QDateTime::fromMSecsSinceEpoch(history.timeMs(index)).toString(QStringLiteral("HH:mm:ss.zzz"));
    return browser_->isPaused() ? at : QStringLiteral("%1, live").arg(at);
}

void Timeline::historyChanged(bool replaced) {
    const auto& history = browser_->history();
    const std::uint64_t end = history.dropped() + history.size();
    // Replaced (a new open, a capture): everything is looked at again.
    if (replaced || looked_ < history.dropped()) {
        // This also runs when packets were dropped before their changes were taken: the door state
        // can't be carried across them, so it is read anew from the oldest kept packet.
        washSteps_.clear();
        doorOpenings_.clear();
        looked_ = history.dropped();
        doorOpen_ = !history.empty() && vantor::core::doorOpen(history.image(0));
        if (doorOpen_)
            doorOpenings_.push_back({history.timeMs(0), -1});
    }
    const auto& changes = history.changes();
    // Needs the change numbers in ascending order, and resumes at the first one not yet taken.
    // Each change is found by comparing a packet with the one before it, so that one must still be
    // kept.
    auto it = std::lower_bound(changes.begin(), changes.end(), looked_);
    vantor::core::StateChanges found;
    for (; it != changes.end(); ++it) {
        const std::size_t index = std::size_t(*it - history.dropped());
        vantor::core::deriveStateChanges(history.image(index - 1), history.image(index), found);
        const std::int64_t at = history.timeMs(index);
        for (const vantor::core::StateEvent& event : found) {
            if (event.item == vantor::core::StateItem::WashMode)
                washSteps_.push_back(at);
            else if (event.item == vantor::core::StateItem::Door && bool(event.to) != doorOpen_) {
                // Acting only on a real turn keeps one rule: just the last opening can have toMs
                // at -1, and it does so while doorOpen_ is true.
                doorOpen_ = event.to;
                if (doorOpen_)
                    doorOpenings_.push_back({at, -1});
                else if (!doorOpenings_.empty())
                    doorOpenings_.back().toMs = at;
            }
        }
    }
    looked_ = end;
    // Marks older than the oldest kept packet go with it.
    const std::int64_t first = history.empty() ? 0 : history.timeMs(0);
    while (!washSteps_.empty() && washSteps_.front() < first)
        washSteps_.pop_front();
    // An opening that is still going on stays however old its start is, as does one that ended
    // within the kept time.
    while (!doorOpenings_.empty() && doorOpenings_.front().toMs >= 0 && doorOpenings_.front().toMs < first)
        doorOpenings_.pop_front();
    // A running timer is not restarted, or packets arriving faster than once a second would put
    // the repaint off for good.
    if (replaced)
        update();
    else if (!liveRepaint_.isActive())
        liveRepaint_.start();
}

void Timeline::shownChanged() {
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, valueText());
        QAccessible::updateAccessibility(&event);
    }
}

void Timeline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const auto& history = browser_->history();
    const QRect area = strip();
    painter.fillRect(area, palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    if (history.empty())
        return;

    // From when the window holds packets, and until when.
    painter.setPen(palette().windowText().color());
    const QRect texts(kMargin, 0, width() - 2 * kMargin, fontMetrics().height() + 2);
    painter.drawText(texts, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("from %1").arg(clockText(history.timeMs(0))));
    painter.drawText(texts, Qt::AlignRight | Qt::AlignVCenter, clockText(history.timeMs(history.size() - 1)));

    // The marks, one per pixel column at most.
    const QColor ink = palette().windowText().color();
    const int triangle = std::max(3, area.height() / 3);
    painter.setPen(ink);
    for (const DoorOpening& opening : doorOpenings_) {
        // The door may have opened before the oldest kept packet; without the clamp the box would
        // begin left of the strip.
        const int from = xOfTime(std::max(opening.fromMs, history.timeMs(0)));
        const int to = opening.toMs < 0 ? area.right() : xOfTime(opening.toMs);
        // At least two pixels wide, so that a brief opening still shows.
        const QRect box(from, area.top() + 1, std::max(2, to - from), area.height() - 2);
        painter.fillRect(box, QBrush(ink, Qt::BDiagPattern));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    int lastX = -1;
    for (std::int64_t at : washSteps_) {
        const int x = xOfTime(at);
        // The steps are in time order, so those sharing a pixel follow each other and comparing
        // with the last x is enough.
        if (x == lastX)
            continue;
        lastX = x;
        painter.drawPolygon(QPolygon({QPoint(x - triangle / 2, area.bottom() - 1), QPoint(x + triangle / 2, area.bottom() - 1),
                                      QPoint(x, area.bottom() - triangle)}));
    }
    // Where the line was closed: a break in the strip.
    painter.setPen(QPen(palette().window().color(), 3));
    for (std::uint64_t number : history.gaps()) {
        const int x = xOfIndex(std::size_t(number - history.dropped()));
        painter.drawLine(x, area.top(), x, area.bottom());
    }

    // The shown packet.
    const std::size_t shown = browser_->heldIndex().value_or(history.size() - 1);
    // Drawn last, so that no mark or break covers it.
    const int x = xOfIndex(shown);
    painter.setPen(QPen(palette().highlight().color(), 2));
    painter.drawLine(x, area.top() - 2, x, area.bottom() + 1);
}

void Timeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || browser_->history().empty())
        return QWidget::mousePressEvent(event);
    browser_->hold(indexAtX(event->position().toPoint().x()));
}

void Timeline::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no single button as its cause, so the held buttons are tested instead.
    if (!(event->buttons() & Qt::LeftButton) || browser_->history().empty())
        return QWidget::mouseMoveEvent(event);
    browser_->hold(indexAtX(event->position().toPoint().x()));
}

}  // namespace lumaret
