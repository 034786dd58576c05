// Throughput of the packet logger on a 100 MB capture: the decode-and-format core, and the
// whole --input path from a file to /dev/null. Wall-clock time, since records are formatted
// on several threads. Goal: 100 MB/s or more.
#include "packet_log.h"
#include "simulation.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kCaptureBytes = 100'000'000;

// Packets of a programme running at the default DEBUG rate, with a little line noise.
const std::string& Capture() {
    static const std::string capture = [] {
        std::string c;
        c.reserve(kCaptureBytes + 100);
        vantor::WashProgramme programme;
        std::mt19937 random(7);
        for (long long k = 0; c.size() < kCaptureBytes; ++k) {
            c += lumaret::EncodePacket(programme.step(vantor::Millis(k * 250))).toStdString();
            for (int i = int(random() % 4); i > 0; --i)
                c.push_back(char(random() & 0x7F));
        }
        c.resize(kCaptureBytes);
        return c;
    }();
    return capture;
}

void BM_DecodeAndFormat(benchmark::State& state) {
    const std::string& capture = Capture();
    const std::string_view view(capture);
    constexpr std::size_t kChunk = 1u << 20;
    std::string out;
    out.reserve(4u << 20);
    std::size_t packets = 0;
    for (auto _ : state) {
        vantor::PacketLog log;
        for (std::size_t at = 0; at < view.size(); at += kChunk) {
            log.Feed(view.substr(at, kChunk), "2024-01-01 00:00:00.000", out);
            benchmark::DoNotOptimize(out.data());
            out.clear();
        }
        log.Finish("2024-01-01 00:00:00.000", out);
        packets = log.packets();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture.size()));
    state.counters["packets"] = double(packets);
}
BENCHMARK(BM_DecodeAndFormat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InputFileToDevNull(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("capture.bin")));
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        vantor::WriteAll(fd, Capture());
        ::close(fd);
    }
    const int null = ::open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        const int in = ::open(path.constData(), O_RDONLY);
        QString error;
        if (!vantor::LogStream(in, null, -1, nullptr, error))
            state.SkipWithError(qPrintable(error));
        ::close(in);
    }
    ::close(null);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Capture().size()));
}
BENCHMARK(BM_InputFileToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
