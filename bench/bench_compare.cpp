// vantor-compare's speed: two day-long captures of the simulated programme (830,000 packets
// each) read and compared, beside reading them alone; a run against thirty day-long
// references, beside reading the thirty-one; and the phase alignment as the runs' phase
// count grows.
#include "plot_capture.h"
#include "plot_load.h"
#include "run_comparison.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr long long kDayPackets = 830'000;

struct DayCaptures {
    QTemporaryDir dir;
    QString paths[2];
    DayCaptures() {
        const std::string capture = programmeCapture(double(kDayPackets) * vantor::kPacketSeconds);
        for (int k = 0; k < 2; ++k) {
            paths[k] = dir.filePath(QStringLiteral("run%1.raw").arg(k));
            std::FILE* f = std::fopen(qPrintable(paths[k]), "wb");
            std::fwrite(capture.data(), 1, capture.size(), f);
            std::fclose(f);
        }
    }
};

DayCaptures& captures() {
    static DayCaptures c;
    return c;
}

vantor::PlotData load(const QString& path, benchmark::State& state) {
    vantor::PlotData data;
    QString error;
    QStringList warnings;
    if (!vantor::loadCapture(path, data, error, warnings))
        state.SkipWithError(qPrintable(error));
    return data;
}

// The baseline: what reading the two runs costs, which any comparison pays.
void readBoth(benchmark::State& state) {
    auto& c = captures();
    for (auto _ : state) {
        const auto a = load(c.paths[0], state), b = load(c.paths[1], state);
        benchmark::DoNotOptimize(a.samples() + b.samples());
    }
    state.counters["packets"] = double(2 * kDayPackets);
}

// What vantor-compare does: read both, cut them into phases, align and compare.
void readAndCompare(benchmark::State& state) {
    auto& c = captures();
    std::size_t phases = 0;
    for (auto _ : state) {
        const auto a = load(c.paths[0], state), b = load(c.paths[1], state);
        const auto result = vantor::compareRuns(vantor::phasesOf(a), vantor::phasesOf(b), vantor::Tolerances(),
                                                std::max(vantor::packetSpacing(a), vantor::packetSpacing(b)));
        phases = result.reference.size();
        benchmark::DoNotOptimize(result.findings.size());
    }
    state.counters["phases"] = double(phases);
}

// Phases alone, from runs already read: what the comparison adds to reading.
void compareOnly(benchmark::State& state) {
    auto& c = captures();
    const auto a = load(c.paths[0], state), b = load(c.paths[1], state);
    for (auto _ : state) {
        const auto result = vantor::compareRuns(vantor::phasesOf(a), vantor::phasesOf(b), vantor::Tolerances(),
                                                std::max(vantor::packetSpacing(a), vantor::packetSpacing(b)));
        benchmark::DoNotOptimize(result.findings.size());
    }
}

constexpr int kReferences = 30;

// The baseline for many references: reading the thirty-one runs one after the other, each
// let go before the next.
void readThirtyOne(benchmark::State& state) {
    auto& c = captures();
    for (auto _ : state) {
        std::size_t samples = 0;
        for (int k = 0; k <= kReferences; ++k)
            samples += load(c.paths[k == kReferences ? 1 : 0], state).samples();
        benchmark::DoNotOptimize(samples);
    }
    state.counters["packets"] = double((kReferences + 1) * kDayPackets);
}

// What vantor-compare does with thirty references: each read, cut into phases and let go,
// so that only its phases stay; then the new run, and the comparison against all of them.
void compareAgainstThirty(benchmark::State& state) {
    auto& c = captures();
    std::size_t kept = 0, largest = 0;
    for (auto _ : state) {
        std::vector<std::vector<vantor::Phase>> references;
        double spacing = 0;
        for (int k = 0; k < kReferences; ++k) {
            const auto data = load(c.paths[0], state);
            largest = std::max(largest, data.bytes());
            references.push_back(vantor::phasesOf(data));
            spacing = std::max(spacing, vantor::packetSpacing(data));
        }
        const auto run = load(c.paths[1], state);
        kept = 0;
        for (const auto& phases : references)
            for (const auto& p : phases)
                kept += sizeof(p) + p.curve.capacity() * sizeof(float) + p.switchOrder.capacity() * sizeof(vantor::Switching);
        const auto result = vantor::compareRuns(std::move(references), vantor::phasesOf(run), vantor::Tolerances(),
                                                std::max(spacing, vantor::packetSpacing(run)));
        benchmark::DoNotOptimize(result.findings.size());
    }
    // What the references' phases hold, against one run's traces.
    state.counters["phases MB"] = double(kept) / 1e6;
    state.counters["run MB"] = double(largest) / 1e6;
}

// N phases of a programme-like sequence against the same with a phase in every hundred
// dropped and another repeated: the alignment's work grows with the phases, not the packets.
void alignPhases(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<vantor::Phase> reference, run;
    std::mt19937 random(1);
    for (int k = 0; k < n; ++k) {
        vantor::Phase p;
        p.washMode = k % 5;
        p.subMode = int(random() % 4);
        reference.push_back(p);
        if (k % 100 != 50)
            run.push_back(p);
        if (k % 100 == 20)
            run.push_back(p);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(vantor::alignPhases(reference, run).size());
    state.SetComplexityN(n);
}

}  // namespace

BENCHMARK(readBoth)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(readAndCompare)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(compareOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(readThirtyOne)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);
BENCHMARK(compareAgainstThirty)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);
BENCHMARK(alignPhases)->RangeMultiplier(4)->Range(64, 65536)->Unit(benchmark::kMicrosecond)->Complexity();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
