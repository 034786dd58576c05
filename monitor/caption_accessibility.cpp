/*
 * Builds the tree that assistive technology walks: the view, its groups, and in each group plain
 * captions and register readings, a reading holding its own captions. Qt asks factory() for a
 * wrapper by class name, so installCaptionAccessibility() has to run before clients look. The
 * wrappers store nothing beyond the object they wrap and read it afresh on each call. They reach
 * parents and children through queryAccessibleInterface(), which gives one interface per object.
 * RegisterReading decides which captions are grouped, and the upward and downward links must both
 * follow it.
 */
#include "caption_accessibility.h"

#include "caption.h"
#include "caption_group.h"
#include "locked_combo_box.h"
#include "register_reading.h"
#include "register_view.h"
#include "status_line.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QWindow>

#include <QStringList>

#include <algorithm>

namespace lumaret {
namespace {

QString litText(bool lit) { return lit ? QStringLiteral("lit") : QStringLiteral("not lit"); }

// The result may be null: a top-level widget has no window handle until its native window is
// created.
QWindow* windowOf(const QWidget* widget) {
    const QWidget* top = widget->window();
    return top ? top->windowHandle() : nullptr;
}

// Rectangles here are in the view's coordinates, while a client expects screen coordinates.
// Mapping the corner is enough, as the size stays the same.
QRect onScreen(const RegisterView* view, const QRect& r) { return QRect(view->mapToGlobal(r.topLeft()), r.size()); }

// Wraps a caption as a plain object, not a widget, so its window, visibility and place on screen
// are all worked out through the view.
class CaptionAccessible : public QAccessibleObject {
public:
    explicit CaptionAccessible(Caption* caption) : QAccessibleObject(caption) {}
    // The cast is unchecked and holds because the constructor takes only a Caption. object() turns
    // null once the caption is destroyed, so the methods below count on a live one.
    Caption* caption() const { return static_cast<Caption*>(object()); }
    RegisterView* view() const { return caption()->group()->view(); }

    // Must agree with childrenOf(): a caption held by a reading is listed under that reading and
    // not directly in the group, so walking up has to pass through the reading too.
    QAccessibleInterface* parent() const override {
        if (RegisterReading* reading = RegisterReading::holding(caption()))
            return QAccessible::queryAccessibleInterface(reading);
        return QAccessible::queryAccessibleInterface(caption()->group());
    }
    // Within a register, the name labels the values; a note below labels the register's values.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> found;
        // Skips a null caption, a relation the client did not ask for, and an object that has no
        // interface. The flag tells what the other caption is to this one: a name reports its
        // value as Labelled, and the value reports the name as Label.
        const auto add = [&](QObject* other, QAccessible::Relation relation) {
            if (other && (match & relation))
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(other))
                    found.append({iface, relation});
        };
        if (RegisterReading* reading = RegisterReading::holding(caption())) {
            if (caption() == reading->nameCaption()) {
                add(reading->valueCaption(), QAccessible::Labelled);
                add(reading->decimalCaption(), QAccessible::Labelled);
            } else {
                // The reverse of what the name and the notes report, so that a client can follow
                // the relation from either end.
                add(reading->nameCaption(), QAccessible::Label);
                for (Caption* note : reading->notes())
                    add(note, QAccessible::Label);
            }
        }
        // One note may serve several registers, so it reports the values of each. This stands
        // outside the branch above and runs whether or not the caption is itself part of a
        // reading.
        for (RegisterReading* reading : RegisterReading::notedBy(caption())) {
            add(reading->valueCaption(), QAccessible::Labelled);
            add(reading->decimalCaption(), QAccessible::Labelled);
        }
        return found;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QWindow* window() const override { return windowOf(view()); }
    QAccessible::Role role() const override { return QAccessible::StaticText; }

    // A lamp without a name shows "n/a"; a row of those says nothing, its bit number does.
    QString spokenName() const {
        static const QString prefix = QStringLiteral("flagLabel_");
        // A lamp named "flagLabel_7" that shows "n/a" is read as "flag 7, unnamed". A lamp with a
        // text of its own, or a caption that is no lamp, fails one of the tests and is read as it
        // shows.
        if (caption()->reportsLit() && caption()->text() == QLatin1String("n/a") && caption()->objectName().startsWith(prefix))
            return QStringLiteral("flag %1, unnamed").arg(caption()->objectName().mid(prefix.size()));
        return caption()->text();
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return spokenName();
        case QAccessible::Description:
            // Being opaque is what marks a lamp as lit, here and in state(), so the spoken
            // description and the checked flag agree. Other captions have no description.
            return caption()->reportsLit() ? litText(caption()->isOpaque()) : QString();
        default:
            return QString();
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        // Tests area() and not viewRect(), so a clipped status text that is still blank counts as
        // visible as long as its text area is not empty.
        s.invisible = !view()->isVisible() || area().isEmpty();
        s.readOnly = true;
        if (caption()->reportsLit()) {
            // checkable goes with checked: without it a client could not tell a lamp that is not
            // lit from an ordinary caption.
            s.checkable = true;
            s.checked = caption()->isOpaque();
        }
        return s;
    }

    QRect rect() const override { return onScreen(view(), area()); }

private:
    // Where it shows. A status text with nothing to say yet sizes to nothing, but keeps its
    // place: the area its texts take, so a magnifier and flat review find where it will read.
    QRect area() const {
        const QRect shown = caption()->viewRect();
        // An empty caption that is not clipped gives back its empty rectangle, which state()
        // reports as invisible.
        return shown.isEmpty() && caption()->isClipped() ? caption()->textClipInView() : shown;
    }
};

// One register: its name, value and decimal captions, read as one.
class ReadingAccessible : public QAccessibleObject {
public:
    explicit ReadingAccessible(RegisterReading* reading) : QAccessibleObject(reading) {}
    RegisterReading* reading() const { return static_cast<RegisterReading*>(object()); }
    RegisterView* view() const { return reading()->group()->view(); }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(reading()->group()); }
    int childCount() const override { return int(reading()->parts().size()); }
    QAccessibleInterface* child(int index) const override {
        // A local copy, so the bounds test and the lookup use the same list even if parts() builds
        // a new one on each call. An index of -1, or one equal to the size, gives null.
        const auto parts = reading()->parts();
        return index >= 0 && std::size_t(index) < parts.size()
                   ? QAccessible::queryAccessibleInterface(parts[std::size_t(index)])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto parts = reading()->parts();
        // Children are matched by the object behind the interface; a null child, or one that
        // belongs elsewhere, gives -1.
        const auto at = child ? std::find(parts.begin(), parts.end(), child->object()) : parts.end();
        return at == parts.end() ? -1 : int(at - parts.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The client's point is on screen and viewRect() is in the view's coordinates, so the
        // point is mapped back, the reverse of onScreen().
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        for (Caption* part : reading()->parts())
            if (part->viewRect().contains(local))
                return QAccessible::queryAccessibleInterface(part);
        return nullptr;
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> found;
        // The reading stands for the whole register, so the register's own name and notes are its
        // labels. A client that asks for other relations only gets an empty list.
        if (match & QAccessible::Label)
            for (Caption* label : {reading()->nameCaption()})
                found.append({QAccessible::queryAccessibleInterface(label), QAccessible::Label});
        if (match & QAccessible::Label)
            for (Caption* note : reading()->notes())
                found.append({QAccessible::queryAccessibleInterface(note), QAccessible::Label});
        return found;
    }
    QWindow* window() const override { return windowOf(view()); }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return reading()->spoken();
        // The notes are joined in the order notes() gives them: two notes "a" and "b" read as "a,
        // b", and a register without notes has an empty description.
        case QAccessible::Description: {
            QStringList notes;
            for (const Caption* note : reading()->notes())
                notes << note->text();
            return notes.join(QStringLiteral(", "));
        }
        default:
            return QString();
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        // Depends on the view alone; unlike a caption, a reading is not marked invisible for
        // having an empty rectangle.
        s.invisible = !view()->isVisible();
        s.readOnly = true;
        return s;
    }
    QRect rect() const override { return onScreen(view(), reading()->viewRect()); }
};

// A group's children: its captions in painting order, each register's captions as one
// reading, at the place of the register's first caption.
std::vector<QObject*> childrenOf(CaptionGroup* group) {
    std::vector<QObject*> children;
    RegisterReading::of(group);
    for (Caption* caption : group->captions()) {
        RegisterReading* reading = RegisterReading::holding(caption);
        // With captions A, name, value, B, where one reading holds name and value, the list
        // becomes A, reading, B: the name adds the reading, and the value finds it already there
        // and adds nothing.
        if (!reading)
            children.push_back(caption);
        else if (std::find(children.begin(), children.end(), reading) == children.end())
            children.push_back(reading);
    }
    return children;
}

// Each call that needs the children rebuilds them with childrenOf(), so count, lookup and index
// follow the same rule and the group's present captions. An index a client keeps is therefore good
// only until the captions or readings change.
class GroupAccessible : public QAccessibleObject {
public:
    explicit GroupAccessible(CaptionGroup* group) : QAccessibleObject(group) {}
    CaptionGroup* group() const { return static_cast<CaptionGroup*>(object()); }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(group()->view()); }
    int childCount() const override { return int(childrenOf(group()).size()); }
    QAccessibleInterface* child(int index) const override {
        const auto children = childrenOf(group());
        return index >= 0 && std::size_t(index) < children.size()
                   ? QAccessible::queryAccessibleInterface(children[std::size_t(index)])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto children = childrenOf(group());
        // A caption inside a reading is not a direct child, so it gives -1 here; its index is
        // found through the reading's own indexOfChild().
        const auto at = child ? std::find(children.begin(), children.end(), child->object()) : children.end();
        return at == children.end() ? -1 : int(at - children.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = group()->view()->mapFromGlobal(QPoint(x, y));
        const auto& captions = group()->captions();
        // The topmost caption: the one painted last; a register's caption within its reading.
        for (auto it = captions.rbegin(); it != captions.rend(); ++it)
            if ((*it)->viewRect().contains(local)) {
                // Hands out the reading, since that is the group's direct child; a client reaches
                // the caption by asking the reading's childAt() in turn.
                if (RegisterReading* reading = RegisterReading::holding(*it))
                    return QAccessible::queryAccessibleInterface(reading);
                return QAccessible::queryAccessibleInterface(*it);
            }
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
        // A negative index takes this way too, so the subtraction below cannot give a negative
        // number that the cast would turn into a huge one.
        if (index < widgets)
            return QAccessibleWidget::child(index);
        // With two widgets and five groups, index 2 becomes group 0 and index 6 group 4, while
        // index 7 becomes 5, which is past the end and gives null.
        const auto i = std::size_t(index - widgets);
        return i < view()->groups().size() ? QAccessible::queryAccessibleInterface(view()->groups()[i]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        const auto& groups = view()->groups();
        // Groups are matched here because the base class counts child widgets only. Adding the
        // widget count keeps the result in step with child().
        const auto at = std::find(groups.begin(), groups.end(), child->object());
        if (at != groups.end())
            return QAccessibleWidget::childCount() + int(at - groups.begin());
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // A child widget wins over a group at the same point, as Qt shows child widgets above what
        // their parent paints.
        if (QAccessibleInterface* w = QAccessibleWidget::childAt(x, y))
            return w;
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        const auto& groups = view()->groups();
        for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
            QAccessibleInterface* group = QAccessible::queryAccessibleInterface(*it);
            // The group's rectangle is only a first sieve: where it has no caption at the point,
            // the search goes on to the groups before it. What comes back is the reading or
            // caption, never the group itself, so a point in a gap between captions gives null.
            if ((*it)->geometry().contains(local) && group)
                if (QAccessibleInterface* caption = group->childAt(x, y))
                    return caption;
        }
        return nullptr;
    }
};

// The status line reads as what it shows; it announces its turns itself.
class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(StatusLine* line) : QAccessibleWidget(line, QAccessible::StatusBar) {}
    StatusLine* line() const { return static_cast<StatusLine*>(widget()); }
    QString text(QAccessible::Text t) const override {
        // The shown text takes the place of the name the base class would give; other kinds of
        // text are left to the base class.
        if (t == QAccessible::Name)
            return line()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

// The wash-mode box shows what the status panel selects and takes no input: a read-only
// value, named as it reads, not an editable list that opens.
class WashModeAccessible : public QAccessibleWidget {
public:
    explicit WashModeAccessible(LockedComboBox* box) : QAccessibleWidget(box, QAccessible::StaticText) {}
    LockedComboBox* box() const { return static_cast<LockedComboBox*>(widget()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        // The name and the value are both the selected text, so a client that reads either one
        // hears the mode. The box's own accessible name would be lost that way, so it is given as
        // the description.
        case QAccessible::Name:
        case QAccessible::Value:
            return box()->currentText();
        case QAccessible::Description:
            return box()->accessibleName();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        // Starts from the widget's general state, such as whether it is visible, and then
        // overrides just the flags that would promise editing or a list to open.
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.expandable = false;
        s.expanded = false;
        s.hasPopup = false;
        return s;
    }
    // Nothing to press or open.
    QStringList actionNames() const override { return {}; }
};

// Qt calls this with an object's class name, namespace included, and then with the names of its
// base classes until an interface comes back. The casts are unchecked and rest on these strings,
// so a class that is renamed or moved to another namespace needs its string changed too. Qt's
// interface cache owns the wrapper returned.
QAccessibleInterface* factory(const QString& key, QObject* object) {
    if (key == QLatin1String("lumaret::LockedComboBox")) {
        // The connection is made along with the wrapper, so a box that no client has asked about
        // sends nothing. The box is both sender and context, which ends the connection with the
        // box and keeps the captured pointer from outliving it.
        auto* box = static_cast<LockedComboBox*>(object);
        // Its text changes with the status panel; a reader hears it as the name it reads by.
        QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] {
            if (QAccessible::isActive()) {
                // The event can live on the stack because updateAccessibility() does not keep it
                // after returning.
                QAccessibleEvent event(box, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            }
        });
        return new WashModeAccessible(box);
    }
    if (key == QLatin1String("lumaret::RegisterReading"))
        return new ReadingAccessible(static_cast<RegisterReading*>(object));
    if (key == QLatin1String("lumaret::StatusLine"))
        return new StatusLineAccessible(static_cast<StatusLine*>(object));
    if (key == QLatin1String("lumaret::Caption"))
        return new CaptionAccessible(static_cast<Caption*>(object));
    if (key == QLatin1String("lumaret::CaptionGroup"))
        return new GroupAccessible(static_cast<CaptionGroup*>(object));
    if (key == QLatin1String("lumaret::RegisterView"))
        return new ViewAccessible(static_cast<RegisterView*>(object));
    // Null tells Qt to go on looking, so other classes keep the interface they would have without
    // this factory.
    return nullptr;
}

}  // namespace

// Tells clients that the reading around this caption has a new name, as a register is heard
// through its reading. A caption in no reading sends nothing from here.
void captionRenamed(Caption* caption) {
    // Readings are made when a client first looks; until then there is nobody to tell.
    if (RegisterReading* reading = RegisterReading::holding(caption, false)) {
        QAccessibleEvent event(reading, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void installCaptionAccessibility() {
    // The initialiser of a local static runs once, even if several threads arrive together, so
    // later calls never reach installFactory().
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace lumaret
