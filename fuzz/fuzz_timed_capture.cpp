// The timed capture reader on any bytes, in reads of any size: it never reads outside what
// it was given, gives the same records however the input was cut, and a whole input fed at
// once says the same error; a capture rebuilt from the records it read reads back the same.
#include "check.h"
#include "chunks.h"
#include "timed_capture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Read {
    std::vector<std::pair<std::int64_t, std::string>> records;
    std::string error;
    std::size_t pending = 0;
};

// Each piece is copied into one buffer, as a program reads into one, and the buffer is
// scribbled over once its records are taken: a reader that kept pointing into it would read
// the scribbles. allAtOnce takes the records with takeAll, else one next() at a time.
template <typename NextPiece>
Read readAll(NextPiece next, bool allAtOnce) {
    vantor::core::TimedCaptureReader reader;
    Read out;
    std::string buffer;
    for (std::string_view piece = next(); !piece.empty(); piece = next()) {
        buffer.assign(piece);
        reader.feed(buffer);
        if (allAtOnce) {
            reader.takeAll([&](const vantor::core::TimedCaptureReader::Record& r) {
                out.records.emplace_back(r.utcMicros, std::string(r.bytes));
            });
        } else {
            vantor::core::TimedCaptureReader::Record r;
            while (reader.next(r))
                out.records.emplace_back(r.utcMicros, std::string(r.bytes));
        }
        buffer.assign(buffer.size(), '\xAA');
    }
    out.error = reader.error();
    out.pending = reader.error().empty() ? reader.pendingBytes() : 0;
    FUZZ_CHECK(reader.records() == out.records.size());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Chunks chunks(data, size);
    const std::string_view stream = chunks.stream();
    const Read cut = readAll([&] { return chunks.next(); }, true);
    bool given = false;
    const Read whole = readAll(
        [&] {
        const std::string_view all = given ? std::string_view() : stream;
        given = true;
        return all;
        },
        false);
    FUZZ_CHECK(cut.records == whole.records);
    FUZZ_CHECK(cut.error == whole.error);
    FUZZ_CHECK(cut.pending == whole.pending);

    if (whole.error.empty()) {
        std::string again = vantor::core::timedCaptureHeader({0, 0}, "fuzz", "");
        for (const auto& [t, bytes] : whole.records)
            vantor::core::appendTimedRecord(again, t, bytes);
        bool once = false;
        const Read back = readAll(
            [&] {
            const std::string_view all = once ? std::string_view() : std::string_view(again);
            once = true;
            return all;
            },
            size % 2 == 0);
        FUZZ_CHECK(back.error.empty() && back.pending == 0 && back.records.size() == whole.records.size());
        for (std::size_t i = 0; i < back.records.size(); ++i)
            FUZZ_CHECK(back.records[i].second == whole.records[i].second &&
                       back.records[i].first == std::max<std::int64_t>(0, whole.records[i].first));
    }
    return 0;
}
