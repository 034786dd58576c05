// The logging pipeline on its own, with its real file sinks on real files: the state's events
// derived once and the same in every sink that writes them, however the stream is cut; a loss
// that does not let a packet cut short take its missing bytes from after the return; and a
// rotation that cuts each read where its last packet ends.
#include "capture_file_sink.h"
#include "events_file_sink.h"
#include "file_rotation.h"
#include "log_outputs.h"
#include "output_file.h"
#include "packet_log.h"
#include "packet_pipeline.h"
#include "record_file_sink.h"
#include "rotated_name.h"
#include "simulation.h"
#include "state_events.h"
#include "stream_record_sink.h"
#include "timed_capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t kStartMicros = 1'700'000'000'000'000;

// Packets of the simulated programme, one every 250 ms, and their images.
struct Stream {
    std::string bytes;
    std::vector<vantor::core::RegisterImage> images;
};

Stream programme(int packets) {
    Stream s;
    vantor::WashProgramme wash;
    for (int k = 0; k < packets; ++k) {
        // Every 20 s of the programme: its modes, heater and door change within a few packets.
        const vantor::core::RegisterImage image = wash.step(vantor::Millis(std::int64_t(k) * 20'000));
        s.images.push_back(image);
        s.bytes += vantor::core::encodePacket(image).toStdString();
    }
    return s;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

vantor::OutputFile openOrFail(const QString& path) {
    QString error;
    vantor::OutputFile file = vantor::openOutput(path, -1, error);
    if (file.fd < 0)
        qFatal("cannot open %s: %s", qPrintable(path), qPrintable(error));
    return file;
}

// The bytes of a timed capture's records, joined.
std::string captureBytes(const QString& path) {
    const QByteArray file = contents(path);
    vantor::core::TimedCaptureReader reader;
    reader.feed(std::string_view(file.constData(), std::size_t(file.size())));
    std::string bytes;
    vantor::core::TimedCaptureReader::Record record;
    while (reader.next(record))
        bytes += record.bytes;
    return bytes;
}

// CSV records in a file, the header not counted.
int csvRecords(const QString& path) { return int(contents(path).count("\r\n")) - 1; }

}  // namespace

class TestPacketPipeline : public QObject {
    Q_OBJECT

private slots:
    void stateEventsDerivedOnce_data() {
        QTest::addColumn<int>("chunk");
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("an odd piece") << 37;
        QTest::newRow("a packet") << vantor::core::kPacketLength;
        QTest::newRow("a big read") << 4096;
    }
    // Two sinks that write the state's events get the same ones, each change once, in
    // whatever pieces the line brings the bytes.
    void stateEventsDerivedOnce() {
        QFETCH(int, chunk);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Stream stream = programme(200);
        int changes = 0;
        vantor::core::StateChanges found;
        for (std::size_t k = 1; k < stream.images.size(); ++k)
            changes += vantor::core::deriveStateChanges(stream.images[k - 1], stream.images[k], found);
        QVERIFY(changes > 20);

        const QString eventsPath = dir.filePath(QStringLiteral("events.jsonl"));
        const QString besidePath = dir.filePath(QStringLiteral("beside.jsonl"));
        const vantor::OutputFile beside = openOrFail(besidePath);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        QVERIFY(null >= 0);
        {
            vantor::PacketPipeline pipeline(vantor::OutputFormat::Csv);
            pipeline.setTimed({kStartMicros, 0});
            pipeline.add(std::make_unique<vantor::EventsFileSink>(openOrFail(eventsPath), true));
            pipeline.add(std::make_unique<vantor::StreamRecordSink>(vantor::OutputFormat::Csv, null, beside.fd));
            QVERIFY(pipeline.begin());
            const std::string_view bytes(stream.bytes);
            for (std::size_t at = 0; at < bytes.size(); at += std::size_t(chunk))
                QVERIFY(pipeline.take(bytes.substr(at, std::size_t(chunk)), kStartMicros + std::int64_t(at) * 1000));
            QVERIFY(pipeline.finish());
            QCOMPARE(pipeline.packets(), stream.images.size());
        }
        ::close(null);
        ::close(beside.fd);
        const QByteArray events = contents(eventsPath);
        QCOMPARE(int(events.count('\n')), changes);
        QCOMPARE(contents(besidePath), events);
    }

    // A packet the loss cut short is dropped: the bytes after the return do not complete it,
    // and the next whole packet is logged once.
    void lossDropsPacketCutShort() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Stream stream = programme(3);
        const std::string_view bytes(stream.bytes);
        const std::size_t packet = vantor::core::kPacketLength;
        const QString recordsPath = dir.filePath(QStringLiteral("run.csv"));
        const QString eventsPath = dir.filePath(QStringLiteral("run.events.jsonl"));
        vantor::LogOutputs outputs(openOrFail(recordsPath), {});
        {
            vantor::PacketPipeline pipeline(vantor::OutputFormat::Csv);
            pipeline.setTimed({kStartMicros, 0});
            pipeline.add(std::make_unique<vantor::RecordFileSink>(outputs, vantor::OutputFormat::Csv));
            pipeline.add(std::make_unique<vantor::EventsFileSink>(openOrFail(eventsPath), false));
            QVERIFY(pipeline.begin());
            // The first packet whole, then half of the second before the line breaks.
            QVERIFY(pipeline.take(bytes.substr(0, packet + packet / 2), kStartMicros));
            QVERIFY(pipeline.lineLost());
            QVERIFY(pipeline.event("{\"event\":\"gap\"}\n"));
            // The second one's other half, then the third whole.
            QVERIFY(pipeline.take(bytes.substr(packet + packet / 2), kStartMicros + 1'000'000));
            QVERIFY(pipeline.finish());
            QCOMPARE(pipeline.packets(), std::size_t(2));
        }
        QCOMPARE(csvRecords(recordsPath), 2);
        vantor::PacketLog log;
        vantor::RecordBuffer expected;
        expected.append(vantor::header(vantor::OutputFormat::Csv));
        log.setTimed(kStartMicros, 0);
        log.feedTimed(bytes.substr(0, packet), kStartMicros, expected);
        log.finish({}, expected);
        QVERIFY(contents(recordsPath).startsWith(QByteArray(expected.view().data(), qsizetype(expected.view().size()))));
        // The line's events go to the events file; the state's were not asked for.
        QCOMPARE(contents(eventsPath), QByteArray("{\"event\":\"gap\"}\n"));
    }

    // Each read that makes records ends a file here: the capture is cut where the last packet
    // decoded ends, so each capture holds exactly its own file's packets.
    void rotationCutsAtPacketEnd() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const Stream stream = programme(3);
        const std::string_view bytes(stream.bytes);
        const std::size_t packet = vantor::core::kPacketLength;
        const QString output = dir.filePath(QStringLiteral("night.csv"));
        const QString raw = dir.filePath(QStringLiteral("night.pcapng"));
        const std::int64_t reads[] = {kStartMicros + 1'000'000, kStartMicros + 2'000'000};
        vantor::LogOutputs outputs(openOrFail(vantor::rotatedName(output, kStartMicros)),
                                   openOrFail(vantor::rotatedName(raw, kStartMicros)));
        const auto captureHeader = [](const vantor::core::CaptureStart& at) {
            return vantor::core::timedCaptureHeader(at, "test", "COM1 (/dev/null)");
        };
        {
            vantor::PacketPipeline pipeline(vantor::OutputFormat::Csv);
            pipeline.setTimed({kStartMicros, 0});
            pipeline.add(std::make_unique<vantor::FileRotation>(
                outputs, std::make_unique<vantor::RecordFileSink>(outputs, vantor::OutputFormat::Csv),
                std::make_unique<vantor::CaptureFileSink>(outputs, captureHeader({kStartMicros, 0})), output, raw,
                vantor::RotationLimits{1, {}}, captureHeader, kStartMicros));
            QVERIFY(pipeline.begin());
            // Two packets and the start of the third: the first two close the first files.
            QVERIFY(pipeline.take(bytes.substr(0, 2 * packet + 20), reads[0]));
            // The rest of the third and one character after it: the third closes the second.
            QVERIFY(pipeline.take(std::string(bytes.substr(2 * packet + 20)) + '\0', reads[1]));
            QVERIFY(pipeline.finish());
        }
        const QString firstCsv = vantor::rotatedName(output, kStartMicros);
        const QString firstRaw = vantor::rotatedName(raw, kStartMicros);
        QCOMPARE(csvRecords(firstCsv), 2);
        QCOMPARE(captureBytes(firstRaw), std::string(bytes.substr(0, 2 * packet)));
        QCOMPARE(csvRecords(vantor::rotatedName(output, reads[0])), 1);
        QCOMPARE(captureBytes(vantor::rotatedName(raw, reads[0])), std::string(bytes.substr(2 * packet)));
        QCOMPARE(csvRecords(vantor::rotatedName(output, reads[1])), 0);
        QCOMPARE(captureBytes(vantor::rotatedName(raw, reads[1])), std::string(1, '\0'));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 6);
    }
};

QTEST_GUILESS_MAIN(TestPacketPipeline)
#include "test_packet_pipeline.moc"
