// Every caption of Lumaret's window shows its text whole and apart from its neighbours: the
// ink of its glyphs (their outlines, placed where the view draws them) lies inside its own
// box and inside the window, and meets no other caption's ink or box, in every radix and for
// every text a caption can show.
#include "../bench/random_image.h"
#include "appliance_status.h"
#include "register_text.h"
#include "register_view/caption.h"
#include "register_view/caption_group.h"
#include "register_view/register_view.h"
#include "ui_driver.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QPainterPath>

#include <map>
#include <random>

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
    // The form lays the status texts over the wash-mode box's right edge; the view masks the
    // box there and draws its pixels beneath them from a picture (RegisterView::updateBoxOverlap).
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

// The ink of a caption's text as it stands: the union of its glyphs' outlines, each where
// the view draws it (line origin plus the glyph's place on the line).
class InkMeter {
public:
    QRectF ink(const Caption& caption) {
        QRectF ink;
        const QRawFont& font = caption.rawFont();
        for (const Caption::Glyph& g : caption.glyphs()) {
            const QRectF bounds = outline(caption, font, g.index);
            if (!bounds.isEmpty())
                ink |= bounds.translated(g.origin + g.offset);
        }
        return ink;
    }

private:
    QRectF outline(const Caption& caption, const QRawFont& font, quint32 glyph) {
        const auto key = std::make_pair(caption.font().key(), glyph);
        auto it = outlines_.find(key);
        if (it == outlines_.end())
            it = outlines_.emplace(key, font.pathForGlyph(glyph).boundingRect()).first;
        return it->second;
    }
    std::map<std::pair<QString, quint32>, QRectF> outlines_;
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

    // In paint order: a caption painted later covers what an earlier one inked there.
    std::vector<const Caption*> captions;
    for (const CaptionGroup* group : view->groups())
        for (const Caption* caption : group->captions())
            captions.push_back(caption);
    QVERIFY(captions.size() > 80);
    // The window is laid out for the fonts the package depends on: against others the
    // check would judge another layout.
    for (const Caption* caption : captions) {
        const QString wanted = caption->font().families().value(0);
        QVERIFY2(QFontInfo(caption->font()).family() == wanted,
                 qPrintable(caption->objectName() + QStringLiteral(": font ") + wanted + QStringLiteral(" missing")));
    }

    const QRectF client = QRectF(view->rect()) & QRectF(window.rect().translated(-view->pos()));
    InkMeter meter;
    Faults faults;
    Faults excused;                        // what the exceptions allow, each of which must still be needed
    std::map<const Caption*, QRectF> ink;  // over every text
    for (const RegisterImage& image : everyText()) {
        view->refreshRegisters(image, std::uint8_t(mode), true);
        view->updateStatusPanel(deriveStatus(image));
        for (const Caption* caption : captions) {
            const QRectF drawn = meter.ink(*caption);
            if (drawn.isNull())
                continue;
            ink[caption] |= drawn;
            // Its own box: inside the border where it has one, and where the view clips it.
            QRectF box = caption->viewRect();
            if (caption->hasBorder())
                box.adjust(1, 1, -1, -1);
            const QString name = caption->objectName(), text = caption->text();
            faults.outside(name, QStringLiteral("its box"), drawn, box, text);
            if (caption->isClipped())
                faults.outside(name, QStringLiteral("its clip"), drawn, caption->textClipInView(), text);
            if (caption->wordWrap())
                faults.outside(name, QStringLiteral("its text area"), drawn, caption->textAreaInView(), text);
            faults.outside(name, caption->group()->objectName(), drawn, caption->group()->geometry(), text);
            faults.outside(name, QStringLiteral("the window"), drawn, client, text);
        }
    }

    // What a caption's ink must keep off: the boxes of the others (where a later group does
    // not cover them), the bands' outlines, the groups painted over earlier ones, and the
    // wash-mode box. A box whose edge shows (a border, a colour of its own) must not be
    // touched either; one in the colour around it only must not be inked into, as it
    // covers what an earlier caption inked there.
    struct Box {
        QString name;
        QRegion area;
        qreal clearance;
        int coversBefore = -1;  // a group: it covers the ink of groups painted before it only
    };
    const std::vector<CaptionGroup*>& groups = view->groups();
    auto groupIndex = [&](const CaptionGroup* group) {
        return int(std::find(groups.begin(), groups.end(), group) - groups.begin());
    };
    auto uncovered = [&](const QRect& rect, const CaptionGroup* owner) {
        QRegion area(rect);
        for (int g = groupIndex(owner) + 1; g < int(groups.size()); ++g)
            if (groups[std::size_t(g)]->backColor().isValid())
                area -= groups[std::size_t(g)]->geometry();
        return area;
    };
    std::vector<Box> boxes;
    for (const Caption* c : captions) {
        const bool coloured = c->reportsLit() || (c->isOpaque() && c->backColor().isValid());
        if (!c->hasBorder() && !coloured && !c->isOpaque())
            continue;
        const bool shows = c->hasBorder() || coloured;
        boxes.push_back({c->objectName(), uncovered(c->viewRect(), c->group()), shows ? kClearance : 0});
        if (shows)
            faults.outside(c->objectName(), QStringLiteral("the window"), c->viewRect(), client, QString(),
                           QStringLiteral("its box"));
    }
    for (const CaptionGroup* group : groups) {
        if (group->backColor().isValid() && group != groups.front())
            boxes.push_back({group->objectName(), QRegion(group->geometry()), kClearance, groupIndex(group)});
        int n = 0;
        for (const CaptionGroup::Band& band : group->bands()) {
            const QRect r = band.geometry.translated(group->geometry().topLeft());
            const QRegion outline = QRegion(r) - QRegion(r.adjusted(1, 1, -1, -1));
            boxes.push_back(
                {QStringLiteral("%1 band %2").arg(group->objectName()).arg(++n), outline & uncovered(r, group), kClearance});
        }
    }
    QWidget* washMode = view->washModeBox();
    boxes.push_back({washMode->objectName(), QRegion(washMode->geometry()), kClearance});
    // The status texts over the wash-mode box keep off the text it shows.
    const QRect field = view->washModeBox()->lineEdit()->geometry().translated(washMode->pos());
    boxes.push_back({QStringLiteral("the wash-mode box's text"), QRegion(field), kClearance});

    for (std::size_t i = 0; i < captions.size(); ++i) {
        const Caption* c = captions[i];
        const auto mine = ink.find(c);
        if (mine == ink.end())
            continue;
        for (const Box& box : boxes) {
            if (box.name == c->objectName() || (box.coversBefore >= 0 && groupIndex(c->group()) >= box.coversBefore))
                continue;
            Faults& into = excepted(c->objectName(), box.name) ? excused : faults;
            for (const QRect& r : box.area)
                into.apart(c->objectName(), box.name, mine->second, QRectF(r), box.clearance);
        }
        for (std::size_t j = i + 1; j < captions.size(); ++j) {
            const auto theirs = ink.find(captions[j]);
            if (theirs != ink.end())
                faults.apart(c->objectName(), captions[j]->objectName() + QStringLiteral("'s ink"), mine->second,
                             theirs->second, kClearance);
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
