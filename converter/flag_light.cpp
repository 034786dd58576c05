#include "flag_light.h"

#include "flag_light_accessible.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

FlagLight::FlagLight(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    QAccessible::installFactory(FlagLightAccessible::create);  // once; repeats are ignored
    // Tab reaches it; a click toggles it without taking the focus from the
    // field being edited.
    setFocusPolicy(Qt::TabFocus);
}

// Lit means an opaque background: the light's cyan covers the red bar.
bool FlagLight::isLit() const { return autoFillBackground(); }

void FlagLight::setLit(bool lit) {
    const bool changed = lit != isLit();
    setAutoFillBackground(lit);
    update();
    // Building the events would create the accessible interface: only when
    // a client listens.
    if (changed && QAccessible::isActive()) {
        QAccessible::State checked;
        checked.checked = true;
        QAccessibleStateChangeEvent stateEvent(this, checked);
        QAccessible::updateAccessibility(&stateEvent);
        QAccessibleEvent descriptionEvent(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&descriptionEvent);
    }
}

QString FlagLight::litText() const { return isLit() ? QStringLiteral("lit") : QStringLiteral("not lit"); }

void FlagLight::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // Unlit, the bar behind the light is what the rectangle is drawn on.
    const QWidget* behind = isLit() || !parentWidget() ? this : parentWidget();
    option.backgroundColor = behind->palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void FlagLight::keyPressEvent(QKeyEvent* event) {
    // One toggle per press: a held Space does not flicker the light.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            emit clicked();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void FlagLight::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}
