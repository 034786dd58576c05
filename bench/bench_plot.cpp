// vantor-plot on a day of packets back to back at 4800 baud (about 830,000): loading, drawing
// the whole day, drawing a zoomed frame, and the program's whole headless run with its peak
// memory. Baselines beside them: reading the file, and decoding it with nothing kept.
// Goals: load and draw under 2 s on one core; memory at most three times the capture.
#include "plot_capture.h"
#include "plot_load.h"
#include "plot_render.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr double kDaySeconds = 24 * 3600;
const QSize kPicture(1600, 1000);

struct DayCapture {
    QTemporaryDir dir;
    QString path;
    QString tiny;  // one minute, for the program's memory without data
    std::size_t bytes = 0;
};

bool writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

const DayCapture& dayOfPackets() {
    static const std::unique_ptr<DayCapture> day = [] {
        auto d = std::make_unique<DayCapture>();
        d->path = d->dir.filePath(QStringLiteral("day.raw"));
        d->tiny = d->dir.filePath(QStringLiteral("minute.raw"));
        const std::string capture = programmeCapture(kDaySeconds);
        d->bytes = capture.size();
        if (!writeFile(d->path, capture) || !writeFile(d->tiny, programmeCapture(60)))
            qFatal("cannot write the captures");
        return d;
    }();
    return *day;
}

vantor::PlotData loadDay() {
    vantor::PlotData data;
    QString error;
    QStringList warnings;
    if (!vantor::loadCapture(dayOfPackets().path, data, error, warnings))
        qFatal("%s", qPrintable(error));
    return data;
}

void BM_ReadFileOnly(benchmark::State& state) {
    const auto& day = dayOfPackets();
    std::vector<char> buffer(1u << 20);
    for (auto _ : state) {
        QFile f(day.path);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read");
        while (f.read(buffer.data(), qint64(buffer.size())) > 0)
            benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * day.bytes));
}
BENCHMARK(BM_ReadFileOnly)->Unit(benchmark::kMillisecond);

void BM_DecodeOnly(benchmark::State& state) {
    const auto& day = dayOfPackets();
    std::size_t packets = 0;
    std::vector<char> buffer(1u << 20);
    for (auto _ : state) {
        QFile f(day.path);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read");
        vantor::RawStream stream([](double, const vantor::core::RegisterImage& image) { benchmark::DoNotOptimize(image); });
        for (qint64 n; (n = f.read(buffer.data(), qint64(buffer.size()))) > 0;)
            stream.feed(std::string_view(buffer.data(), std::size_t(n)));
        stream.finish();
        packets = stream.packets();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * day.bytes));
    state.counters["packets"] = double(packets);
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
    std::size_t held = 0, packets = 0;
    for (auto _ : state) {
        const vantor::PlotData data = loadDay();
        held = data.bytes();
        packets = data.samples();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * dayOfPackets().bytes));
    state.counters["packets"] = double(packets);
    state.counters["traces MB"] = double(held) / 1e6;
    state.counters["capture MB"] = double(dayOfPackets().bytes) / 1e6;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// range(0): 0 draws the whole day, n draws n minutes from midday.
void BM_Draw(benchmark::State& state) {
    static const vantor::PlotData data = loadDay();
    const auto lanes = vantor::buildLanes(data, {});
    vantor::TimeRange range = vantor::wholeRange(data);
    if (state.range(0) > 0)
        range = {kDaySeconds / 2, kDaySeconds / 2 + 60.0 * double(state.range(0))};
    QImage image(kPicture, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        vantor::drawPlot(painter, data, lanes, vantor::PlotLayout(lanes, QSizeF(kPicture)), range, {});
    }
}
BENCHMARK(BM_Draw)->Arg(0)->Arg(60)->Arg(1)->Unit(benchmark::kMillisecond);

// The program itself, as a firmware CI would run it: wall time and peak memory of the
// process. Beside it, the same for a one-minute capture: what Qt and the program cost alone.
// The peak is the child's own high-water mark, read while it runs: the rusage maximum would
// carry this benchmark's memory over through the exec.
long highWaterKb(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void runProgram(benchmark::State& state, const QString& input) {
    const QByteArray program = QByteArray(VANTOR_PLOT_PROGRAM);
    const QByteArray in = input.toLocal8Bit();
    const QByteArray out = (dayOfPackets().dir.filePath(QStringLiteral("out.png"))).toLocal8Bit();
    long peakKb = 0;
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--input"),
                        const_cast<char*>(in.constData()),      const_cast<char*>("--output"),
                        const_cast<char*>(out.constData()),     nullptr};
        pid_t pid;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
            qFatal("cannot start vantor-plot");
        int status = 0;
        for (;;) {
            peakKb = std::max(peakKb, highWaterKb(pid));
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            usleep(1000);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            qFatal("vantor-plot failed");
    }
    state.counters["peak RSS MB"] = double(peakKb) / 1e3 * 1.024;
    state.counters["capture MB"] = double(QFileInfo(input).size()) / 1e6;
}

void BM_ProgramOnDay(benchmark::State& state) { runProgram(state, dayOfPackets().path); }
BENCHMARK(BM_ProgramOnDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ProgramOnMinute(benchmark::State& state) { runProgram(state, dayOfPackets().tiny); }
BENCHMARK(BM_ProgramOnMinute)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
