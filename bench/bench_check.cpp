// vantor-check on a day-long timed capture (packets back to back at 4800 baud, about 830,000)
// with 20 rules of every kind, beside vantor-log's plain run over the same capture in turns
// in one run, both on one core. Goal: at most twice vantor-log's CPU time.
#include "child_cpu.h"
#include "plot_capture.h"
#include "timed_capture.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr double kDaySeconds = 24 * 3600;

// Twenty rules as a firmware team would keep them: invariants, phases and responses.
const char* const kRules = R"(never heater and door open
never temperature > 90
never Drly and Frly
never Wrly and Drly
always wash mode <= HvyWash
never heating and wash mode = Off
never Hrly and not heater
never door open and (Wrly or Frly or Drly)
in every Drain the heater stays off
in Rinse: never heater
Wash 3 lasts at most 40 min
Wash 2 lasts at most 20 min
Drain lasts at least 10 s
Rinse 2 reaches at least 40 degrees
Wash 3 reaches temperature >= 50 and heater
in any phase: lasts at most 2 h
within 1 s of door open: Wrly off
within 2 s of door open: not heater
once the heater is on, the temperature rises by 1 degree within 2 min
within 5 min of wash mode = Drain: temperature falls by 1
)";

struct DayCapture {
    QTemporaryDir dir;
    QByteArray capture, rules;
};

bool writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// The day as vantor-log --raw records it from a port: one timed record per packet.
const DayCapture& day() {
    static const std::unique_ptr<DayCapture> d = [] {
        auto c = std::make_unique<DayCapture>();
        const std::string raw = programmeCapture(kDaySeconds);
        constexpr std::int64_t kStart = 1'798'000'000'000'000;
        std::string timed = vantor::core::timedCaptureHeader({kStart, 3600}, "bench", "simulated");
        timed.reserve(raw.size() * 2);
        const std::size_t packet = vantor::core::kPacketLength;
        for (std::size_t at = 0; at + packet <= raw.size(); at += packet)
            vantor::core::appendTimedRecord(timed, kStart + std::int64_t(double(at + packet) * vantor::kByteSeconds * 1e6),
                                            std::string_view(raw).substr(at, packet));
        c->capture = QFile::encodeName(c->dir.filePath(QStringLiteral("day.pcapng")));
        c->rules = QFile::encodeName(c->dir.filePath(QStringLiteral("rules.txt")));
        if (!writeFile(QFile::decodeName(c->capture), timed) || !writeFile(QFile::decodeName(c->rules), kRules))
            qFatal("cannot write the capture");
        return c;
    }();
    return *d;
}

void BM_CheckBesideLog(benchmark::State& state) {
    const DayCapture& d = day();
    const std::vector<const char*> log = {VANTOR_LOG_PROGRAM, "--quiet",   "--input", d.capture.constData(),
                                          "--output",         "/dev/null", nullptr};
    const std::vector<const char*> check = {VANTOR_CHECK_PROGRAM, d.rules.constData(), d.capture.constData(), nullptr};
    // Output and errors to /dev/null; vantor-check ends 1 when a rule broke, which is no failure.
    const int null = ::open("/dev/null", O_WRONLY);
    const auto times = bench::timeInTurns(
        state,
        {[&] { return bench::runCpuSeconds(log, null, null, 1); }, [&] { return bench::runCpuSeconds(check, null, null, 1); }},
        "a program failed");
    ::close(null);
    const double logBest = times[0].fastest, checkBest = times[1].fastest;
    state.counters["vantor_log_s"] = logBest;
    state.counters["vantor_check_s"] = checkBest;
    state.counters["ratio"] = checkBest / logBest;  // of the fastest runs: the goal, at most 2
}
BENCHMARK(BM_CheckBesideLog)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
