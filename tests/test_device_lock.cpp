// One reader per device: a second reader through another COMn link to the same device is
// refused as busy, naming the holder, root included, in-process and between programs; and
// what a COMn link that leads to no serial port says (loops, folders, files, FIFOs, other
// devices), in the serial port component and in the tools.
#include "decoder.h"
#include "pseudo_terminal.h"
#include "serial_port.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets up a pseudo terminal as the device and symbolic links named COMn in a temporary folder as
// its names, then runs both the serial port component and the logger program against them. The two
// busy tests let one reader open first, try a second through another link, then check that the
// first still gets its data. The link test expects the same failure text from the component and,
// behind a prefix, from the logger. The first reader has to hold the port before the second tries,
// or either could be refused.
const QString kLogProgram = QStringLiteral(VANTOR_LOG_PROGRAM);
constexpr int kWaitMs = 20000;  // only a guard against a hang

enum class User { Root, Unprivileged };

// All settings are made before open(). The threshold is 1 because the in-process test writes just
// three bytes and then waits for the received signal.
void setUp(vantor::core::SerialPort& comm, const QString& portsDir, int n) {
    comm.setPortsDir(portsDir);
    comm.setPortNumber(n);
    comm.setLineSettings(QString::fromLatin1(vantor::core::kLineSettings));
    comm.setReceiveThreshold(1);
}

// Opens COMn; the failure's text, empty when it opened.
QString openFailure(vantor::core::SerialPort& comm) {
    // Only CommError becomes text, so another exception still fails the test. An empty detail
    // would look like success, so callers that expect a refusal check isOpen() too.
    try {
        comm.open();
    } catch (const vantor::core::CommError& e) {
        return e.detail();
    }
    return {};
}

// Goes together with programFor(): command begins with the logger's path, which QProcess takes
// separately for Root, so {log, --port, 3} becomes {--port, 3}. For Unprivileged the whole command
// follows setpriv's own options.
QStringList asUser(User user, const QStringList& command) {
    if (user == User::Root)
        return command.mid(1);  // the program itself is run
    // setpriv replaces itself with the command, so the process number QProcess knows stays the
    // logger's own, and the refusal text can be checked against it.
    return QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")} +
           command;
}

QString programFor(User user) { return user == User::Root ? kLogProgram : QStringLiteral("setpriv"); }

// Gives each packet its index in regBytes[4], so packets(3) carries 0, 1 and 2 there; the cast to
// a byte makes the values repeat from 256 packets on.
QByteArray packets(int count) {
    QByteArray bytes;
    for (int k = 0; k < count; ++k) {
        vantor::core::RegisterImage image;
        image.regBytes[4] = std::uint8_t(k);
        vantor::core::assembleWords(image);
        bytes += vantor::core::encodePacket(image);
    }
    return bytes + QByteArray(1, '\0');
}

enum class Link { Itself, Pair, Folder, RegularFile, Fifo, NullDevice };

}  // namespace

Q_DECLARE_METATYPE(User)
Q_DECLARE_METATYPE(Link)

class TestDeviceLock : public QObject {
    Q_OBJECT
private slots:
    void secondReaderInTheSameProgramIsBusy() {
        vantor::PseudoTerminal pty;
        QVERIFY2(pty.isOpen(), qPrintable(pty.error()));
        QTemporaryDir ports;
        QVERIFY(QFile::link(pty.slavePath(), ports.filePath("COM3")));
        // Both names lead to one pty, so a lock tied to the COM name instead of the device would
        // let the second reader in.
        QVERIFY(QFile::link(pty.slavePath(), ports.filePath("COM4")));
        vantor::core::SerialPort first, second;
        setUp(first, ports.path(), 3);
        setUp(second, ports.path(), 4);
        QCOMPARE(openFailure(first), QString());
        const QString busy = openFailure(second);
        QVERIFY2(busy.contains(QStringLiteral("is busy: ")) &&
                     busy.contains(QStringLiteral("(process %1) has it open").arg(::getpid())),
                 qPrintable(busy));
        QVERIFY(!second.isOpen());
        // The first reader still gets the stream.
        QSignalSpy received(&first, &vantor::core::SerialPort::received);
        QVERIFY(pty.write(std::string_view("abc")));
        QVERIFY(received.wait(kWaitMs));
        QCOMPARE(first.readAll(), QByteArray("abc"));
        // Once it closes, the other name opens.
        first.close();
        QCOMPARE(openFailure(second), QString());
    }

    // Root passes permission checks and the terminal's exclusive mode (TIOCEXCL), so a refusal
    // resting on either alone would not hold when the first row runs as root.
    void secondLoggerThroughAnotherLinkIsRefused_data() {
        QTest::addColumn<User>("user");
        QTest::newRow("root") << User::Root;
        QTest::newRow("unprivileged") << User::Unprivileged;
    }
    void secondLoggerThroughAnotherLinkIsRefused() {
        QFETCH(User, user);
        if (user == User::Unprivileged && ::geteuid() != 0)
            QSKIP("switching to an unprivileged user needs root; run as root for this row");
        vantor::PseudoTerminal pty;
        QVERIFY2(pty.isOpen(), qPrintable(pty.error()));
        if (user == User::Unprivileged)
            QVERIFY(::chown(QFile::encodeName(pty.slavePath()).constData(), 65534, 65534) == 0);
        // QTemporaryDir makes a folder for its owner alone; the wider mode lets a logger under uid
        // 65534 reach the links and create its output.
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        QVERIFY(QFile::link(pty.slavePath(), dir.filePath("COM3")));
        QVERIFY(QFile::link(pty.slavePath(), dir.filePath("COM4")));

        QProcess first;
        first.start(programFor(user), asUser(user, {kLogProgram, "--port", "3", "--ports-dir", dir.path(), "--output",
                                                    dir.filePath("first.csv")}));
        QVERIFY(first.waitForStarted(kWaitMs));
        QString said;
        QElapsedTimer clock;
        clock.start();
        // The second logger may start only once the first reports that it is logging. Reading in
        // slices of 100 ms ends the wait early if the first one exits, and what it said is then
        // shown.
        while (!said.contains(QLatin1String("logging COM3")) && clock.elapsed() < kWaitMs &&
               first.state() == QProcess::Running) {
            first.waitForReadyRead(100);
            said += QString::fromLocal8Bit(first.readAllStandardError());
        }
        QVERIFY2(said.contains(QLatin1String("logging COM3")), qPrintable(said));

        QProcess second;
        second.start(programFor(user), asUser(user, {kLogProgram, "--port", "4", "--ports-dir", dir.path(), "--output",
                                                     dir.filePath("second.csv")}));
        QVERIFY(second.waitForFinished(kWaitMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        const QString refused = QString::fromLocal8Bit(second.readAllStandardError());
        QVERIFY2(refused.contains(QStringLiteral("is busy: vantor-log (process %1) has it open").arg(first.processId())),
                 qPrintable(refused));

        // Every packet reaches the first logger.
        constexpr int kPackets = 25;
        QVERIFY(pty.write(packets(kPackets)));
        QFile log(dir.filePath("first.csv"));
        const auto lines = [&] {
            // Each call opens the file anew and counts from its start; -1 for a file that cannot
            // be opened simply keeps the wait below going.
            const int count = log.open(QIODevice::ReadOnly) ? int(log.readAll().count("\r\n")) : -1;
            log.close();
            return count;
        };
        // The header and 25 packets make 26 lines. Waiting for them in the file before SIGINT
        // keeps the logger from being stopped with packets still unread; more than 26 passes here
        // but fails the exact count after exit.
        QVERIFY(QTest::qWaitFor([&] { return lines() >= 1 + kPackets; }, kWaitMs));
        ::kill(pid_t(first.processId()), SIGINT);
        QVERIFY(first.waitForFinished(kWaitMs));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(int(log.readAll().count("\r\n")), 1 + kPackets);
    }

    // %1 stands for the link's full path and is filled in by the test; the loop messages have no
    // such place.
    void linkThatNamesNoSerialPort_data() {
        QTest::addColumn<Link>("link");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("message");
        QTest::newRow("links to itself") << Link::Itself << 2 << "COM2 links in a loop (COM2 -> COM2), so it names no device";
        QTest::newRow("two links in a loop")
            << Link::Pair << 3 << "COM3 links in a loop (COM3 -> COM4 -> COM3), so it names no device";
        QTest::newRow("a folder") << Link::Folder << 5 << "COM5 (%1) is not a serial port: it is a folder.";
        QTest::newRow("a regular file") << Link::RegularFile << 6 << "COM6 (%1) is not a serial port: it is a regular file.";
        QTest::newRow("a FIFO") << Link::Fifo << 7 << "COM7 (%1) is not a serial port: it is a FIFO.";
        QTest::newRow("another device") << Link::NullDevice << 8
                                        << "COM8 (%1) is not a serial port: it is a device of another kind.";
    }
    void linkThatNamesNoSerialPort() {
        QFETCH(Link, link);
        QFETCH(int, port);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString linkPath = dir.filePath(QStringLiteral("COM%1").arg(port));
        const QString target = dir.filePath(QStringLiteral("target"));
        switch (link) {
        case Link::Itself:
            // A relative target is looked up in the link's own folder, so this COM2 leads back to
            // itself.
            QVERIFY(QFile::link(QStringLiteral("COM2"), linkPath));
            break;
        case Link::Pair:
            QVERIFY(QFile::link(QStringLiteral("COM4"), linkPath));
            QVERIFY(QFile::link(QStringLiteral("COM3"), dir.filePath(QStringLiteral("COM4"))));
            break;
        case Link::Folder:
            QVERIFY(QDir().mkdir(target));
            break;
        case Link::RegularFile: {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            break;
        }
        case Link::Fifo:
            // No one has the other end open, so a blocking open for reading alone would wait for
            // ever.
            QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
            break;
        case Link::NullDevice:
            break;
        }
        if (link != Link::Itself && link != Link::Pair)
            QVERIFY(QFile::link(link == Link::NullDevice ? QStringLiteral("/dev/null") : target, linkPath));
        // QString::arg() prints a warning when the text has no place marker, so the loop messages
        // are used as they are.
        const QString expected = message.contains(QLatin1String("%1")) ? message.arg(linkPath) : message;

        vantor::core::SerialPort comm;
        setUp(comm, dir.path(), port);
        const QString failure = openFailure(comm);
        QCOMPARE(failure, expected);
        QVERIFY(!comm.isOpen());

        QProcess logger;
        logger.start(kLogProgram, {"--port", QString::number(port), "--ports-dir", dir.path()});
        QVERIFY(logger.waitForFinished(kWaitMs));
        QCOMPARE(logger.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(logger.readAllStandardError());
        QCOMPARE(said, QStringLiteral("vantor-log: cannot open COM%1: %2\n").arg(port).arg(expected));
    }
};

QTEST_GUILESS_MAIN(TestDeviceLock)
#include "test_device_lock.moc"
