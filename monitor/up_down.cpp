/*
 * A control that steps an integer with two stacked arrow buttons. Clicks, the Up and Down keys and
 * accessibility clients all go through setValue, which clamps to the range, stores the number,
 * notifies accessibility and then emits valueChanged. An accessible object, made by a factory that
 * the first control installs, reads the live value and range from the control. A child widget
 * above the buttons draws the focus frame while the control has focus.
 */
#include "up_down.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QToolButton>

#include <algorithm>

namespace lumaret {
namespace {

// Drawn above the arrow buttons, which cover the whole control; it takes no input.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* control) : QWidget(control) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(parentWidget());
        option.rect = rect();
        // Set by hand because styles may leave the frame out when the focus didn't come from the
        // keyboard.
        option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, parentWidget());
    }
};

class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit UpDownAccessible(UpDown* control) : QAccessibleWidget(control, QAccessible::SpinBox) {}
    UpDown* control() const { return static_cast<UpDown*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast must come before the conversion to void*: the value interface is the second
        // base, so its address differs from this.
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(control()->value());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return control()->value(); }
    // A variant that isn't a number gives 0, which setValue then clamps into the range.
    void setCurrentValue(const QVariant& value) override { control()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return control()->maximum(); }
    QVariant minimumValue() const override { return control()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* factory(const QString& key, QObject* object) {
    // Qt passes the meta-object's class name, so this string must match the namespace and class
    // exactly; null leaves other objects to other factories.
    if (key == QLatin1String("lumaret::UpDown"))
        return new UpDownAccessible(static_cast<UpDown*>(object));
    return nullptr;
}

}  // namespace

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)), focusRing_(new FocusRing(this)) {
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
        connect(button, &QToolButton::clicked, this, [this, step = step] { setValue(value_ + step); });
    }
}

// Bounds may come in either order: (99, 1) becomes 1 to 99. A value of 0 then moves to 1, and
// valueChanged is emitted.
void UpDown::setRange(int min, int max) {
    min_ = std::min(min, max);
    max_ = std::max(min, max);
    setValue(value_);
}

void UpDown::setValue(int value) {
    value = std::clamp(value, min_, max_);
    // Compared after clamping, so a step up from 99 with a maximum of 99 notifies nobody.
    if (value == value_)
        return;
    value_ = value;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value_);
        QAccessible::updateAccessibility(&event);
    }
    emit valueChanged();
}

void UpDown::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        setValue(value_ + 1);
        break;
    case Qt::Key_Down:
        setValue(value_ - 1);
        break;
    default:
        // Other keys stay unaccepted here and can reach the parent, such as Escape in a dialog.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void UpDown::resizeEvent(QResizeEvent*) {
    // An odd pixel goes to the upper arrow: a height of 25 splits into 13 and 12.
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
