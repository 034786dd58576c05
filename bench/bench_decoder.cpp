// Throughput of the receive buffer and packet decoder, each beside a memchr scan of the same
// bytes for the fill character (the plain way to look for a sync pattern), and the cost per
// packet of a backlog. Goal: the decoder at least as fast as the memchr scan. Noise without
// fill characters beside memchr for 0xF0, and noise with 0xF0 and 0xD0, as a line carries,
// beside memchr for both.
#include "decoder.h"
#include "random_image.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

using namespace vantor::core;

namespace {

// Line noise that cannot join a fill run, so every pattern in the stream is one we put there.
char noiseByte(std::mt19937& rng) {
    for (;;) {
        const auto c = static_cast<unsigned char>(rng());
        if ((c | 0x20) != 0xF0)
            return static_cast<char>(c);
    }
}

struct Stream {
    std::string bytes;
    std::size_t packets = 0;
};

// Packets separated by 0..255 characters that gapByte draws, ending in the noise of
// noiseByte so the last packet decodes.
Stream streamWithGaps(std::size_t targetBytes, std::uint32_t seed, char (*gapByte)(std::mt19937&)) {
    std::mt19937 rng(seed);
    Stream s;
    s.bytes.reserve(targetBytes + 512);
    while (s.bytes.size() < targetBytes) {
        const int gap = static_cast<int>(rng() % 256);
        for (int i = 0; i < gap; ++i)
            s.bytes.push_back(gapByte(rng));
        const QByteArray packet = encodePacket(randomImage(rng));
        s.bytes.append(packet.constData(), static_cast<std::size_t>(packet.size()));
        ++s.packets;
    }
    for (int i = 0; i < 64; ++i)
        s.bytes.push_back(noiseByte(rng));
    return s;
}

// Packets separated by 0..255 characters of noise, ending in noise so the last packet decodes.
Stream mixedStream(std::size_t targetBytes, std::uint32_t seed) { return streamWithGaps(targetBytes, seed, noiseByte); }

// Packets separated by 0..255 fully random characters, 0xF0 and 0xD0 among them as on a
// line (one in 128 of the noise), so the search meets fill characters that start no pattern.
Stream noisyStream(std::size_t targetBytes, std::uint32_t seed) {
    return streamWithGaps(targetBytes, seed, [](std::mt19937& rng) { return static_cast<char>(rng()); });
}

// Fully random bytes, fill characters included: the search must not hold on to their runs.
std::string pureNoise(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Chunk sizes as a serial read might return them: ~100 bytes to 4 KB.
std::vector<std::size_t> chunkSizes(std::size_t total, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> size(100, 4096);
    std::vector<std::size_t> chunks;
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min(size(rng), total - done);
        chunks.push_back(n);
        done += n;
    }
    return chunks;
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// Feeds the stream chunk by chunk, draining after each chunk as the tick would if it kept up.
// Returns the decoded packet count; maxBuffered is the largest backlog seen.
std::size_t feed(PacketDecoder& decoder, const std::string& bytes, const std::vector<std::size_t>& chunks,
                 std::size_t& maxBuffered) {
    RegisterImage image;
    std::size_t decoded = 0;
    std::size_t at = 0;
    for (const std::size_t n : chunks) {
        decoder.append(std::string_view(bytes).substr(at, n));
        at += n;
        maxBuffered = std::max(maxBuffered, decoder.size());
        while (decoder.parsePacket(image))
            ++decoded;
    }
    benchmark::DoNotOptimize(image);
    return decoded;
}

// Every fill character of the stream found with memchr: 0xF0 only, or 0xF0 and 0xD0 (the
// decoder takes both), one pass for each.
void memchrScan(benchmark::State& state, const std::string& bytes, std::initializer_list<int> fills = {0xF0}) {
    for (auto _ : state) {
        std::size_t found = 0;
        for (const int fill : fills) {
            const char* at = bytes.data();
            const char* const end = at + bytes.size();
            while (const void* hit = std::memchr(at, fill, static_cast<std::size_t>(end - at))) {
                ++found;
                at = static_cast<const char*>(hit) + 1;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

const Stream& theMixedStream() {
    static const Stream stream = mixedStream(4u << 20, 1);
    return stream;
}
const std::string& thePureNoise() {
    static const std::string noise = pureNoise(4u << 20, 3);
    return noise;
}

const Stream& theNoisyStream() {
    static const Stream stream = noisyStream(4u << 20, 6);
    return stream;
}

void BM_MixedStreamMemchr(benchmark::State& state) { memchrScan(state, theMixedStream().bytes); }
BENCHMARK(BM_MixedStreamMemchr)->Unit(benchmark::kMillisecond);
void BM_NoisyStreamMemchrBoth(benchmark::State& state) { memchrScan(state, theNoisyStream().bytes, {0xF0, 0xD0}); }
BENCHMARK(BM_NoisyStreamMemchrBoth)->Unit(benchmark::kMillisecond);
void BM_PureNoiseMemchr(benchmark::State& state) { memchrScan(state, thePureNoise()); }
BENCHMARK(BM_PureNoiseMemchr)->Unit(benchmark::kMillisecond);

// A fresh decoder per iteration fed the stream in chunks cut from seed; fails the run when
// a packet is lost or invented.
void decodeStream(benchmark::State& state, const Stream& stream, std::uint32_t seed) {
    const auto chunks = chunkSizes(stream.bytes.size(), seed);
    std::size_t maxBuffered = 0;
    for (auto _ : state) {
        PacketDecoder decoder;
        const std::size_t decoded = feed(decoder, stream.bytes, chunks, maxBuffered);
        if (decoded != stream.packets) {
            state.SkipWithError("decoded packet count differs from packets sent");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stream.packets));
    state.counters["max_buffered"] = static_cast<double>(maxBuffered);
}

void BM_MixedStream(benchmark::State& state) { decodeStream(state, theMixedStream(), 2); }
BENCHMARK(BM_MixedStream)->Unit(benchmark::kMillisecond);

// The same with noise that carries fill characters, beside BM_NoisyStreamMemchrBoth.
void BM_NoisyStream(benchmark::State& state) { decodeStream(state, theNoisyStream(), 7); }
BENCHMARK(BM_NoisyStream)->Unit(benchmark::kMillisecond);

// One decoder kept across iterations: if the trim failed to drop noise, buffered bytes and
// resident memory would grow with the iteration count.
void BM_PureNoise(benchmark::State& state) {
    const std::string& noise = thePureNoise();
    const auto chunks = chunkSizes(noise.size(), 4);
    PacketDecoder decoder;
    std::size_t maxBuffered = 0;
    std::size_t decoded = 0;
    const long rssBefore = residentKiB();
    for (auto _ : state)
        decoded += feed(decoder, noise, chunks, maxBuffered);
    const long rssAfter = residentKiB();
    if (decoded != 0)
        state.SkipWithError("a packet was decoded from noise");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * noise.size()));
    state.counters["max_buffered"] = static_cast<double>(maxBuffered);
    state.counters["final_buffered"] = static_cast<double>(decoder.size());
    state.counters["rss_growth_KiB"] = static_cast<double>(rssAfter - rssBefore);
}
BENCHMARK(BM_PureNoise)->Unit(benchmark::kMillisecond);

// Decodes a backlog of N packets already in the buffer. Small backlogs are decoded as many
// copies per timed batch, so the pause/resume overhead does not swamp a few packets' cost.
void BM_Backlog(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::mt19937 rng(5);
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
        const QByteArray packet = encodePacket(randomImage(rng));
        bytes.append(packet.constData(), static_cast<std::size_t>(packet.size()));
    }
    bytes.push_back('\0');  // the last packet needs a character after its body
    PacketDecoder filled;
    filled.append(bytes);
    if (filled.size() != bytes.size()) {
        state.SkipWithError("the backlog did not fit in the buffer");
        return;
    }

    const std::size_t copies = std::max<std::size_t>(1, 10000 / n);
    std::vector<PacketDecoder> batch;
    RegisterImage image;
    for (auto _ : state) {
        state.PauseTiming();
        batch.assign(copies, filled);
        state.ResumeTiming();
        std::size_t decoded = 0;
        for (auto& decoder : batch)
            while (decoder.parsePacket(image))
                ++decoded;
        benchmark::DoNotOptimize(image);
        if (decoded != copies * n) {
            state.SkipWithError("backlog not fully decoded");
            break;
        }
    }
    const double packets = double(state.iterations()) * double(copies * n);
    state.SetItemsProcessed(static_cast<std::int64_t>(packets));
    state.counters["per_packet"] = benchmark::Counter(packets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Backlog)->RangeMultiplier(10)->Range(1, 10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
