#pragma once

#include <QAccessibleWidget>

class FlagLight;

// A light is a check box to assistive tools: its caption is its name and
// lit is its checked state, told once more in words by the description.
class FlagLightAccessible : public QAccessibleWidget {
public:
    explicit FlagLightAccessible(FlagLight* light);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // The factory that QAccessible asks for a FlagLight's interface.
    static QAccessibleInterface* create(const QString& className, QObject* object);

private:
    FlagLight* light() const;
};
