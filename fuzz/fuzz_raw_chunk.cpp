// Any message on a raw topic, as a forged or broken one may be: the decoder never reads past
// it, gives out no more bytes than it holds, and what it reads as version 1 builds again to the
// same payload when a logger could have sent it (reads in time order, none longer than a
// logger's longest).
#include "check.h"
#include "raw_chunk.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(size));
    vantor::RawChunk chunk;
    if (!vantor::decodeRawChunk(payload, &chunk))
        return 0;
    FUZZ_CHECK(!chunk.reads.isEmpty());
    FUZZ_CHECK(chunk.bytes().size() <= payload.size());
    for (const vantor::RawRead& read : chunk.reads)
        FUZZ_CHECK(!read.bytes.isEmpty());
    if (chunk.version == 1) {
        vantor::RawChunkBuilder builder;
        builder.begin(chunk.sequence, chunk.run, chunk.reads.first().utcMicros);
        bool inOrder = true;
        for (const vantor::RawRead& read : chunk.reads) {
            inOrder = inOrder && read.utcMicros >= chunk.reads.first().utcMicros &&
                      std::size_t(read.bytes.size()) <= vantor::kRawLongestRead;
            builder.add(std::string_view(read.bytes.constData(), std::size_t(read.bytes.size())), read.utcMicros);
        }
        // The first read's offset need not be 0 in a forged payload; the builder writes 0.
        if (inOrder && payload.mid(vantor::kRawV1HeaderBytes, 4) == QByteArray(4, '\0'))
            FUZZ_CHECK(builder.take() == payload);
    }
    return 0;
}
