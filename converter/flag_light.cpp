#include "flag_light.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace {

// A light is a check box to assistive tools: its caption is its name and
// lit is its checked state, told once more in words by the description.
class FlagLightAccessible : public QAccessibleWidget {
public:
    explicit FlagLightAccessible(FlagLight* light) : QAccessibleWidget(light, QAccessible::CheckBox) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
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

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = light()->isLit();
        return s;
    }

    QStringList actionNames() const override {
        return QStringList{toggleAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName == toggleAction() || actionName == pressAction())
            emit light()->clicked();
        else
            QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override {
        if (actionName == toggleAction() || actionName == pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

private:
    FlagLight* light() const { return static_cast<FlagLight*>(widget()); }
};

QAccessibleInterface* flagLightInterface(const QString& className, QObject* object) {
    if (className == QLatin1String(FlagLight::staticMetaObject.className()))
        return new FlagLightAccessible(static_cast<FlagLight*>(object));
    return nullptr;
}

}  // namespace

FlagLight::FlagLight(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    QAccessible::installFactory(flagLightInterface);  // once; repeats are ignored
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
