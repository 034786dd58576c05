/*
 * Pulls a capture through in chunks of up to 64 KiB: run() reads one, copies or holds its raw
 * bytes, decodes it into the pipeline and has the pipeline deliver. Delivery waits for start(),
 * which run() calls at the first packet or when too many bytes are held, and finish() calls if the
 * input ends sooner. started_ marks that moment and decides whether raw bytes go straight to the
 * copy. finish() completes the decoding and fills the summary, after a stop as after the end.
 */
#include "stream_source.h"

#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

namespace {

// Small enough that a chunk, the decoder's copy of it and its records stay in the cache.
constexpr std::size_t kReadChunk = 64u << 10;
constexpr std::size_t kPipeSize = 1u << 20;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

StreamSource::StreamSource(int inFd, int copyFd, const volatile std::sig_atomic_t* stop, StartOutputs startOutputs)
    : inFd_(inFd), copyFd_(copyFd), stop_(stop), startOutputs_(std::move(startOutputs)) {
    struct stat st {};
    // The current offset rather than 0, since a redirected standard input may already stand past
    // its beginning; copyWaiting() reads again from here.
    if (::fstat(inFd_, &st) == 0 && S_ISREG(st.st_mode))
        inputStart_ = ::lseek(inFd_, 0, SEEK_CUR);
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
        // Counted before start() can run, so that copyWaiting() includes this chunk. With the
        // first packet in the third full chunk, consumed_ is 196608 and start() copies all three;
        // started_ was still false at the test below, so the chunk is not written twice.
        consumed_ += std::uint64_t(filled);
        if (copyFd_ >= 0 && started_ && !writeAll(copyFd_, chunk)) {
            error_ = QStringLiteral("cannot write the raw copy: %1").arg(errnoText());
            return Outcome::ReadFailed;
        }
        if (copyFd_ >= 0 && !started_ && inputStart_ < 0)
            heldCopy_.append(chunk);
        if (!decode(pipeline, chunk, false)) {
            // Delivers the packets decoded ahead of the damage; the outcome stays Damaged whatever
            // finish() returns.
            finish(pipeline);
            return Outcome::Damaged;
        }
        summary_.packets = pipeline.packets();
        if (!started_) {
            // heldCopy_ fills only when a copy is wanted of something that is no regular file.
            // Only then can the start come without a packet, once more than kHeldBytes wait.
            if (pipeline.packets() == 0 && heldCopy_.size() <= kHeldBytes)
                continue;
            const Start begun = start(pipeline, true);
            if (begun == Start::SinkStopped)
                return Outcome::SinkStopped;
            if (begun != Start::Started)
                return Outcome::ReadFailed;
        }
        if (!pipeline.deliver())
            return Outcome::SinkStopped;
    }
    return finish(pipeline);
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
            // Bytes already in the buffer are still returned, and run() decodes them before its
            // loop sees the stop.
            if (stopping())
                break;
            continue;
        }
        if (n < 0) {
            error_ = QStringLiteral("cannot read the capture: %1").arg(errnoText());
            return -1;
        }
        if (n == 0) {
            // Only noted here: bytes read before the end still go back to run(), which handles
            // them and then leaves its loop.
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
        // The whole head, not just this chunk: the earlier chunks were gathered there without
        // being decoded.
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
    // The first record sets the origin and zone; the rest are only handed on.
    vantor::core::TimedCaptureReader::Record first;
    if (timed_.records() == 0 && timed_.next(first)) {
        // The origin must be set before the first addTimed(). A capture that gives no start takes
        // its first record's time instead, with the zone offset that holds at that time.
        const auto start = timed_.start();
        const int offset = start ? start->utcOffsetSeconds : vantor::core::utcOffsetAt(first.utcMicros);
        pipeline.setTimed(vantor::core::CaptureStart{start ? start->utcMicros : first.utcMicros, offset});
        summary_.bytes += first.bytes.size();
        pipeline.addTimed(first.bytes, first.utcMicros);
    }
    // The records still to come are all in what the reader holds, each a block of at least 32
    // bytes besides its contents.
    const std::size_t held = timed_.pendingBytes();
    std::uint64_t recordBytes = 0;
    pipeline.addTimedRecords(
        held, held / 32 + 1, [&](auto&& add) __attribute__((always_inline)) {
            // Inlined into the reader's loop: a call per record would cost as much as the rest.
            timed_.takeAll([&](const vantor::core::TimedCaptureReader::Record& record) __attribute__((always_inline)) {
                recordBytes += record.bytes.size();
                add(record.bytes, record.utcMicros);
            });
        });
    summary_.bytes += recordBytes;
    pipeline.flushTimed();
    // Looked at only after the records have been handed on and flushed, so those ahead of the
    // damage still reach the pipeline.
    if (!timed_.error().empty()) {
        error_ = QStringLiteral("the timed capture is damaged after %1 records: %2")
                     .arg(timed_.records())
                     .arg(QString::fromStdString(timed_.error()));
        return false;
    }
    return true;
}

// The last packet, what the summary says of the end, and the start when no packet came first.
StreamSource::Outcome StreamSource::finish(PacketPipeline& pipeline) {
    bool whole = true;
    // An input too short to show its kind is still waiting in head_; with atEnd true the sniffing
    // is asked once more, knowing that nothing will follow.
    if (kind_ == vantor::core::CaptureKind::Undecided)
        whole = decode(pipeline, {}, true);
    // This can add a packet, so it comes before the rules end and before the packets are counted.
    pipeline.decodeLast();
    pipeline.endRules();
    summary_.packets = pipeline.packets();
    summary_.cutShort = summary_.timed ? timed_.pendingBytes() : 0;
    summary_.firstPacketStart = pipeline.decoder().firstPacketStart();
    summary_.lastPacketEnd = pipeline.decoder().lastPacketEnd();
    summary_.tailStartsPacket = pipeline.decoder().tailStartsPacket();
    if (!started_) {
        switch (start(pipeline, summary_.packets > 0)) {
        case Start::Started:
            break;
        case Start::Left:
            // The sinks have not begun, so there is nothing to deliver to.
            return whole ? Outcome::Done : Outcome::Damaged;
        case Start::Failed:
            return Outcome::ReadFailed;
        case Start::SinkStopped:
            return Outcome::SinkStopped;
        }
    }
    if (!pipeline.deliver())
        return Outcome::SinkStopped;
    return whole ? Outcome::Done : Outcome::Damaged;
}

StreamSource::Start StreamSource::start(PacketPipeline& pipeline, bool somethingToWrite) {
    // Set before anything can fail, so the outputs are asked only once. They are asked ahead of
    // the copy and the headers because starting them may empty the files those go to.
    started_ = true;
    QString problem;
    if (startOutputs_ && !startOutputs_(somethingToWrite, problem)) {
        // A refusal without a reason means the files stay as they were, and is no failure.
        if (problem.isEmpty())
            return Start::Left;
        error_ = problem;
        return Start::Failed;
    }
    if (!copyWaiting())
        return Start::Failed;
    return pipeline.begin() ? Start::Started : Start::SinkStopped;
}

bool StreamSource::copyWaiting() {
    if (copyFd_ < 0)
        return true;
    if (inputStart_ < 0) {
        const bool ok = writeAll(copyFd_, heldCopy_);
        heldCopy_ = std::string();
        if (!ok)
            error_ = QStringLiteral("cannot write the raw copy: %1").arg(errnoText());
        return ok;
    }
    std::string copy(kReadChunk, '\0');
    for (std::uint64_t at = 0; at < consumed_;) {
        // pread() leaves the descriptor's own offset alone, so readChunk() carries on where it
        // was. With consumed_ at 150000, full reads take 65536, 65536 and 18928 bytes; a shorter
        // one just moves the next along.
        const ssize_t n = ::pread(inFd_, copy.data(), std::min<std::uint64_t>(copy.size(), consumed_ - at),
                                  inputStart_ + off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? QStringLiteral("cannot read the capture again for its raw copy: %1").arg(errnoText())
                           : QStringLiteral("cannot read the capture again for its raw copy: it has shrunk");
            return false;
        }
        if (!writeAll(copyFd_, std::string_view(copy.data(), std::size_t(n)))) {
            error_ = QStringLiteral("cannot write the raw copy: %1").arg(errnoText());
            return false;
        }
        at += std::uint64_t(n);
    }
    return true;
}

}  // namespace vantor
