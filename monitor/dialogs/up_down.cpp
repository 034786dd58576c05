/*
 * Drives a two-arrow stepper whose mouse, arrow-key and digit input all end in setValue(), which
 * clamps, drops no-change calls, tells assistive technology and then emits valueChanged. Digits
 * gather in typed_, apart from value_, so a half-typed number can differ from the value shown. The
 * skip test is asked only by stepOverSkipped(); a value set directly or typed may be one that it
 * passes over.
 */
#include "dialogs/up_down.h"

#include "accessibility/up_down_accessible.h"
#include "dialogs/focus_ring.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>

namespace lumaret {
namespace {

// Qt asks installed factories by class name; nullptr leaves other classes to Qt's remaining
// factories.
QAccessibleInterface* factory(const QString& key, QObject* object) {
    if (key == QLatin1String("lumaret::UpDown"))
        return new UpDownAccessible(static_cast<UpDown*>(object));
    return nullptr;
}

}  // namespace

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)), focusRing_(new FocusRing(this)) {
    // A function-local static runs its initializer once per process, so a second UpDown does not
    // install the factory again.
    static const bool registered = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)registered;
    // Tab reaches it; clicking an arrow leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    const std::pair<QToolButton*, int> arrows[] = {{up_, +1}, {down_, -1}};
    for (const auto& [button, step] : arrows) {
        button->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        button->setObjectName(step > 0 ? QStringLiteral("up") : QStringLiteral("down"));
        button->setAccessibleName(step > 0 ? QStringLiteral("Up") : QStringLiteral("Down"));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // step is copied into the lambda because it is gone once the loop ends; value_ is read at
        // each click, so auto-repeat keeps moving.
        connect(button, &QToolButton::clicked, this, [this, step = step] { setValue(value_ + step); });
    }
}

void UpDown::setRange(int min, int max) {
    min_ = std::min(min, max);
    max_ = std::max(min, max);
    // Brings the current value into the new range: a fresh control holds 0, so setRange(1, 99)
    // moves it to 1 and emits valueChanged.
    setValue(value_);
}

void UpDown::setValue(int value) {
    value = std::clamp(value, min_, max_);
    if (value == value_)
        return;
    value_ = value;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value_);
        QAccessible::updateAccessibility(&event);
    }
    emit valueChanged();
}

void UpDown::typeDigit(int digit) {
    constexpr qint64 kPauseMs = 1000;
    if (!lastTyped_.isValid() || lastTyped_.elapsed() > kPauseMs)
        typed_.clear();
    lastTyped_.start();
    // A digit that would go past the end starts a new number.
    QString next = typed_ + QString::number(digit);
    // With a maximum of 99, "12" and then 5 would make 125, so 5 starts afresh. The length test
    // catches leading zeros: "005" is only 5, but has three digits.
    if (next.toInt() > max_ || next.size() > QString::number(max_).size())
        next = QString::number(digit);
    typed_ = next;
    // Typing 0 where the minimum is 1 shows 1 while typed_ keeps "0", so a following 7 gives "07",
    // which is 7.
    setValue(typed_.toInt());
}

void UpDown::stepOverSkipped(int direction) {
    // Starts beside the current value, so a value that is itself skipped can still be left.
    for (int v = value_ + direction; v >= min_ && v <= max_; v += direction)
        if (!skip_ || !skip_(v)) {
            setValue(v);
            return;
        }
}

void UpDown::keyPressEvent(QKeyEvent* event) {
    const bool skipping = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        typeDigit(key - Qt::Key_0);
        // An accepted key does not travel on to the parent, where PortDialog would type the same
        // digit a second time.
        event->accept();
        return;
    }
    // Any other key ends the number being typed: 1, Up, 2 gives 2 and not 12.
    typed_.clear();
    switch (key) {
    case Qt::Key_Up:
        skipping ? stepOverSkipped(+1) : setValue(value_ + 1);
        break;
    case Qt::Key_Down:
        skipping ? stepOverSkipped(-1) : setValue(value_ - 1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void UpDown::resizeEvent(QResizeEvent*) {
    // Rounds up, so an odd height leaves no gap: 25 pixels split into 13 and 12.
    const int upHeight = (height() + 1) / 2;
    up_->setGeometry(0, 0, width(), upHeight);
    down_->setGeometry(0, upHeight, width(), height() - upHeight);
    focusRing_->setGeometry(rect());
}

void UpDown::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    focusRing_->raise();
    focusRing_->show();
}

void UpDown::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    focusRing_->hide();
}

}  // namespace lumaret
