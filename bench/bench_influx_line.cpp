// A record as a line of line protocol for the store, beside its baseline in the same run: the
// same record as the JSON Lines object the log writes. The ratio of the two is the figure.
#include "influx_writer.h"
#include "random_image.h"
#include "record_formatter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<vantor::core::RegisterImage> images() {
    std::mt19937 rng(7);
    std::vector<vantor::core::RegisterImage> all;
    for (int i = 0; i < 4096; ++i) {
        vantor::core::RegisterImage image = randomImage(rng);
        image.regBytes[6] = std::uint8_t(rng() % 7);  // mostly wash modes, sometimes none
        all.push_back(image);
    }
    return all;
}

void BM_JsonRecordBaseline(benchmark::State& state) {
    const auto all = images();
    vantor::RecordFormatter formatter(vantor::OutputFormat::JsonLines);
    vantor::RecordBuffer out;
    std::size_t i = 0;
    std::int64_t micros = 1'800'000'000'000'000;
    for (auto _ : state) {
        out.clear();
        formatter.setStampAt(micros, 3600);
        formatter.append(out, all[i++ % all.size()]);
        micros += 100'000;
        benchmark::DoNotOptimize(out.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JsonRecordBaseline);

void BM_InfluxLine(benchmark::State& state) {
    const auto all = images();
    std::size_t i = 0;
    std::int64_t millis = 1'800'000'000'000;
    for (auto _ : state) {
        const std::string line = vantor::InfluxWriter::lineOf("rig 7, bay=3", all[i++ % all.size()], millis);
        millis += 100;
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InfluxLine);

}  // namespace

BENCHMARK_MAIN();
