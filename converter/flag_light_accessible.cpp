/*
 * Presents a FlagLight to assistive tools as a check box. Its state and description are read from
 * the light on every query, so no copy can go stale. Actions go back out through the light's own
 * clicked signal, as a mouse click does.
 */
#include "flag_light_accessible.h"

#include "flag_light.h"

FlagLightAccessible::FlagLightAccessible(FlagLight* light) : QAccessibleWidget(light, QAccessible::CheckBox) {}

QString FlagLightAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name:
        // A name set on the widget wins; without one the caption serves.
        if (light()->accessibleName().isEmpty())
            return light()->text();
        break;
    case QAccessible::Description:
        return light()->litText();
    default:
        break;
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State FlagLightAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = light()->isLit();
    return s;
}

QStringList FlagLightAccessible::actionNames() const {
    return QStringList{toggleAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void FlagLightAccessible::doAction(const QString& actionName) {
    // Emitting instead of calling setLit leaves the change to the connected slot.
    if (actionName == toggleAction() || actionName == pressAction())
        emit light()->clicked();
    else
        QAccessibleWidget::doAction(actionName);
}

QStringList FlagLightAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == toggleAction() || actionName == pressAction())
        return {QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

// The constructor takes only a FlagLight, so the downcast holds.
FlagLight* FlagLightAccessible::light() const { return static_cast<FlagLight*>(widget()); }

QAccessibleInterface* FlagLightAccessible::create(const QString& className, QObject* object) {
    // The name check makes the cast valid; null lets Qt try other factories.
    if (className == QLatin1String(FlagLight::staticMetaObject.className()))
        return new FlagLightAccessible(static_cast<FlagLight*>(object));
    return nullptr;
}
