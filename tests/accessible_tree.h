// What a screen reader finds below a window: its elements, by walking down the tree.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QList>
#include <QStringList>

namespace testing {

// Every element below root, depth first.
inline QList<QAccessibleInterface*> descendants(QAccessibleInterface* root) {
    QList<QAccessibleInterface*> result;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child)
            continue;
        result << child << descendants(child);
    }
    return result;
}

inline QList<QAccessibleInterface*> withRole(QAccessibleInterface* root, QAccessible::Role role) {
    QList<QAccessibleInterface*> result;
    for (QAccessibleInterface* iface : descendants(root)) {
        if (iface->role() == role)
            result << iface;
    }
    return result;
}

inline QStringList names(const QList<QAccessibleInterface*>& ifaces) {
    QStringList result;
    for (QAccessibleInterface* iface : ifaces)
        result << iface->text(QAccessible::Name);
    return result;
}

}  // namespace testing
