// One register as a screen reader reads it: its name caption, its radix caption and its
// decimal caption where it has one, read together as one group ("W0, binary
// 0000000000001100, decimal 12"); the captions below it that say what it holds are its notes
// (related to it, not part of it: one note may serve two registers). It paints nothing; the captions stay
// where they are and what they are. Made by the accessibility layer, as a child of the
// captions' group.
#pragma once

#include <QObject>
#include <QRect>

#include <vector>

namespace lumaret {

class Caption;
class CaptionGroup;

class RegisterReading : public QObject {
    Q_OBJECT
public:
    RegisterReading(CaptionGroup* group, Caption* name, Caption* value, Caption* decimal);

    // The readings of a group, made on the first call from its captions' names; a group
    // without register captions has none.
    static const std::vector<RegisterReading*>& of(CaptionGroup* group);
    // The reading a caption is part of, or null; without make, only among readings made before.
    static RegisterReading* holding(const Caption* caption, bool make = true);

    CaptionGroup* group() const;
    Caption* nameCaption() const { return name_; }
    Caption* valueCaption() const { return value_; }
    Caption* decimalCaption() const { return decimal_; }
    // What the register holds, in the words below it ("WaterTemp"): none for most.
    const std::vector<Caption*>& notes() const { return notes_; }
    void addNote(Caption* note) { notes_.push_back(note); }
    // Name, value and decimal: the reading's parts in reading order.
    std::vector<Caption*> parts() const;
    // The readings a note belongs to.
    static std::vector<RegisterReading*> notedBy(const Caption* note);

    QString spoken() const;
    // Around its parts, in the view.
    QRect viewRect() const;

private:
    Caption* name_;
    Caption* value_;
    Caption* decimal_;
    std::vector<Caption*> notes_;
};

}  // namespace lumaret
