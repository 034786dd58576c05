#include "caption_accessibility.h"

#include "caption_label.h"
#include "caption_panel.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace lumaret {
namespace {

QString LitText(bool lit) { return lit ? QStringLiteral("lit") : QStringLiteral("not lit"); }

class CaptionAccessible : public QAccessibleObject {
public:
    explicit CaptionAccessible(CaptionLabel* caption) : QAccessibleObject(caption) {}

    CaptionLabel* caption() const { return static_cast<CaptionLabel*>(object()); }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(caption()->panel()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QWindow* window() const override {
        const QWidget* top = caption()->panel()->window();
        return top ? top->windowHandle() : nullptr;
    }

    QAccessible::Role role() const override { return QAccessible::StaticText; }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return caption()->text();
        case QAccessible::Description: return caption()->reportsLit() ? LitText(caption()->isOpaque()) : QString();
        default: return QString();
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        const CaptionPanel* panel = caption()->panel();
        s.invisible = !panel->isVisible() || caption()->geometry().isEmpty();
        s.readOnly = true;
        if (caption()->reportsLit()) {
            s.checkable = true;
            s.checked = caption()->isOpaque();
        }
        return s;
    }

    QRect rect() const override {
        const CaptionPanel* panel = caption()->panel();
        const QRect r = caption()->geometry();
        return QRect(panel->mapToGlobal(r.topLeft()), r.size());
    }
};

// The panel's own child widgets come first, then its captions in painting order.
class CaptionPanelAccessible : public QAccessibleWidget {
public:
    explicit CaptionPanelAccessible(CaptionPanel* panel) : QAccessibleWidget(panel, QAccessible::Grouping) {}

    CaptionPanel* panel() const { return static_cast<CaptionPanel*>(widget()); }

    int childCount() const override {
        return QAccessibleWidget::childCount() + int(panel()->captions().size());
    }

    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        const auto& captions = panel()->captions();
        const auto i = std::size_t(index - widgets);
        return i < captions.size() ? QAccessible::queryAccessibleInterface(captions[i]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        const auto& captions = panel()->captions();
        const auto at = std::find(captions.begin(), captions.end(), child->object());
        if (at != captions.end())
            return QAccessibleWidget::childCount() + int(at - captions.begin());
        return QAccessibleWidget::indexOfChild(child);
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        if (QAccessibleInterface* w = QAccessibleWidget::childAt(x, y))
            return w;
        const QPoint local = panel()->mapFromGlobal(QPoint(x, y));
        const auto& captions = panel()->captions();
        // The topmost caption: the one painted last.
        for (auto it = captions.rbegin(); it != captions.rend(); ++it)
            if ((*it)->geometry().contains(local))
                return QAccessible::queryAccessibleInterface(*it);
        return nullptr;
    }
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
    if (key == QLatin1String("lumaret::CaptionLabel"))
        return new CaptionAccessible(static_cast<CaptionLabel*>(object));
    if (key == QLatin1String("lumaret::CaptionPanel"))
        return new CaptionPanelAccessible(static_cast<CaptionPanel*>(object));
    return nullptr;
}

}  // namespace

void InstallCaptionAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace lumaret
