// The telnet client of an RFC 2217 port with any server bytes, cut into reads anyhow: it never
// crashes or grows without bound, gives out no more data bytes than came in, answers each
// option at most once and says each problem at most once a connection.
#include "check.h"
#include "chunks.h"
#include "telnet_serial.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Chunks chunks(data, size);
    vantor::TelnetSerial telnet;
    const QByteArray offers = telnet.begin();
    FUZZ_CHECK(offers.size() == 15);
    QByteArray out, reply;
    QStringList problems;
    std::size_t in = 0;
    for (std::string_view piece = chunks.next(); !piece.empty(); piece = chunks.next()) {
        in += piece.size();
        telnet.feed(piece, &out, &reply);
        problems += telnet.takeProblems();
        FUZZ_CHECK(std::size_t(out.size()) <= in);
    }
    // One refusal (3 bytes) per option and direction, the settings once: a bound whatever came.
    FUZZ_CHECK(reply.size() <= 2 * 256 * 3 + 256);
    FUZZ_CHECK(problems.size() <= 12);
    FUZZ_CHECK(problems.removeDuplicates() == 0);
    // Data without an IAC comes through as it is.
    if (chunks.stream().find('\xff') == std::string_view::npos)
        FUZZ_CHECK(out == QByteArray(chunks.stream().data(), qsizetype(chunks.stream().size())));
    return 0;
}
