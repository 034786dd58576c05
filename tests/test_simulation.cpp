// The virtual module's wash programme: phases, door, heater and temperature, counters, and
// packets that the monitor's decoder reads back as the same registers.
#include "decoder.h"
#include "simulation.h"
#include "status_panel.h"

#include <QTest>

#include <vector>

using lumaret::RegisterImage;

namespace lumaret {
// For failure messages.
char* toString(const RegisterImage& r) {
    QByteArray text = "ports";
    for (const auto b : r.portBytes)
        text += ' ' + QByteArray::number(b);
    text += " bytes";
    for (const auto b : r.regBytes)
        text += ' ' + QByteArray::number(b);
    return qstrdup(text.constData());
}
}  // namespace lumaret
using vantor::Millis;
using vantor::WashProgramme;

namespace {

constexpr Millis kSample{250};  // the default DEBUG interval

using lumaret::DoorOpen;
bool Heating(const RegisterImage& r) { return lumaret::HeaterOn(r); }

// Every sample of the first cycle, and the first of the next.
std::vector<RegisterImage> FirstCycle() {
    WashProgramme p;
    std::vector<RegisterImage> samples;
    for (Millis t{0}; t < std::chrono::hours(4); t += kSample) {
        samples.push_back(p.step(t));
        if (p.completedCycles() == 1)
            return samples;
    }
    return {};
}

}  // namespace

class TestSimulation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        cycle_ = FirstCycle();
        QVERIFY2(!cycle_.empty(), "the programme never completes a cycle");
    }

    void phasesInOrder() {
        std::vector<int> modes;
        for (std::size_t i = 0; i + 1 < cycle_.size(); ++i)
            if (modes.empty() || modes.back() != cycle_[i].regBytes[6])
                modes.push_back(cycle_[i].regBytes[6]);
        using namespace vantor;
        const std::vector<int> expected = {kOff, kDrain, kRinse, kDrain, kWash, kDrain, kHeavyWash,
                                           kDrain, kRinse, kDrain, kOff};
        QCOMPARE(modes, expected);
        // A new cycle starts with the door opening on a machine that is off.
        QCOMPARE(cycle_.back().regBytes[6], std::uint8_t(kOff));
        QVERIFY(DoorOpen(cycle_.back()));
    }

    // Open for loading, then closed for the whole programme.
    void doorOnlyOpenWhileOff() {
        QVERIFY(DoorOpen(cycle_.front()));
        std::size_t opened = 0;
        bool closedOnce = false;
        for (std::size_t i = 0; i + 1 < cycle_.size(); ++i) {
            if (DoorOpen(cycle_[i])) {
                QVERIFY2(!closedOnce, "the door opened during the programme");
                QCOMPARE(cycle_[i].regBytes[6], std::uint8_t(vantor::kOff));
                ++opened;
            } else {
                closedOnce = true;
            }
        }
        QVERIFY(opened > 0 && closedOnce);
        // The monitor reads the same bit.
        QCOMPARE(lumaret::DeriveStatus(cycle_.front()).door, QStringLiteral("Door is Open."));
        QCOMPARE(lumaret::DeriveStatus(cycle_[cycle_.size() / 2]).door, QStringLiteral("Door is Closed."));
    }

    // The water warms only while the heater is on, and reaches each set point.
    void temperatureRisesOnlyWhileHeating() {
        int heatedSamples = 0;
        int setPointsReached = 0;
        for (std::size_t i = 1; i < cycle_.size(); ++i) {
            const auto& before = cycle_[i - 1];
            const auto& now = cycle_[i];
            // The relay flag and the heater pin always agree.
            QCOMPARE(bool(now.regBytes[0] & vantor::flag::kHeater), Heating(now));
            if (now.regBytes[4] > before.regBytes[4])
                QVERIFY2(Heating(before) || Heating(now), qPrintable(QStringLiteral("warmed unheated at sample %1").arg(i)));
            if (Heating(now))
                ++heatedSamples;
            if (Heating(before) && !Heating(now) && before.regBytes[5] > 0) {
                QVERIFY(now.regBytes[4] + 1 >= before.regBytes[5]);
                ++setPointsReached;
            }
        }
        QVERIFY(heatedSamples > 0);
        QCOMPARE(setPointsReached, 3);  // wash, heavy wash, final rinse
        QVERIFY(lumaret::DeriveStatus(*std::find_if(cycle_.begin(), cycle_.end(), Heating)).heating());
    }

    void minutesAndLoopsCount() {
        int lastMinute = 0;
        for (std::size_t i = 0; i + 1 < cycle_.size(); ++i) {
            const auto& r = cycle_[i];
            const Millis t = kSample * static_cast<int>(i);
            QCOMPARE(int(r.regBytes[8]), int(t.count() / 60000));
            QCOMPARE(int(r.regBytes[9]), int(t.count() % 60000 * WashProgramme::kLoopsPerSecond / 1000));
            QVERIFY(r.regBytes[8] >= lastMinute);
            lastMinute = r.regBytes[8];
        }
        QVERIFY2(lastMinute > 30, "a wash programme takes more than half an hour");
        // The next cycle counts from zero again.
        QCOMPARE(int(cycle_.back().regBytes[8]), 0);
    }

    void sameTimesGiveSameRegisters() {
        WashProgramme a, b;
        for (Millis t{0}; t < std::chrono::minutes(30); t += Millis(7919))
            QCOMPARE(a.step(t), b.step(t));
        // Going back in time replays from the start.
        const RegisterImage late = a.step(std::chrono::minutes(40));
        QCOMPARE(a.step(std::chrono::minutes(3)), WashProgramme().step(std::chrono::minutes(3)));
        QCOMPARE(a.step(std::chrono::minutes(40)), late);
    }

    void packetsDecodeToTheModel_data() {
        QTest::addColumn<int>("seconds");
        QTest::newRow("loading") << 5;
        QTest::newRow("drain") << 40;
        QTest::newRow("heating") << 12 * 60;
        QTest::newRow("heavy wash") << 40 * 60;
        QTest::newRow("drying") << 70 * 60;
    }
    void packetsDecodeToTheModel() {
        QFETCH(int, seconds);
        WashProgramme p;
        const RegisterImage image = p.step(std::chrono::seconds(seconds));
        lumaret::PacketDecoder decoder;
        decoder.Append(lumaret::EncodePacket(image));
        decoder.Append(lumaret::EncodePacket(image));  // the next packet lets the first one decode
        RegisterImage decoded;
        QVERIFY(decoder.ParsePacket(decoded));
        QCOMPARE(decoded, image);
    }

private:
    std::vector<RegisterImage> cycle_;
};

QTEST_GUILESS_MAIN(TestSimulation)
#include "test_simulation.moc"
