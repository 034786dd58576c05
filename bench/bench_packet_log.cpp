// Throughput of the packet logger on a 100 MB capture of the wash programme with line noise:
// the decode-and-format core, the whole --input path in this process, and the vantor-log
// program itself on one core and on all cores, each beside `cat FILE > /dev/null` in the same
// run. Goal: 350 MB/s on one core for the program. And vantor-log's CPU time beside a lean C
// reference of byte-identical output (reference_log.c), both on one core, in turns in one
// run: goal at most 1.2 times the reference for CSV and for JSON Lines. And the state's events
// (--events) beside the same log without them: goal at most 1.1. And the log judged by 20
// rules (--rules) beside the same log without them, the ratio printed. And a day read as a timed
// capture beside the same day as raw bytes: goal at most 2 times the CPU per packet.
#include "child_cpu.h"
#include "packet_log.h"
#include "simulation.h"
#include "timed_capture.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::runCpuSeconds;

constexpr std::size_t kCaptureBytes = 100'000'000;

// Packets of a programme running at the default DEBUG rate, with a little line noise.
const std::string& Capture() {
    static const std::string capture = [] {
        std::string c;
        c.reserve(kCaptureBytes + 100);
        vantor::WashProgramme programme;
        std::mt19937 random(7);
        for (long long k = 0; c.size() < kCaptureBytes; ++k) {
            c += vantor::core::encodePacket(programme.step(vantor::Millis(k * 250))).toStdString();
            for (int i = int(random() % 4); i > 0; --i)
                c.push_back(char(random() & 0x7F));
        }
        c.resize(kCaptureBytes);
        return c;
    }();
    return capture;
}

// The capture as a file, written once.
const QByteArray& captureFile() {
    static QTemporaryDir dir;
    static const QByteArray path = [] {
        const QByteArray p = QFile::encodeName(dir.filePath(QStringLiteral("capture.bin")));
        const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        vantor::writeAll(fd, Capture());
        ::close(fd);
        return p;
    }();
    return path;
}

void BM_DecodeAndFormat(benchmark::State& state) {
    const auto format = static_cast<vantor::OutputFormat>(state.range(0));
    const std::string_view view(Capture());
    constexpr std::size_t kChunk = 64u << 10;  // as vantor-log reads
    vantor::RecordBuffer out;
    out.reserve(8u << 20);
    std::size_t packets = 0;
    const vantor::Stamp stamp = vantor::stampNow(false);
    for (auto _ : state) {
        vantor::PacketLog log(format, true);
        for (std::size_t at = 0; at < view.size(); at += kChunk) {
            log.feed(view.substr(at, kChunk), stamp, out);
            benchmark::DoNotOptimize(out.view().data());
            out.clear();
        }
        log.finish(stamp, out);
        packets = log.packets();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * view.size()));
    state.counters["packets"] = double(packets);
}
BENCHMARK(BM_DecodeAndFormat)->ArgName("jsonl")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InputFileToDevNull(benchmark::State& state) {
    const QByteArray& path = captureFile();
    const int null = ::open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        const int in = ::open(path.constData(), O_RDONLY);
        QString error;
        if (!vantor::logStream(in, null, -1, vantor::OutputFormat::Csv, nullptr, error))
            state.SkipWithError(qPrintable(error));
        ::close(in);
    }
    ::close(null);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Capture().size()));
}
BENCHMARK(BM_InputFileToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs argv with standard output on /dev/null, on one core (the one this process is on) or
// on every core this process may use; returns the wall time, or a negative one on failure.
double runSeconds(const std::vector<const char*>& argv, bool oneCore) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (oneCore)
        CPU_SET(sched_getcpu(), &cpus);
    else
        sched_getaffinity(0, sizeof cpus, &cpus);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        sched_setaffinity(0, sizeof cpus, &cpus);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void runProgram(benchmark::State& state, std::vector<const char*> argv) {
    const bool oneCore = state.range(0) == 1;
    argv.push_back(nullptr);
    for (auto _ : state) {
        const double seconds = runSeconds(argv, oneCore);
        if (seconds < 0) {
            state.SkipWithError("the program failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Capture().size()));
}

void BM_Cat(benchmark::State& state) { runProgram(state, {"/bin/cat", captureFile().constData()}); }
void BM_VantorLogInput(benchmark::State& state) {
    runProgram(state, {VANTOR_LOG_PROGRAM, "--input", captureFile().constData()});
}
BENCHMARK(BM_Cat)->ArgName("one_core")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VantorLogInput)->ArgName("one_core")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both programs' output for the capture, compared once: the ratio only means something for
// the same bytes.
bool sameOutput(const char* format) {
    QTemporaryDir dir;
    const QByteArray refPath = QFile::encodeName(dir.filePath(QStringLiteral("ref")));
    const QByteArray logPath = QFile::encodeName(dir.filePath(QStringLiteral("log")));
    const int ref = ::open(refPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ran = runCpuSeconds({REFERENCE_LOG_PROGRAM, format, captureFile().constData(), nullptr}, ref) >= 0 &&
                     runCpuSeconds(
                         {VANTOR_LOG_PROGRAM, "--quiet", "--format", format, "--input", captureFile().constData(), nullptr},
                         log) >= 0;
    ::close(ref);
    ::close(log);
    QFile a(QString::fromLocal8Bit(refPath)), b(QString::fromLocal8Bit(logPath));
    return ran && a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.size() > 0 && a.readAll() == b.readAll();
}

void BM_VantorLogBesideReference(benchmark::State& state) {
    const char* format = state.range(0) == 1 ? "jsonl" : "csv";
    if (!sameOutput(format)) {
        state.SkipWithError("vantor-log and the reference do not write the same bytes");
        return;
    }
    const int null = ::open("/dev/null", O_WRONLY);
    // Each program's fastest run: what other load on the machine adds only ever slows a run,
    // and it comes and goes between the turns.
    const auto times = bench::timeInTurns(state,
                                          {[&] {
        return runCpuSeconds({REFERENCE_LOG_PROGRAM, format, captureFile().constData(), nullptr}, null);
                                           },
                                           [&] {
        return runCpuSeconds({VANTOR_LOG_PROGRAM, "--quiet", "--format", format, "--input", captureFile().constData(), nullptr},
                             null);
                                          }},
               "a program failed");
    ::close(null);
    const double reference = times[0].fastest, program = times[1].fastest;
    const double referenceSum = times[0].sum, programSum = times[1].sum;
    state.counters["reference_MBps"] = double(Capture().size()) / reference / 1e6;
    state.counters["vantor_log_MBps"] = double(Capture().size()) / program / 1e6;
    state.counters["ratio"] = program / reference;                // of the fastest runs: the goal
    state.counters["ratio_of_sums"] = programSum / referenceSum;  // every run, load included
}
BENCHMARK(BM_VantorLogBesideReference)
    ->ArgName("jsonl")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The state's events (--events) beside the same log without them, in turns in one run, both
// on one core: goal at most 1.1 times the log without them.
void BM_VantorLogEventsBeside(benchmark::State& state) {
    const char* format = state.range(0) == 1 ? "jsonl" : "csv";
    QTemporaryDir dir;
    const QByteArray events = QFile::encodeName(dir.filePath(QStringLiteral("run.events.jsonl")));
    const int null = ::open("/dev/null", O_WRONLY);
    const std::vector<const char*> plain = {VANTOR_LOG_PROGRAM,        "--quiet", "--format", format, "--input",
                                            captureFile().constData(), nullptr};
    std::vector<const char*> withEvents = plain;
    withEvents.insert(withEvents.end() - 1, {"--events", events.constData()});
    const auto times = bench::timeInTurns(
        state, {[&] { return runCpuSeconds(plain, null); }, [&] { return runCpuSeconds(withEvents, null); }},
        "vantor-log failed");
    ::close(null);
    const double without = times[0].fastest, with = times[1].fastest;
    QFile written(QString::fromLocal8Bit(events));
    if (!written.open(QIODevice::ReadOnly) || written.size() == 0) {
        state.SkipWithError("no events were written");
        return;
    }
    state.counters["events"] = double(written.readAll().count('\n'));
    state.counters["without_MBps"] = double(Capture().size()) / without / 1e6;
    state.counters["with_events_MBps"] = double(Capture().size()) / with / 1e6;
    state.counters["ratio"] = with / without;  // of the fastest runs: the goal
}
BENCHMARK(BM_VantorLogEventsBeside)
    ->ArgName("jsonl")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Twenty rules of every kind, as a rig's rules file might hold them.
constexpr const char* kTwentyRules = R"(never heater and door open
never temperature > 75
never Drly and Frly
Wash 3 lasts at most 5 min
in every Drain the heater stays off
Rinse 2 reaches at least 60 degrees
within 1 s of door open: Wrly off
once the heater is on, the temperature rises by 1 degree within 2 min
never temperature > 90
never Wrly and Drly
never Frly and Drly and heater
Drain 1 lasts at most 10 min
Wash 3 lasts at least 10 s
in every Rinse the heater stays off
within 2 s of door open: heater off
never B5 > 200
never W3 = 65535
always temperature < 100
never Srly and door open
never Hrly and Drly
)";

// The capture logged judged by twenty rules (--rules) beside the same log without them, in
// turns in one run, both on one core; the violations' lines on standard error go to a file.
void BM_VantorLogRulesBeside(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray rules = QFile::encodeName(dir.filePath(QStringLiteral("twenty.rules")));
    {
        QFile file(QString::fromLocal8Bit(rules));
        if (!file.open(QIODevice::WriteOnly) || file.write(kTwentyRules) <= 0) {
            state.SkipWithError("cannot write the rules");
            return;
        }
    }
    const QByteArray told = QFile::encodeName(dir.filePath(QStringLiteral("stderr")));
    const int null = ::open("/dev/null", O_WRONLY);
    const int err = ::open(told.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<const char*> plain = {VANTOR_LOG_PROGRAM,        "--quiet", "--format", "csv", "--input",
                                            captureFile().constData(), nullptr};
    std::vector<const char*> judged = plain;
    judged.insert(judged.end() - 1, {"--rules", rules.constData()});
    const auto times = bench::timeInTurns(
        state, {[&] { return runCpuSeconds(plain, null); }, [&] { return runCpuSeconds(judged, null, err); }},
        "vantor-log failed");
    ::close(null);
    const double without = times[0].fastest, with = times[1].fastest;
    ::close(err);
    QFile lines(QString::fromLocal8Bit(told));
    if (!lines.open(QIODevice::ReadOnly) || !lines.readAll().contains("rule broken")) {
        state.SkipWithError("no violation was told: the rules were not judged");
        return;
    }
    state.counters["without_MBps"] = double(Capture().size()) / without / 1e6;
    state.counters["with_rules_MBps"] = double(Capture().size()) / with / 1e6;
    state.counters["ratio"] = with / without;  // of the fastest runs
}
BENCHMARK(BM_VantorLogRulesBeside)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// A day of the programme's packets back to back at line rate, as raw bytes and as the timed
// capture vantor-log --raw writes of it (a record per read; a read off a pseudo-terminal fed
// at 4800 baud takes 8 bytes), and an empty file: written once.
struct DayFiles {
    QTemporaryDir dir;
    QByteArray raw, timed, empty;
    std::uint64_t packets = 0;
};
const DayFiles& dayFiles() {
    static DayFiles files;
    static const bool made = [] {
        constexpr long long kDayPackets = 86'400LL * vantor::kLineBytesPerSecond / vantor::core::kPacketLength;
        constexpr std::size_t kRead = 8;
        std::string raw;
        raw.reserve(std::size_t(kDayPackets) * vantor::core::kPacketLength);
        vantor::WashProgramme programme;
        for (long long k = 0; k < kDayPackets; ++k) {
            const auto t = vantor::Millis(k * vantor::core::kPacketLength * 1000 / vantor::kLineBytesPerSecond);
            raw += vantor::core::encodePacket(programme.step(t)).toStdString();
        }
        // Midnight of a day in summer time, Central European: the offset is +02:00.
        const vantor::core::CaptureStart start{1'780'178'400'000'000LL, 7200};
        std::string timed = vantor::core::timedCaptureHeader(start, "bench", "COM1 (/dev/ttyUSB0)");
        timed.reserve(raw.size() * 5);
        for (std::size_t at = 0; at < raw.size(); at += kRead) {
            const std::size_t n = std::min(kRead, raw.size() - at);
            const std::int64_t arrived = start.utcMicros + std::int64_t((at + n) * 1'000'000 / vantor::kLineBytesPerSecond);
            vantor::core::appendTimedRecord(timed, arrived, std::string_view(raw).substr(at, n));
        }
        const auto write = [](const QString& name, const std::string& bytes) {
            const QByteArray p = QFile::encodeName(files.dir.filePath(name));
            const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            vantor::writeAll(fd, bytes);
            ::close(fd);
            return p;
        };
        files.raw = write(QStringLiteral("day.bin"), raw);
        files.timed = write(QStringLiteral("day.pcapng"), timed);
        files.empty = write(QStringLiteral("empty.bin"), {});
        files.packets = std::uint64_t(kDayPackets);
        return true;
    }();
    (void)made;
    return files;
}

// vantor-log --input over the day as a timed capture and as raw bytes, and over an empty
// file, in turns on one core; each one's fastest CPU time (user and system), the empty run's
// taken from both. Goal: the timed capture at most 2 times the raw bytes per packet (both
// hold the same packets).
void BM_TimedCaptureBesideRaw(benchmark::State& state) {
    const char* format = state.range(0) == 1 ? "jsonl" : "csv";
    const DayFiles& day = dayFiles();
    const int null = ::open("/dev/null", O_WRONLY);
    const auto run = [&](const QByteArray& input) {
        return runCpuSeconds({VANTOR_LOG_PROGRAM, "--quiet", "--format", format, "--input", input.constData(), nullptr}, null);
    };
    const auto times = bench::timeInTurns(
        state, {[&] { return run(day.empty); }, [&] { return run(day.raw); }, [&] { return run(day.timed); }},
        "vantor-log failed");
    ::close(null);
    const double empty = times[0].fastest, raw = times[1].fastest, timed = times[2].fastest;
    const double packets = double(day.packets);
    state.counters["packets"] = packets;
    state.counters["empty_ms"] = empty * 1e3;
    state.counters["raw_ns_per_packet"] = (raw - empty) / packets * 1e9;
    state.counters["timed_ns_per_packet"] = (timed - empty) / packets * 1e9;
    state.counters["ratio"] = (timed - empty) / (raw - empty);  // the goal: at most 2
}
BENCHMARK(BM_TimedCaptureBesideRaw)
    ->ArgName("jsonl")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
