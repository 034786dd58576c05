/*
 * Stores samples as traces over time, together with the state changes and port gaps between them.
 * add is the way in: it fixes the sample's time, then feeds the traces, the flags, the state
 * events and last the sampleAdded callback. Lookups are binary searches, so they rely on add never
 * letting time decrease. Gaps are held separately as a sorted list without overlaps, and adding
 * one leaves the traces as they are.
 */
#include "plot_data.h"

#include <algorithm>

namespace vantor {

QString registerName(int r) {
    static const char* const ports[] = {"DIRS", "PINS-out", "PINS-in"};
    if (r < 0 || r >= reg::kCount)
        return {};
    if (r < reg::kB0)
        return QString::fromLatin1(ports[r]);
    // The index runs through the three groups in turn: 7 is B4 (7 - 3), and 17 is W0.
    if (r < reg::kW0)
        return QStringLiteral("B%1").arg(r - reg::kB0);
    return QStringLiteral("W%1").arg(r - reg::kW0);
}

int registerByName(const QString& name) {
    for (int r = 0; r < reg::kCount; ++r)
        if (name.compare(registerName(r), Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

void Trace::add(double time, std::int32_t value) {
    // Values 40, 40, 41 at times 0, 1, 2 are kept as 40 at 0 and 41 at 2, unless everySample is
    // set.
    if (!everySample && !v.empty() && v.back() == value)
        return;
    t.push_back(time);
    v.push_back(value);
}

std::optional<std::int32_t> Trace::valueAt(double time) const {
    // Finds the first point later than time; the one before it is in force. With points at 0 and
    // 2, time 1.9 gives the first and 2 the second. Of several points at one time, the last
    // counts.
    const auto after = std::upper_bound(t.begin(), t.end(), time);
    if (after == t.begin())
        return std::nullopt;
    return v[static_cast<std::size_t>(after - t.begin()) - 1];
}

Supplied Supplied::all() {
    Supplied s;
    s.registers.set();
    s.heating = s.door = true;
    return s;
}

Sample sampleOf(double time, const vantor::core::RegisterImage& image) {
    const vantor::core::ApplianceStatus status = vantor::core::deriveStatus(image);
    Sample s;
    s.time = time;
    s.image = image;
    s.flags = status.flags;
    s.heating = status.heating();
    // Compares the whole status text, so a change to its wording in deriveStatus would make every
    // door read as closed.
    s.doorOpen = status.door == QLatin1String("Door is Open.");
    return s;
}

PlotData::PlotData() : registers_(reg::kCount), flags_(16) { temperature_.everySample = true; }

void PlotData::add(const Sample& s, const Supplied& supplied) {
    if (samples_ == 0)
        start_ = s.time;
    // Times that run backwards (a clock set back, rows out of order) would break the
    // search by time; they are held at the latest time seen.
    const double time = samples_ == 0 ? s.time : std::max(s.time, end_);
    // Times 5, 3, 6 are thus kept as 5, 5, 6.
    end_ = time;
    ++samples_;

    const auto& image = s.image;
    for (int r = 0; r < reg::kCount; ++r) {
        if (!supplied.registers[r])
            continue;
        const std::int32_t value = r < reg::kB0   ? image.portBytes[r]
                                   : r < reg::kW0 ? image.regBytes[r - reg::kB0]
                                                  : image.regWords[r - reg::kW0];
        registers_[r].add(time, value);
    }
    // B4 is held twice: as change points among the registers, and here with every sample for the
    // line.
    if (supplied.registers[reg::kB0 + 4])
        temperature_.add(time, image.regBytes[4]);
    if (supplied.heating)
        heating_.add(time, s.heating ? 1 : 0);
    if (supplied.door)
        door_.add(time, s.doorOpen ? 1 : 0);
    // The flags change seldom: sixteen traces are only looked at when one of them may move.
    if (supplied.registers[reg::kW0] && (!haveFlags_ || s.flags != lastFlags_)) {
        // Each trace drops a value it already holds, so one changed flag adds one point.
        // haveFlags_ lets the first sample through even when its flags equal the initial 0, which
        // gives all sixteen traces a starting value.
        for (int k = 0; k < 16; ++k)
            flags_[k].add(time, (s.flags >> k) & 1);
        lastFlags_ = s.flags;
        haveFlags_ = true;
    }
    noteStateEvents(time, s, supplied);
    if (sampleAdded) {
        // The listener gets a copy with the held time, so its times agree with the traces.
        Sample kept = s;
        kept.time = time;
        sampleAdded(kept, supplied);
    }
}

void PlotData::noteStateEvents(double time, const Sample& s, const Supplied& supplied) {
    // A CSV without the pins still has the heater and the door as columns.
    vantor::core::RegisterImage state = s.image;
    const auto setBit = [](std::uint8_t& byte, int bit, bool on) {
        byte = std::uint8_t(on ? byte | (1u << bit) : byte & ~(1u << bit));
    };
    if (supplied.heating)
        setBit(state.portBytes[reg::kPinsOut], vantor::core::kHeaterBit, s.heating);
    if (supplied.door)
        setBit(state.portBytes[reg::kPinsIn], vantor::core::kDoorBit, s.doorOpen);
    // add has already counted this sample, so samples_ is 1 for the first one. That one has
    // nothing to be compared with: it only sets the state that later samples are measured against.
    const std::uint64_t word = vantor::core::stateWord(state);
    if (samples_ > 1 && word == lastStateWord_)
        return;
    if (samples_ > 1) {
        vantor::core::deriveStateChanges(lastState_, state, changes_);
        for (const vantor::core::StateEvent& event : changes_)
            events_.push_back({time, event});
    }
    lastState_ = state;
    lastStateWord_ = word;
}

std::size_t PlotData::bytes() const {
    std::size_t total = temperature_.bytes() + heating_.bytes() + door_.bytes();
    for (const auto& t : registers_)
        total += t.bytes();
    for (const auto& t : flags_)
        total += t.bytes();
    return total + events_.capacity() * sizeof(TimedStateEvent);
}

void PlotData::addGap(double from, double to) {
    // Written as a negation so that a NaN bound is refused too.
    if (!(to > from))
        return;
    PortGap gap{from, to};
    // Stored gaps never overlap, so on the left only the direct neighbour can reach the new one.
    auto at = std::lower_bound(gaps_.begin(), gaps_.end(), gap,
                               [](const PortGap& a, const PortGap& b) { return a.from < b.from; });
    // Joined with the one before and those after that it reaches.
    if (at != gaps_.begin() && std::prev(at)->to >= gap.from) {
        --at;
        gap.from = at->from;
        gap.to = std::max(gap.to, at->to);
    }
    auto last = at;
    // Each gap taken in may move the end further and so reach the next. With 0-2, 5-6 and 8-9
    // stored, adding 1-5 first takes in 0-2, then 5-6 because touching ends join, and leaves 0-6
    // and 8-9.
    while (last != gaps_.end() && last->from <= gap.to) {
        gap.to = std::max(gap.to, last->to);
        ++last;
    }
    at = gaps_.erase(at, last);
    gaps_.insert(at, gap);
}

const PortGap* PlotData::gapAt(double t) const {
    const auto after = std::upper_bound(gaps_.begin(), gaps_.end(), t, [](double x, const PortGap& g) { return x < g.from; });
    if (after == gaps_.begin())
        return nullptr;
    const PortGap& g = *std::prev(after);
    // The end is exclusive: at g.to the port is back, and t is in no gap.
    return t < g.to ? &g : nullptr;
}

}  // namespace vantor
