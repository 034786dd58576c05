#include "caption_accessibility.h"

#include "caption.h"
#include "caption_group.h"
#include "register_view.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QWindow>

#include <algorithm>

namespace lumaret {
namespace {

QString litText(bool lit) { return lit ? QStringLiteral("lit") : QStringLiteral("not lit"); }

QWindow* windowOf(const QWidget* widget) {
    const QWidget* top = widget->window();
    return top ? top->windowHandle() : nullptr;
}

QRect onScreen(const RegisterView* view, const QRect& r) { return QRect(view->mapToGlobal(r.topLeft()), r.size()); }

class CaptionAccessible : public QAccessibleObject {
public:
    explicit CaptionAccessible(Caption* caption) : QAccessibleObject(caption) {}
    Caption* caption() const { return static_cast<Caption*>(object()); }
    RegisterView* view() const { return caption()->group()->view(); }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(caption()->group()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QWindow* window() const override { return windowOf(view()); }
    QAccessible::Role role() const override { return QAccessible::StaticText; }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return caption()->text();
        case QAccessible::Description:
            return caption()->reportsLit() ? litText(caption()->isOpaque()) : QString();
        default:
            return QString();
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = !view()->isVisible() || caption()->geometry().isEmpty();
        s.readOnly = true;
        if (caption()->reportsLit()) {
            s.checkable = true;
            s.checked = caption()->isOpaque();
        }
        return s;
    }

    QRect rect() const override { return onScreen(view(), caption()->viewRect()); }
};

class GroupAccessible : public QAccessibleObject {
public:
    explicit GroupAccessible(CaptionGroup* group) : QAccessibleObject(group) {}
    CaptionGroup* group() const { return static_cast<CaptionGroup*>(object()); }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(group()->view()); }
    int childCount() const override { return int(group()->captions().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto& captions = group()->captions();
        return index >= 0 && std::size_t(index) < captions.size()
                   ? QAccessible::queryAccessibleInterface(captions[std::size_t(index)])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto& captions = group()->captions();
        const auto at = child ? std::find(captions.begin(), captions.end(), child->object()) : captions.end();
        return at == captions.end() ? -1 : int(at - captions.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = group()->view()->mapFromGlobal(QPoint(x, y));
        const auto& captions = group()->captions();
        // The topmost caption: the one painted last.
        for (auto it = captions.rbegin(); it != captions.rend(); ++it)
            if ((*it)->viewRect().contains(local))
                return QAccessible::queryAccessibleInterface(*it);
        return nullptr;
    }
    QWindow* window() const override { return windowOf(group()->view()); }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? group()->accessibleName() : QString(); }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = !group()->view()->isVisible();
        return s;
    }
    QRect rect() const override { return onScreen(group()->view(), group()->geometry()); }
};

// The view's own child widgets (the wash-mode box) come first, then its groups.
class ViewAccessible : public QAccessibleWidget {
public:
    explicit ViewAccessible(RegisterView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}
    RegisterView* view() const { return static_cast<RegisterView*>(widget()); }

    int childCount() const override { return QAccessibleWidget::childCount() + int(view()->groups().size()); }
    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        const auto i = std::size_t(index - widgets);
        return i < view()->groups().size() ? QAccessible::queryAccessibleInterface(view()->groups()[i]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        const auto& groups = view()->groups();
        const auto at = std::find(groups.begin(), groups.end(), child->object());
        if (at != groups.end())
            return QAccessibleWidget::childCount() + int(at - groups.begin());
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (QAccessibleInterface* w = QAccessibleWidget::childAt(x, y))
            return w;
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        const auto& groups = view()->groups();
        for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
            QAccessibleInterface* group = QAccessible::queryAccessibleInterface(*it);
            if ((*it)->geometry().contains(local) && group)
                if (QAccessibleInterface* caption = group->childAt(x, y))
                    return caption;
        }
        return nullptr;
    }
};

QAccessibleInterface* factory(const QString& key, QObject* object) {
    if (key == QLatin1String("lumaret::Caption"))
        return new CaptionAccessible(static_cast<Caption*>(object));
    if (key == QLatin1String("lumaret::CaptionGroup"))
        return new GroupAccessible(static_cast<CaptionGroup*>(object));
    if (key == QLatin1String("lumaret::RegisterView"))
        return new ViewAccessible(static_cast<RegisterView*>(object));
    return nullptr;
}

}  // namespace

void installCaptionAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace lumaret
