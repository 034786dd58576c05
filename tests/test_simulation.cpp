// The virtual module's wash programme: phases, door, heater and temperature, counters, and
// packets that the monitor's decoder reads back as the same registers.
#include "appliance_status.h"
#include "decoder.h"
#include "line_clock.h"
#include "simulation.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstdint>
#include <limits>
#include <random>

#include <vector>

using vantor::core::RegisterImage;

namespace vantor::core {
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
}  // namespace vantor::core
using vantor::Millis;
using vantor::WashProgramme;

namespace {

constexpr Millis kSample{250};  // the default DEBUG interval

using vantor::core::doorOpen;
bool heating(const RegisterImage& r) { return vantor::core::heaterOn(r); }

// Every sample of the first cycle, and the first of the next.
std::vector<RegisterImage> firstCycle() {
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
        cycle_ = firstCycle();
        QVERIFY2(!cycle_.empty(), "the programme never completes a cycle");
    }

    void phasesInOrder() {
        std::vector<int> modes;
        for (std::size_t i = 0; i + 1 < cycle_.size(); ++i)
            if (modes.empty() || modes.back() != cycle_[i].regBytes[6])
                modes.push_back(cycle_[i].regBytes[6]);
        using namespace vantor;
        const std::vector<int> expected = {kOff,       kDrain, kRinse, kDrain, kWash, kDrain,
                                           kHeavyWash, kDrain, kRinse, kDrain, kOff};
        QCOMPARE(modes, expected);
        // A new cycle starts with the door opening on a machine that is off.
        QCOMPARE(cycle_.back().regBytes[6], std::uint8_t(kOff));
        QVERIFY(doorOpen(cycle_.back()));
    }

    // Open for loading, then closed for the whole programme.
    void doorOnlyOpenWhileOff() {
        QVERIFY(doorOpen(cycle_.front()));
        std::size_t opened = 0;
        bool closedOnce = false;
        for (std::size_t i = 0; i + 1 < cycle_.size(); ++i) {
            if (doorOpen(cycle_[i])) {
                QVERIFY2(!closedOnce, "the door opened during the programme");
                QCOMPARE(cycle_[i].regBytes[6], std::uint8_t(vantor::kOff));
                ++opened;
            } else {
                closedOnce = true;
            }
        }
        QVERIFY(opened > 0 && closedOnce);
        // The monitor reads the same bit.
        QCOMPARE(vantor::core::deriveStatus(cycle_.front()).door, QStringLiteral("Door is Open."));
        QCOMPARE(vantor::core::deriveStatus(cycle_[cycle_.size() / 2]).door, QStringLiteral("Door is Closed."));
    }

    // The water warms only while the heater is on, and reaches each set point.
    void temperatureRisesOnlyWhileHeating() {
        int heatedSamples = 0;
        int setPointsReached = 0;
        for (std::size_t i = 1; i < cycle_.size(); ++i) {
            const auto& before = cycle_[i - 1];
            const auto& now = cycle_[i];
            // The relay flag and the heater pin always agree.
            QCOMPARE(bool(now.regBytes[0] & vantor::flag::kHeater), heating(now));
            if (now.regBytes[4] > before.regBytes[4])
                QVERIFY2(heating(before) || heating(now), qPrintable(QStringLiteral("warmed unheated at sample %1").arg(i)));
            if (heating(now))
                ++heatedSamples;
            if (heating(before) && !heating(now) && before.regBytes[5] > 0) {
                QVERIFY(now.regBytes[4] + 1 >= before.regBytes[5]);
                ++setPointsReached;
            }
        }
        QVERIFY(heatedSamples > 0);
        QCOMPARE(setPointsReached, 3);  // wash, heavy wash, final rinse
        QVERIFY(vantor::core::deriveStatus(*std::find_if(cycle_.begin(), cycle_.end(), heating)).heating());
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
        vantor::core::PacketDecoder decoder;
        decoder.append(vantor::core::encodePacket(image));
        decoder.append(vantor::core::encodePacket(image));  // the next packet lets the first one decode
        RegisterImage decoded;
        QVERIFY(decoder.parsePacket(decoded));
        QCOMPARE(decoded, image);
    }

    // A jump over hundreds of cycles lands on exactly the registers that stepping there gives.
    void longJumpEqualsStepping_data() {
        QTest::addColumn<qint64>("target");
        QTest::newRow("12 cycles and a bit") << qint64(12 * 4739000LL + 1234567);
        QTest::newRow("400 cycles, mid-heating") << qint64(400 * 4739000LL + 12 * 60000);
        QTest::newRow("1000 cycles, drying") << qint64(1000 * 4739000LL + 70 * 60000);
    }
    void longJumpEqualsStepping() {
        QFETCH(qint64, target);
        WashProgramme stepped;
        for (Millis t{0}; t.count() < target; t += std::chrono::minutes(1))
            stepped.step(t);
        const RegisterImage expected = stepped.step(Millis(target));
        WashProgramme jumped;
        QCOMPARE(jumped.step(Millis(target)), expected);
        QCOMPARE(jumped.completedCycles(), stepped.completedCycles());
        QCOMPARE(jumped.temperature(), stepped.temperature());
        // And on from there, sample by sample.
        for (Millis t(target); t.count() < target + 3 * 3600 * 1000; t += std::chrono::seconds(47))
            QCOMPARE(jumped.step(t), stepped.step(t));
    }

    // Centuries of programme time at once: no hang, and the cycle count goes past 32 bits
    // while W5 shows it modulo 65536.
    void hugeJumpsCountInSixtyFourBits() {
        QElapsedTimer clock;
        clock.start();
        WashProgramme p;
        p.step(Millis(36'000'000'000'000LL));
        const RegisterImage far = p.step(Millis(100'000'000'000'000'000LL));
        const std::int64_t cycles = p.completedCycles();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(cycles > std::numeric_limits<std::int32_t>::max());
        QVERIFY(cycles > 100'000'000'000'000'000LL / 4'740'000 && cycles < 100'000'000'000'000'000LL / 4'738'000);
        QCOMPARE(far.regWords[5], int(cycles & 0xFFFF));
    }

    // Characters are due 1/480 s apart from the start of their burst, however late each
    // wake-up was: a long run keeps the rate exactly.
    void lineClockKeepsTheRate() {
        using Clock = vantor::LineClock::Clock;
        const Clock::time_point start{std::chrono::seconds(1000)};
        vantor::LineClock line(start);
        line.ready(start);
        std::mt19937 random(3);
        Clock::time_point now = start;
        std::uint64_t sent = 0;
        while (sent < 480 * 60) {
            // Woken up to 30 ms late, as a loaded machine does, then 8 characters go out.
            now = std::max(now, line.due()) + std::chrono::microseconds(random() % 30000);
            line.catchUp(now);
            line.markSent(8);
            sent += 8;
        }
        QCOMPARE(line.due(), start + std::chrono::seconds(60));
        QCOMPARE(vantor::LineClock::duration(480), std::chrono::nanoseconds(1'000'000'000));

        // An idle line starts its next burst when the characters are ready.
        const auto later = line.due() + std::chrono::milliseconds(250);
        line.ready(later);
        QCOMPARE(line.due(), later);
        line.markSent(48);
        line.ready(later);  // ready while the line is busy: the burst goes on
        QCOMPARE(line.due(), later + std::chrono::milliseconds(100));
        // Far behind (the process was stopped): start again from now, no rush.
        const auto resumed = line.due() + std::chrono::seconds(5);
        line.catchUp(resumed);
        QCOMPARE(line.due(), resumed);
    }

private:
    std::vector<RegisterImage> cycle_;
};

QTEST_GUILESS_MAIN(TestSimulation)
#include "test_simulation.moc"
