#include "status_line.h"

#include "accessibility/monitor_accessibility.h"
#include "window_metrics.h"

#include <QAccessible>
#include <QFileInfo>
#include <QPainter>

#include <utility>

namespace lumaret {

namespace {
constexpr int kLookIntervalMs = 1000;
constexpr int kMargin = 4;  // left and right of the text, in pixels
}  // namespace

StatusLine::StatusLine(std::function<LineReport()> source, QWidget* parent) : QWidget(parent), source_(std::move(source)) {
    installMonitorAccessibility();
    setObjectName(QStringLiteral("statusLine"));
    setFont(dialogFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Painted whole by paintEvent: no background fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(kLookIntervalMs);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &StatusLine::refresh);
    refresh();
}

QSize StatusLine::sizeHint() const { return {0, fontMetrics().height() + 6}; }

void StatusLine::refresh() {
    LineReport report = source_ ? source_() : LineReport{};
    // Links (a ports-folder entry) are named by the device they reach; looked up once per open.
    if (report.device != device_) {
        device_ = report.device;
        const QString target = QFileInfo(device_).canonicalFilePath();
        deviceShown_ = target.isEmpty() ? device_ : target;
    }
    report.device = deviceShown_;

    // Closed, nothing changes until the next open, which looks at once.
    if (report.open != timer_.isActive())
        report.open ? timer_.start() : timer_.stop();

    const QString text = heldText_.isEmpty() ? lineStatusText(report) : heldText_;
    const bool silent = isSilent(report);
    const bool turned = silent != silent_ || report.open != open_ || report.awaitingReturn != awaiting_ ||
                        std::exchange(announceNext_, false);
    silent_ = silent;
    open_ = report.open;
    awaiting_ = report.awaitingReturn;
    if (text == text_)
        return;
    text_ = text;
    update();
    // A screen reader reads the current text whenever it asks, and is told of a change only
    // when the line turns (open, closed, waiting for a lost port, silent, receiving again): the seconds counting on
    // are not news, and the no-data sentence is heard once when it appears.
    if (turned && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void StatusLine::setHeldText(const QString& text, bool announce) {
    if (text == heldText_)
        return;
    announceNext_ = announce || heldText_.isEmpty() != text.isEmpty();
    heldText_ = text;
    refresh();
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // A hairline apart from the register view above.
    painter.setPen(palette().mid().color());
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().windowText().color());
    const QRect area = rect().adjusted(kMargin, 1, -kMargin, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideMiddle, area.width()));
}

}  // namespace lumaret
