// The whole chain: the virtual module's wash programme goes over a pty into the window,
// opened through File > Open Port... and the port dialog, and what the window ends up showing
// must be what vantor-log makes of the very same bytes.
//
// A live stream cannot be compared as it runs: each byte of a pty goes to one reader only,
// and the window shows whatever packet it last decoded. So the programme is first recorded off
// the line by vantor-log --raw, then that recording is replayed into the window by a second
// module and logged by vantor-log --input. Both decode exactly the same bytes, and the window's
// state after the last packet is compared with the last record.
#include "dialogs/port_dialog.h"
#include "ui_driver.h"

#include "appliance_status.h"
#include "decoder.h"
#include "timed_capture.h"

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <memory>

using namespace testing;

namespace {

const QString kSimProgram = QStringLiteral(VANTOR_SIM_PROGRAM);
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
constexpr int kWaitMs = 20000;  // a guard against a hang, never a measure of speed

// A child program that is always gone when this goes, whatever the test did meanwhile.
struct Child {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Child() { stop(); }
    void stop() {
        if (process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
};

// Starts a module and reads which COM number it took; 0 when it did not say.
int startSim(Child& sim, const QStringList& arguments) {
    sim.process->start(kSimProgram, arguments);
    if (!sim.process->waitForStarted(kWaitMs))
        return 0;
    while (!sim.process->canReadLine() && sim.process->waitForReadyRead(kWaitMs)) {
    }
    static const QRegularExpression said(QStringLiteral("^vantor-sim: virtual module on COM(\\d+) "));
    const auto m = said.match(QString::fromLocal8Bit(sim.process->readLine()));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// RFC 4180 records with CRLF line ends, as vantor-log writes them.
QList<QStringList> parseCsv(const QString& text) {
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !fields.isEmpty())
        records << (fields << field);
    return records;
}

// Columns of a record.
constexpr int kDirsColumn = 1, kB0Column = 4, kW0Column = 18, kFlagsColumn = 25;
constexpr int kStatusColumns = 6, kColumns = 51;

// The register captions in a fixed order: radix forms (ports, PORT, bytes, words), then the
// decimal column (bytes, words).
QStringList shownRegisters(const testing::Monitor& m) {
    QStringList shown;
    for (int k = 0; k < 17; ++k)
        shown << m.byteDisplay(k);
    for (int k = 0; k < 8; ++k)
        shown << m.wordDisplay(k);
    for (int i = 3; i < 17; ++i)
        shown << m.decDisplay(i);
    for (int j = 1; j < 8; ++j)
        shown << m.wordDec(j);
    return shown;
}

// The same captions as a record's numbers make them in binary, the mode of a window without
// a settings file; written out here rather than with the window's own text functions.
QStringList expectedRegisters(const QStringList& record) {
    const auto number = [&](int column) { return record[column].toInt(); };
    const auto radix = [&](int value, int bits) {
        return QLatin1Char('%') + QString::number(value, 2).rightJustified(bits, QLatin1Char('0'));
    };
    QStringList expected;
    for (int i = 0; i < 3; ++i)
        expected << radix(number(kDirsColumn + i), 8);
    for (int i = 0; i < 14; ++i)
        expected << radix(number(kB0Column + i), 8);
    expected << radix(number(kDirsColumn) * 256 + number(kDirsColumn + 1), 16);  // PORT
    for (int j = 0; j < 7; ++j)
        expected << radix(number(kW0Column + j), 16);
    for (int i = 0; i < 14; ++i)
        expected << record[kB0Column + i];
    for (int j = 0; j < 7; ++j)
        expected << record[kW0Column + j];
    return expected;
}

// The status panel as the logger writes it: lit flags by their captions in bit order, wash
// mode, sub-mode, minutes and loops, temperature, door.
QStringList shownStatus(const testing::Monitor& m) {
    QStringList lit;
    for (int k = 0; k < 16; ++k)
        if (m.flagLit(k))
            lit << m.caption(QStringLiteral("flagLabel_%1").arg(k));
    return {lit.join(QLatin1Char(' ')), m.washMode()->currentText(), m.subMode(), m.minutes(), m.temperature(), m.door()};
}

// The register image a record holds.
vantor::core::RegisterImage imageOf(const QStringList& record) {
    vantor::core::RegisterImage image;
    for (int i = 0; i < 3; ++i)
        image.portBytes[i] = std::uint8_t(record[kDirsColumn + i].toInt());
    for (int i = 0; i < 14; ++i)
        image.regBytes[i] = std::uint8_t(record[kB0Column + i].toInt());
    vantor::core::assembleWords(image);
    return image;
}

}  // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<TempPaths> temp;
    std::unique_ptr<lumaret::DebugViewWindow> window;
    Child recorder, capturer, module;

    // What vantor-log makes of a capture: header first.
    static QList<QStringList> logCapture(const QString& capture) {
        Child logger;
        logger.process->start(kLogProgram, {QStringLiteral("--input"), capture});
        if (!logger.process->waitForFinished(kWaitMs) || logger.process->exitCode() != 0)
            return {};
        return parseCsv(QString::fromUtf8(logger.process->readAllStandardOutput()));
    }

private slots:
    void init() { temp = std::make_unique<TempPaths>(); }

    void cleanup() {
        window.reset();
        module.stop();
        recorder.stop();
        capturer.stop();
        temp.reset();
    }

    void windowAgreesWithLoggerOnTheSameStream() {
        const QString ports = temp->paths.portsDir;
        const QString recording = temp->root.filePath(QStringLiteral("programme.raw"));
        const QString replay = temp->root.filePath(QStringLiteral("replay.raw"));

        // 1. Record the programme off the line. Packet k shows programme time k x 25 s, so the
        // last of 30 falls in the heated wash, where every part of the status panel has
        // something to show.
        const int recorded = startSim(recorder, {QStringLiteral("--ports-dir"), ports, QStringLiteral("--interval"),
                                                 QStringLiteral("100"), QStringLiteral("--speed"), QStringLiteral("250"),
                                                 QStringLiteral("--count"), QStringLiteral("30")});
        QVERIFY2(recorded > 0, "the module did not say which port it took");
        capturer.process->setStandardOutputFile(QProcess::nullDevice());
        capturer.process->start(kLogProgram,
                                {QStringLiteral("--port"), QString::number(recorded), QStringLiteral("--ports-dir"), ports,
                                 QStringLiteral("--raw"), recording, QStringLiteral("--no-resume")});
        QVERIFY(recorder.process->waitForFinished(kWaitMs));
        QCOMPARE(recorder.process->exitCode(), 0);
        // The logger ends when the module hangs up.
        QVERIFY(capturer.process->waitForFinished(kWaitMs));

        // 2. The replay: the recording (a timed capture), then a record of bytes that are no
        // packet. The window takes received bytes only in batches of 97 and decodes only while
        // 97 are waiting, so the end of any stream stays in its buffers; these push the last
        // packet through without adding one.
        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        std::string push;
        vantor::core::appendTimedRecord(push, vantor::core::utcMicrosNow(),
                                        std::string(4 * vantor::core::kReceiveThreshold, '\0'));
        const QByteArray bytes = file.readAll() + QByteArray::fromStdString(push);
        file.close();
        {
            QFile out(replay);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(bytes), bytes.size());
        }
        const QList<QStringList> records = logCapture(replay);
        QVERIFY2(records.size() > 10, qPrintable(QStringLiteral("%1 records").arg(records.size())));
        QCOMPARE(records.first().size(), kColumns);
        QCOMPARE(records.first()[kFlagsColumn], QStringLiteral("flags"));
        const QStringList last = records.last();
        QCOMPARE(last.size(), kColumns);
        // The programme moves on over the recording: the last record is not where it began.
        QVERIFY(last.mid(1) != records[1].mid(1));

        // 3. A second module sends the replay from standard input, which stays open: the line
        // stays up after the last byte, as the window would lose the port (and clear its
        // captions) at a hang-up.
        const int number = startSim(module,
                                    {QStringLiteral("--ports-dir"), ports, QStringLiteral("--replay"), QStringLiteral("-")});
        QVERIFY2(number > 0, "the module did not say which port it took");

        window = std::make_unique<lumaret::DebugViewWindow>(temp->paths);
        lumaret::DebugViewWindow& w = *window;
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        const testing::Monitor m(w);
        WhenModal<lumaret::PortDialog> onDialog([&](lumaret::PortDialog* d) {
            const testing::PortDialogDriver dialog{d};
            dialog.stepTo(number);
            QCOMPARE(dialog.portLabel()->text(), QStringLiteral("COM%1").arg(number));
            QVERIFY(dialog.deviceLabel()->text() != QLatin1String("no device"));
            QTest::mouseClick(dialog.open(), Qt::LeftButton);
        });
        QVERIFY(chooseMenu(w, "fileMenu", "openPortAction"));
        QVERIFY(onDialog.handled());
        QVERIFY(m.isOpenState(number));

        QCOMPARE(module.process->write(bytes), bytes.size());

        QTRY_COMPARE_WITH_TIMEOUT(shownRegisters(m), expectedRegisters(last), kWaitMs);
        QCOMPARE(shownStatus(m), last.mid(kFlagsColumn, kStatusColumns));

        // The panel is the status of the record's image, bit for bit.
        const vantor::core::RegisterImage image = imageOf(last);
        QVERIFY(m.shows(image, vantor::core::kBinary));
        QCOMPARE(m.washMode()->currentText(), vantor::core::deriveStatus(image).washModeName());
    }
};

QTEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
