// Every caption of Lumaret's window shows its text whole and apart from its neighbours: the
// ink of its glyphs (their outlines, placed where the caption draws them) lies inside its own
// box and inside the window, and meets no other caption's ink or box, in every radix and for
// every text a caption can show. A caption clips its text to its box: ink outside it is text
// cut short.
#include "../bench/random_image.h"
#include "appliance_status.h"
#include "register_text.h"
#include "register_view/caption.h"
#include "register_view/flag_lamp.h"
#include "register_view/panel.h"
#include "register_view/register_view.h"
#include "ui_driver.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QPainterPath>

#include <functional>
#include <map>
#include <random>
#include <tuple>

using namespace lumaret;
using namespace vantor::core;

namespace {

// Less than this is no ink a screen shows: a twentieth of a pixel's coverage.
constexpr qreal kSlack = 0.05;
constexpr qreal kClearance = 1;

// Where the layout means a caption's text to lie over something else.
struct Exception {
    const char* caption;
    const char* over;
    const char* why;
};
const Exception kExceptions[] = {
    // The form lays the status texts over the wash-mode box's right edge, which shows
    // beneath them.
    {"subModeText", "washModeBox", "lies over the box's right edge on purpose"},
    {"temperatureText", "washModeBox", "lies over the box's right edge on purpose"},
};

bool excepted(const QString& caption, const QString& over) {
    for (const Exception& e : kExceptions)
        if (caption == QLatin1String(e.caption) && over == QLatin1String(e.over))
            return true;
    return false;
}

QString px(qreal v) { return QString::number(v, 'f', 2); }

// The ink of a caption's text as it stands, in the view: the union of its glyphs' outlines,
// each where the caption draws it.
class InkMeter {
public:
    explicit InkMeter(const QWidget* view) : view_(view) {}
    QRectF ink(const QWidget* caption) {
        QList<QGlyphRun> runs;
        QPointF origin;
        if (const auto* label = qobject_cast<const Caption*>(caption)) {
            runs << label->glyphRun();
            origin = label->textOrigin();
        } else if (const auto* flag = qobject_cast<const FlagLamp*>(caption)) {
            runs = flag->glyphRuns();
        }
        const QPointF at = origin + caption->mapTo(view_, QPoint(0, 0));
        QRectF ink;
        for (const QGlyphRun& run : runs) {
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size(); ++i) {
                const QRectF bounds = outline(run.rawFont(), indexes[i]);
                if (!bounds.isEmpty())
                    ink |= bounds.translated(at + positions[i]);
            }
        }
        return ink;
    }

private:
    QRectF outline(const QRawFont& font, quint32 glyph) {
        const auto key = std::make_tuple(font.familyName(), font.pixelSize(), font.weight(), glyph);
        auto it = outlines_.find(key);
        if (it == outlines_.end())
            it = outlines_.emplace(key, font.pathForGlyph(glyph).boundingRect()).first;
        return it->second;
    }
    const QWidget* view_;
    std::map<std::tuple<QString, qreal, int, quint32>, QRectF> outlines_;
};

// The faults found, each once, with the most it came to over every text.
class Faults {
public:
    // shown: the caption's text at the time, named in the message.
    void outside(const QString& caption, const QString& what, const QRectF& ink, const QRectF& box,
                 const QString& shown = QString(), const QString& whose = QStringLiteral("ink")) {
        const qreal left = box.left() - ink.left(), right = ink.right() - box.right();
        const qreal top = box.top() - ink.top(), bottom = ink.bottom() - box.bottom();
        QStringList sides;
        qreal most = 0;
        for (const auto& [by, side] : {std::pair{left, "left"}, {right, "right"}, {top, "top"}, {bottom, "bottom"}})
            if (by > kSlack) {
                sides << QStringLiteral("%1 px at the %2").arg(px(by), QLatin1String(side));
                most = std::max(most, by);
            }
        const QString named = shown.isEmpty() ? caption : QStringLiteral("%1 \"%2\"").arg(caption, shown);
        if (!sides.isEmpty())
            note(caption + QStringLiteral(" outside ") + what, most,
                 QStringLiteral("%1: %2 outside %3 by %4").arg(named, whose, what, sides.join(QStringLiteral(", "))));
    }
    // Ink keeps clearance from what it is not part of: a pixel from an edge that shows, or
    // antialiased edges meet and the text reads as touching it.
    void apart(const QString& caption, const QString& other, const QRectF& ink, const QRectF& area, qreal clearance) {
        const QRectF both = ink & area;
        if (both.width() > kSlack && both.height() > kSlack) {
            note(caption + QStringLiteral(" into ") + other, 1 + std::min(both.width(), both.height()),
                 QStringLiteral("%1: ink runs into %2 by %3 x %4 px").arg(caption, other, px(both.width()), px(both.height())));
            return;
        }
        const qreal dx = std::max({area.left() - ink.right(), ink.left() - area.right(), qreal(0)});
        const qreal dy = std::max({area.top() - ink.bottom(), ink.top() - area.bottom(), qreal(0)});
        const qreal gap = std::max(dx, dy);
        if (gap < clearance - kSlack)
            note(caption + QStringLiteral(" into ") + other, clearance - gap,
                 QStringLiteral("%1: ink touches %2, %3 px off").arg(caption, other, px(gap)));
    }
    bool isEmpty() const { return worst_.empty(); }
    bool has(const QString& caption, const QString& other) const {
        return worst_.count(caption + QStringLiteral(" into ") + other) > 0;
    }
    QString report() const {
        QStringList lines;
        for (const auto& [key, fault] : worst_)
            lines << fault.second;
        return lines.join(QLatin1Char('\n'));
    }

private:
    void note(const QString& key, qreal amount, const QString& text) {
        auto it = worst_.find(key);
        if (it == worst_.end() || it->second.first < amount)
            worst_[key] = {amount, text};
    }
    std::map<QString, std::pair<qreal, QString>> worst_;
};

// Every text each caption can show: each byte register at every value (the status texts
// follow from them), words at both bytes apart, and packets as a line gives them.
std::vector<RegisterImage> everyText() {
    std::vector<RegisterImage> images;
    for (int v = 0; v < 256; ++v)
        for (const int high : {v, 255 - v}) {
            RegisterImage image;
            image.portBytes.fill(std::uint8_t(v));
            for (std::size_t i = 0; i < image.regBytes.size(); ++i)
                image.regBytes[i] = std::uint8_t(i % 2 ? high : v);
            assembleWords(image);
            images.push_back(image);
        }
    std::mt19937 rng(11);
    for (int i = 0; i < 50; ++i)
        images.push_back(randomImage(rng));
    return images;
}

}  // namespace

class TestCaptionInk : public QObject {
    Q_OBJECT
private slots:
    void inkStaysInsideItsBoxAndApart_data();
    void inkStaysInsideItsBoxAndApart();
};

void TestCaptionInk::inkStaysInsideItsBoxAndApart_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("decimal") << int(kDecimal);
    QTest::newRow("hexadecimal") << int(kHexadecimal);
    QTest::newRow("binary") << int(kBinary);
}

void TestCaptionInk::inkStaysInsideItsBoxAndApart() {
    QFETCH(int, mode);
    testing::TempPaths temp;
    DebugViewWindow window(temp.paths);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* view = window.findChild<RegisterView*>();
    QVERIFY(view);

    // Each caption in painting order: a widget made later covers what an earlier one inked.
    // Its layer is the view's child it lies in (a panel, or itself).
    struct Item {
        const QWidget* widget;
        QString name;
        QRect box;  // where it fills and draws, in the view
        bool border = false;
        bool shows = false;  // a border or a colour of its own
        bool opaque = false;
        int layer = 0;
    };
    const QObjectList layers = view->children();
    auto layerOf = [&](const QWidget* w) {
        while (w->parentWidget() != view)
            w = w->parentWidget();
        return int(layers.indexOf(const_cast<QWidget*>(w)));
    };
    std::vector<Item> items;
    std::function<void(const QObject*)> collect = [&](const QObject* parent) {
        for (const QObject* child : parent->children()) {
            if (const auto* c = qobject_cast<const Caption*>(child)) {
                const QRect box(c->mapTo(view, c->box().topLeft()), c->box().size());
                items.push_back({c, c->objectName(), box, c->hasBorder(),
                                 c->hasBorder() || (c->isOpaque() && c->backColor().isValid()), c->isOpaque(), layerOf(c)});
            } else if (const auto* f = qobject_cast<const FlagLamp*>(child)) {
                items.push_back(
                    {f, f->objectName(), QRect(f->mapTo(view, QPoint(0, 0)), f->size()), false, true, false, layerOf(f)});
            }
            collect(child);
        }
    };
    collect(view);
    QVERIFY(items.size() > 80);
    // The window is laid out for the fonts the package depends on: against others the
    // check would judge another layout.
    for (const Item& item : items) {
        const QString wanted = item.widget->font().families().value(0);
        QVERIFY2(QFontInfo(item.widget->font()).family() == wanted,
                 qPrintable(item.name + QStringLiteral(": font ") + wanted + QStringLiteral(" missing")));
    }

    const QRectF client = QRectF(view->rect()) & QRectF(window.rect().translated(-view->pos()));
    InkMeter meter(view);
    Faults faults;
    Faults excused;                     // what the exceptions allow, each of which must still be needed
    std::map<std::size_t, QRectF> ink;  // over every text, by item
    for (const RegisterImage& image : everyText()) {
        view->refreshRegisters(image, std::uint8_t(mode), true);
        view->updateStatusPanel(deriveStatus(image));
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            const QRectF drawn = meter.ink(item.widget);
            if (drawn.isNull())
                continue;
            ink[i] |= drawn;
            // Its own box, which a status text's text sizes: inside the border where it has one.
            if (const auto* c = qobject_cast<const Caption*>(item.widget))
                items[i].box = QRect(c->mapTo(view, c->box().topLeft()), c->box().size());
            const QRectF box = item.border ? QRectF(item.box.adjusted(1, 1, -1, -1)) : QRectF(item.box);
            const auto* label = qobject_cast<const Caption*>(item.widget);
            const QString text = label ? label->text() : static_cast<const FlagLamp*>(item.widget)->text();
            faults.outside(item.name, QStringLiteral("its box"), drawn, box, text);
            faults.outside(item.name, QStringLiteral("the window"), drawn, client, text);
        }
    }

    // What a caption's ink must keep off: the boxes of the others (where a later layer does
    // not cover them), the bands' outlines, the panels painted over earlier layers, and the
    // wash-mode box. A box whose edge shows (a border, a colour of its own) must not be
    // touched either; one in the colour around it only must not be inked into, as it
    // covers what an earlier caption inked there.
    struct Box {
        QString name;
        QRegion area;
        qreal clearance;
        int coversBefore = -1;  // a panel: it covers the ink of layers before it only
    };
    const auto panels = view->findChildren<Panel*>(Qt::FindDirectChildrenOnly);
    auto uncovered = [&](const QRect& rect, int layer) {
        QRegion area(rect);
        for (const Panel* panel : panels)
            if (layers.indexOf(const_cast<Panel*>(panel)) > layer)
                area -= panel->geometry();
        return area;
    };
    std::vector<Box> boxes;
    for (const Item& item : items) {
        if (!item.shows && !item.opaque)
            continue;
        boxes.push_back({item.name, uncovered(item.box, item.layer), item.shows ? kClearance : 0});
        if (item.shows)
            faults.outside(item.name, QStringLiteral("the window"), item.box, client, QString(), QStringLiteral("its box"));
    }
    for (const Panel* panel : panels) {
        const int layer = int(layers.indexOf(const_cast<Panel*>(panel)));
        boxes.push_back({panel->objectName(), QRegion(panel->geometry()), kClearance, layer});
        int n = 0;
        for (const Panel::Band& band : panel->bands()) {
            const QRect r = band.geometry.translated(panel->pos());
            const QRegion outline = QRegion(r) - QRegion(r.adjusted(1, 1, -1, -1));
            boxes.push_back(
                {QStringLiteral("%1 band %2").arg(panel->objectName()).arg(++n), outline & uncovered(r, layer), kClearance});
        }
    }
    QWidget* washMode = view->washModeBox();
    boxes.push_back({washMode->objectName(), QRegion(washMode->geometry()), kClearance});
    // The status texts over the wash-mode box keep off the text it shows.
    const QRect field = view->washModeBox()->lineEdit()->geometry().translated(washMode->pos());
    boxes.push_back({QStringLiteral("the wash-mode box's text"), QRegion(field), kClearance});

    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& c = items[i];
        const auto mine = ink.find(i);
        if (mine == ink.end())
            continue;
        for (const Box& box : boxes) {
            if (box.name == c.name || (box.coversBefore >= 0 && c.layer >= box.coversBefore))
                continue;
            Faults& into = excepted(c.name, box.name) ? excused : faults;
            for (const QRect& r : box.area)
                into.apart(c.name, box.name, mine->second, QRectF(r), box.clearance);
        }
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            const auto theirs = ink.find(j);
            if (theirs != ink.end())
                faults.apart(c.name, items[j].name + QStringLiteral("'s ink"), mine->second, theirs->second, kClearance);
        }
    }

    for (const Exception& e : kExceptions)
        QVERIFY2(excused.has(QLatin1String(e.caption), QLatin1String(e.over)),
                 qPrintable(QStringLiteral("%1 no longer meets %2 (it %3): the exception is not needed")
                                .arg(QLatin1String(e.caption), QLatin1String(e.over), QLatin1String(e.why))));
    // Listed whole: a failure message would be cut short.
    if (!faults.isEmpty())
        qWarning().noquote() << faults.report();
    QVERIFY2(faults.isEmpty(), "captions cut or overlapping, listed above");
}

QTEST_MAIN(TestCaptionInk)
#include "test_caption_ink.moc"
