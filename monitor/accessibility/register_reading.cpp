/*
 * Gathers a group's captions into registers by their object names and remembers the result per
 * group. The first call of of() for a group builds its readings, attaches the notes by position
 * and indexes the parts by caption; later calls return the stored list. The group owns the
 * readings as its QObject children, while the table holds plain pointers and drops them when the
 * group is destroyed. The captions must therefore exist, named and laid out, before the first
 * lookup, as nothing is gathered again afterwards.
 */
#include "accessibility/register_reading.h"

#include "register_text.h"
#include "register_view/caption.h"
#include "register_view/caption_group.h"

#include <QHash>

#include <algorithm>

namespace lumaret {

namespace {

// The first caption with the name wins; null if there is none.
Caption* named(const CaptionGroup* group, const QString& name) {
    for (Caption* caption : group->captions())
        if (caption->objectName() == name)
            return caption;
    return nullptr;
}

// Readings by group, and each caption's reading, for as long as the group lives.
struct Readings {
    std::vector<RegisterReading*> list;
    // Holds names, values and decimals, but no notes.
    QHash<const Caption*, RegisterReading*> byCaption;
};
QHash<const CaptionGroup*, Readings>& table() {
    static QHash<const CaptionGroup*, Readings> readings;
    return readings;
}

// The register a note sits under: the nearest byte value box above it that it overlaps
// sideways ("Both Used by Gosubs" lies under B12 and B13, and notes both).
void attachNotes(CaptionGroup* group, const std::vector<RegisterReading*>& readings) {
    for (Caption* note : group->captions()) {
        if (!note->objectName().startsWith(QLatin1String("annotationLabel_")))
            continue;
        const QRect n = note->geometry();
        // Lower than any box bottom from 0 up, so the first box that qualifies replaces it.
        int best = -1;
        std::vector<RegisterReading*> under;
        for (RegisterReading* reading : readings) {
            if (!reading->decimalCaption() || !reading->nameCaption()->objectName().startsWith(QLatin1String("nameCaption_B")))
                continue;
            // The row by its value box; sideways, value and decimal together.
            QRect v = reading->valueCaption()->geometry();
            // With a value box from x 10 to 50 and a decimal from 60 to 80, the register spans 10
            // to 80 sideways, while its top and bottom remain those of the value box.
            const QRect wide = v.united(reading->decimalCaption()->geometry());
            v.setLeft(wide.left());
            v.setRight(wide.right());
            // Skips a box that starts below the note's top, or that lies wholly to its left or
            // right. QRect edges are inclusive, so sharing a single column is an overlap.
            if (v.top() > n.top() || v.right() < n.left() || v.left() > n.right())
                continue;
            // A lower box is nearer to the note and discards those found so far. Bottoms of 40, 80
            // and 80 leave the two at 80, which is how one note comes to serve two registers.
            if (v.bottom() > best) {
                best = v.bottom();
                under.clear();
            }
            if (v.bottom() == best)
                under.push_back(reading);
        }
        for (RegisterReading* reading : under)
            reading->addNote(note);
    }
}

}  // namespace

RegisterReading::RegisterReading(CaptionGroup* group, Caption* name, Caption* value, Caption* decimal)
    : QObject(group), name_(name), value_(value), decimal_(decimal) {
    // Taken from the name's text at this moment; a later rename of the caption does not change it.
    setObjectName(QStringLiteral("register_") + name->text());
}

CaptionGroup* RegisterReading::group() const { return static_cast<CaptionGroup*>(parent()); }

const std::vector<RegisterReading*>& RegisterReading::of(CaptionGroup* group) {
    auto& all = table();
    // A group without registers has an entry with an empty list, so it is not searched again
    // either.
    if (const auto found = all.constFind(group); found != all.constEnd())
        return found->list;
    // The reference stays good because nothing below adds to the table before the return. The list
    // handed back also lies inside the table, so a caller should finish with it before asking
    // about another group.
    Readings& made = all[group];
    // Without this the entry would outlive its readings, and a new group at the same address would
    // be given dangling pointers.
    QObject::connect(group, &QObject::destroyed, [group] { table().remove(group); });

    struct Parts {
        QString name, value, decimal;
    };
    std::vector<Parts> wanted = {{QStringLiteral("nameCaption_PORT"), QStringLiteral("radixCaption_PORT"), {}},
                                 {QStringLiteral("nameCaption_DIRS"), QStringLiteral("radixCaption_DIRS"), {}},
                                 {QStringLiteral("nameCaption_PinsOut"), QStringLiteral("radixCaption_PinsOut"), {}},
                                 {QStringLiteral("nameCaption_PinsIn"), QStringLiteral("radixCaption_PinsIn"), {}}};
    // j runs from 1 to 7 and the names use j - 1, which gives W0 to W6.
    for (int j = 1; j <= 7; ++j)
        wanted.push_back({QStringLiteral("nameCaption_W%1").arg(j - 1), QStringLiteral("radixCaption_W%1").arg(j - 1),
                          QStringLiteral("decimalCaption_W%1").arg(j - 1)});
    for (int i = 0; i < 14; ++i)
        wanted.push_back({QStringLiteral("nameCaption_B%1").arg(i), QStringLiteral("radixCaption_B%1").arg(i),
                          QStringLiteral("decimalCaption_B%1").arg(i)});
    for (const Parts& p : wanted) {
        Caption* name = named(group, p.name);
        Caption* value = named(group, p.value);
        // A name and a value are both required, so code elsewhere may use them without a null
        // check; a missing decimal is allowed and stays null.
        if (!name || !value)
            continue;
        auto* reading = new RegisterReading(group, name, value, p.decimal.isEmpty() ? nullptr : named(group, p.decimal));
        made.list.push_back(reading);
    }
    attachNotes(group, made.list);
    for (RegisterReading* reading : made.list)
        for (Caption* part : reading->parts())
            made.byCaption.insert(part, reading);
    return made.list;
}

RegisterReading* RegisterReading::holding(const Caption* caption, bool make) {
    // Without make, a group that has no entry yet gives null and is left without one.
    if (make)
        of(caption->group());
    const auto& all = table();
    const auto found = all.constFind(caption->group());
    return found == all.constEnd() ? nullptr : found->byCaption.value(caption, nullptr);
}

std::vector<Caption*> RegisterReading::parts() const {
    std::vector<Caption*> parts{name_, value_};
    if (decimal_)
        parts.push_back(decimal_);
    return parts;
}

std::vector<RegisterReading*> RegisterReading::notedBy(const Caption* note) {
    std::vector<RegisterReading*> found;
    // Searches all readings of the group, as notes have no index of their own.
    for (RegisterReading* reading : of(note->group()))
        if (std::find(reading->notes_.begin(), reading->notes_.end(), note) != reading->notes_.end())
            found.push_back(reading);
    return found;
}

QString RegisterReading::spoken() const {
    return vantor::core::spokenRegister(name_->text(), value_->text(), decimal_ ? decimal_->text() : QString());
}

QRect RegisterReading::viewRect() const {
    // A null rectangle united with another gives the other, so the result does not stretch to the
    // view's origin.
    QRect around;
    for (const Caption* part : {name_, value_, decimal_})
        if (part)
            around |= part->viewRect();
    return around;
}

}  // namespace lumaret
