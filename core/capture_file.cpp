/*
 * Turns kept packets into the bytes of a timed capture and reads a recorded run back into a
 * history. Reading loads the whole file, picks one of three ways by its contents, timed capture
 * first and raw bytes last, and appends packets with times in milliseconds. Captures and raw bytes
 * go through a PacketDecoder, while a log's packets come already decoded.
 */
#include "capture_file.h"

#include "record_log_reader.h"
#include "timed_capture.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace vantor::core {

std::string timedCaptureOf(const PacketHistory& history, std::string_view application, std::string_view source) {
    CaptureStart start;
    start.utcMicros = history.empty() ? utcMicrosNow() : history.timeMs(0) * 1000;
    start.utcOffsetSeconds = utcOffsetAt(start.utcMicros);
    std::string out = timedCaptureHeader(start, application, source);
    out.reserve(out.size() + history.size() * (kPacketLength + 32));
    for (std::size_t i = 0; i < history.size(); ++i) {
        const QByteArray packet = encodePacket(history.image(i));
        // The length is passed along because a packet holds zero bytes, at which a bare pointer
        // would end the text.
        appendTimedRecord(out, history.timeMs(i) * 1000, std::string_view(packet.constData(), std::size_t(packet.size())));
    }
    return out;
}

namespace {

// A packet is taken once a character follows it: the last one of a file gets one.
constexpr char kEndFiller = '\0';

}  // namespace

bool readCaptureFile(const QString& path, PacketHistory& history, QString& why) {
    history.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    const QByteArray contents = file.readAll();
    // readAll returns what it got even when a read fails, so the error state is what tells a file
    // cut short.
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        return false;
    }
    const std::string_view bytes(contents.constData(), std::size_t(contents.size()));
    PacketDecoder decoder;
    RegisterImage image;
    if (sniffCapture(bytes, true) == CaptureKind::Timed) {
        TimedCaptureReader reader;
        reader.feed(bytes);
        std::int64_t lastMs = 0;
        reader.takeAll([&](const TimedCaptureReader::Record& record) {
            decoder.append(record.bytes);
            lastMs = record.utcMicros / 1000;
            while (decoder.parsePacket(image))
                history.append(lastMs, image);
        });
        if (!reader.error().empty()) {
            why = QStringLiteral("not a timed capture Lumaret can read: %1").arg(QString::fromStdString(reader.error()));
            // Packets decoded before the damage are already in history, so they are dropped.
            history.clear();
            return false;
        }
        // The filler brings a final 50-byte packet to the 51 bytes parsePacket needs; one cut to
        // 49 reaches only 50 and stays undecoded.
        decoder.append(std::string_view(&kEndFiller, 1));
        while (decoder.parsePacket(image))
            history.append(lastMs, image);
    } else if (looksLikeRecordLog(bytes)) {
        std::vector<LoggedPacket> packets;
        if (!readRecordLog(bytes, packets, why))
            return false;
        for (const LoggedPacket& packet : packets) {
            if (packet.followsGap)
                history.markGap();
            history.append(packet.timeMs, packet.image);
        }
    } else {
        // Held until all are decoded, as the times count back from the last packet.
        std::vector<RegisterImage> images;
        // In pieces, as from the line: the decoder holds a bounded backlog.
        constexpr std::size_t kPiece = 4096;
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            decoder.append(bytes.substr(at, kPiece));
            while (decoder.parsePacket(image))
                images.push_back(image);
        }
        decoder.append(std::string_view(&kEndFiller, 1));
        while (decoder.parsePacket(image))
            images.push_back(image);
        const std::int64_t endMs = QFileInfo(path).lastModified().toMSecsSinceEpoch();
        const auto count = std::int64_t(images.size());
        // Multiplied before dividing, so rounding does not add up: at 104166 microseconds a
        // packet, three packets get endMs - 208, endMs - 104 and endMs.
        for (std::int64_t k = 0; k < count; ++k)
            history.append(endMs - (count - 1 - k) * kPacketMicrosAtLineRate / 1000, images[std::size_t(k)]);
    }
    if (history.empty()) {
        why = QStringLiteral("it holds no packet");
        return false;
    }
    return true;
}

}  // namespace vantor::core
