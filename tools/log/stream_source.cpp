#include "stream_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vantor {

namespace {

// Small enough that a chunk, the decoder's copy of it and its records stay in the cache.
constexpr std::size_t kReadChunk = 64u << 10;
constexpr std::size_t kPipeSize = 1u << 20;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

StreamSource::StreamSource(int inFd, int copyFd, const volatile std::sig_atomic_t* stop)
    : inFd_(inFd), copyFd_(copyFd), stop_(stop) {
    // A bigger pipe lets a fast writer get ahead; refused on anything else.
    ::fcntl(inFd_, F_SETPIPE_SZ, static_cast<int>(kPipeSize));
    buffer_ = std::make_unique<char[]>(kReadChunk);
}

StreamSource::Outcome StreamSource::run(PacketPipeline& pipeline) {
    while (!atEnd_ && !stopping()) {
        const std::ptrdiff_t filled = readChunk();
        if (filled < 0)
            return Outcome::ReadFailed;
        if (filled == 0)
            continue;
        const std::string_view chunk(buffer_.get(), std::size_t(filled));
        if (copyFd_ >= 0 && !writeAll(copyFd_, chunk)) {
            error_ = QStringLiteral("cannot write the raw copy: %1").arg(errnoText());
            return Outcome::ReadFailed;
        }
        if (!decode(pipeline, chunk, false)) {
            finish(pipeline, nullptr);
            return Outcome::Damaged;
        }
        if (!pipeline.deliver())
            return Outcome::SinkStopped;
    }
    bool delivered = false;
    const bool whole = finish(pipeline, &delivered);
    if (!delivered)
        return Outcome::SinkStopped;
    return whole ? Outcome::Done : Outcome::Damaged;
}

std::ptrdiff_t StreamSource::readChunk() {
    // Waits for the first bytes, then takes whatever else is there already, up to a chunk.
    std::size_t filled = 0;
    while (filled < kReadChunk) {
        if (filled > 0) {
            pollfd p{inFd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                break;
        }
        const ssize_t n = ::read(inFd_, buffer_.get() + filled, kReadChunk - filled);
        if (n < 0 && errno == EINTR) {
            if (stopping())
                break;
            continue;
        }
        if (n < 0) {
            error_ = QStringLiteral("cannot read the capture: %1").arg(errnoText());
            return -1;
        }
        if (n == 0) {
            atEnd_ = true;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    return std::ptrdiff_t(filled);
}

// Decodes what has come; false on a damaged timed capture.
bool StreamSource::decode(PacketPipeline& pipeline, std::string_view bytes, bool atEnd) {
    if (kind_ == vantor::core::CaptureKind::Undecided) {
        head_.append(bytes);
        kind_ = vantor::core::sniffCapture(head_, atEnd);
        if (kind_ == vantor::core::CaptureKind::Undecided)
            return true;
        bytes = head_;
    }
    if (kind_ == vantor::core::CaptureKind::Plain) {
        summary_.bytes += bytes.size();
        pipeline.feedPlain(bytes);
        return true;
    }
    return decodeTimed(pipeline, bytes);
}

bool StreamSource::decodeTimed(PacketPipeline& pipeline, std::string_view bytes) {
    summary_.timed = true;
    timed_.feed(bytes);
    vantor::core::TimedCaptureReader::Record record;
    while (timed_.next(record)) {
        if (timed_.records() == 1) {
            const auto start = timed_.start();
            const int offset = start ? start->utcOffsetSeconds : vantor::core::utcOffsetAt(record.utcMicros);
            pipeline.setTimed(vantor::core::CaptureStart{start ? start->utcMicros : record.utcMicros, offset});
        }
        summary_.bytes += record.bytes.size();
        pipeline.feedTimed(record.bytes, record.utcMicros);
    }
    if (!timed_.error().empty()) {
        error_ = QStringLiteral("the timed capture is damaged after %1 records: %2")
                     .arg(timed_.records())
                     .arg(QString::fromStdString(timed_.error()));
        return false;
    }
    return true;
}

// The last packet, and what the summary says of the end; false when the capture is damaged.
// delivered: whether the sinks took it all.
bool StreamSource::finish(PacketPipeline& pipeline, bool* delivered) {
    bool whole = true;
    if (kind_ == vantor::core::CaptureKind::Undecided)
        whole = decode(pipeline, {}, true);
    const bool taken = pipeline.finish();
    summary_.packets = pipeline.packets();
    summary_.cutShort = summary_.timed ? timed_.pendingBytes() : 0;
    if (delivered)
        *delivered = taken;
    return whole;
}

}  // namespace vantor
