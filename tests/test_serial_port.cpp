/*
 * Exercises a serial port component over a pseudo terminal instead of hardware: bytes written to
 * the pty arrive at the component through a COMn link in a temporary folder. Tests that pass data
 * build a fixture, open the component, write to the pty and then run the event loop with QTest's
 * waits, because arriving bytes are taken in from that loop. Port lookup is checked apart, through
 * plain functions given a folder and a device list, so those results do not depend on the machine.
 * The last test runs the logger program as its own process against the same kind of link.
 */
#include "pseudo_terminal.h"
#include "serial_port.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace vantor::core;

namespace {

// CPU time of the whole process, not wall time: a loop asleep for a second adds next to nothing, a
// spinning one about 1.0. Seconds and nanoseconds are joined, so 2 s and 500000000 ns give 2.5.
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A pty linked as COMn in a temporary ports folder, and a component set up as the monitor does.
struct LinkedPort {
    // Members are destroyed in reverse order, so comm goes first, while the pty and its link still
    // exist.
    QTemporaryDir dir;
    vantor::PseudoTerminal pty;
    SerialPort comm;

    // Leaves the port closed, so that a test can attach its spies or change the threshold before
    // it calls open().
    explicit LinkedPort(int n = 3) {
        QFile::link(pty.slavePath(), dir.filePath(QStringLiteral("COM%1").arg(n)));
        comm.setPortsDir(dir.path());
        comm.setPortNumber(n);
        comm.setDataTerminalReady(true);
        comm.setRequestToSend(false);
        comm.setLineSettings(QStringLiteral("4800,n,8,1"));
        comm.setReceiveThreshold(1);
    }
};

}  // namespace

// QTest runs the private slots in the order declared and feeds each row of a _data slot to the
// slot of the same name. The class has no fields, so no test depends on what another left behind.
class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    void orderSystemPorts();
    void resolvePort_data();
    void resolvePort();
    void explicitLinkWins();
    void opensPtyWithoutModemLines();
    void everyByteValuePassesIntact();
    void nothingDroppedPastTheInputBuffer();
    void eventRepeatsWhileBytesWait();
    void thresholdHoldsEventsBack();
    void missingDeviceFails_data();
    void missingDeviceFails();
    void badSettingsAreRefused();
    void pulledDeviceClosesPortAndIdles();
    void loggerSaysAHangUpIsADisconnect();
};

void TestSerialPort::orderSystemPorts() {
    const QStringList listed = {"/dev/ttyS10",  "/dev/ttyACM1", "/dev/ttyUSB10", "/dev/ttyS2",
                                "/dev/ttyUSB2", "/dev/ttyACM0", "/dev/ttyAMA0",  "/dev/ttyUSB0"};
    // The qualified name is needed because the test slot of the same name hides the function.
    // Within a kind the order is by number, not by text: ttyS2 comes before ttyS10.
    QCOMPARE(vantor::core::orderSystemPorts(listed),
             QStringList({"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyAMA0",
                          "/dev/ttyS2", "/dev/ttyS10"}));
}

void TestSerialPort::resolvePort_data() {
    // Numbers count from 1 into the ordered list, not the list as given. The three devices of
    // oneAdapter order as ttyUSB0, ttyS0, ttyS1, so 2 gives ttyS0 and 4 runs past the end. An
    // empty string means no device.
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("device");
    const QStringList oneAdapter = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"};
    QTest::newRow("one adapter is port 1") << oneAdapter << 1 << "/dev/ttyUSB0";
    QTest::newRow("then the built-in ports") << oneAdapter << 2 << "/dev/ttyS0";
    QTest::newRow("past the list") << oneAdapter << 4 << "";
    QTest::newRow("zero") << oneAdapter << 0 << "";
    QTest::newRow("negative") << oneAdapter << -1 << "";
    QTest::newRow("nothing listed") << QStringList{} << 1 << "";
    QTest::newRow("ACM after USB") << QStringList{"/dev/ttyACM0", "/dev/ttyUSB1"} << 2 << "/dev/ttyACM0";
}

void TestSerialPort::resolvePort() {
    QFETCH(QStringList, system);
    QFETCH(int, number);
    QFETCH(QString, device);
    // With no COMn link in the folder, the answer can come from the system list alone.
    QTemporaryDir empty;
    QCOMPARE(vantor::core::resolvePort(number, empty.path(), system), device);
}

void TestSerialPort::explicitLinkWins() {
    QTemporaryDir ports;
    QTemporaryDir devices;
    const QString target = devices.filePath("tty-fake");
    // A plain file will do as the device, since the lookup is never asked to open it.
    QFile(target).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(target, ports.filePath("COM1")));
    QVERIFY(QFile::link(devices.filePath("gone"), ports.filePath("COM2")));  // dangling

    const QStringList system = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    // The answer is the path of the link itself, not its target, and it wins over /dev/ttyUSB0,
    // the system's port 1.
    QCOMPARE(vantor::core::resolvePort(1, ports.path(), system), ports.filePath("COM1"));
    // A link whose device is gone is still the user's choice: no device, never the system's port 2.
    QCOMPARE(vantor::core::resolvePort(2, ports.path(), system), QString());
    QCOMPARE(lookUpPort(2, ports.path(), system).reason,
             QString("COM2 links to %1, which is not there").arg(devices.filePath("gone")));
    // Where there is no link, the system's list.
    QCOMPARE(vantor::core::resolvePort(3, ports.path(), system), QString("/dev/ttyUSB2"));
}

void TestSerialPort::opensPtyWithoutModemLines() {
    LinkedPort port;
    QVERIFY(port.pty.isOpen());
    QCOMPARE(port.comm.resolvedDevice(3), port.dir.filePath("COM3"));
    port.comm.open();  // the pty refuses DTR and RTS; that is no failure
    QVERIFY(port.comm.isOpen());
    // A change on an open port meets the same refusal from the pty and must not close the port
    // either.
    port.comm.setDataTerminalReady(false);
    QVERIFY(port.comm.isOpen());
    port.comm.close();
    QVERIFY(!port.comm.isOpen());
}

void TestSerialPort::everyByteValuePassesIntact() {
    LinkedPort port;
    port.comm.open();
    // A terminal that still interprets its input would alter or swallow values such as 0x0D, 0x11
    // and 0x13, so the comparison holds only if the line passes raw bytes.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QVERIFY(port.pty.write(all));
    QVERIFY(QTest::qWaitFor([&] { return port.comm.bytesAvailable() >= 256; }, 5000));
    const QByteArray got = port.comm.readAll();
    QCOMPARE(got, all);
    QCOMPARE(port.comm.bytesAvailable(), 0);
}

void TestSerialPort::nothingDroppedPastTheInputBuffer() {
    LinkedPort port;
    port.comm.open();
    // The low byte of i * 31 repeats every 256 bytes; mixing in i >> 8 makes each block of 256
    // differ. Index 0 gives 0 and index 256 gives 1, so a lost or doubled block shows up in the
    // comparison.
    QByteArray data(20000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 31) ^ (i >> 8));
    // In pieces, letting the event loop read: a pty holds only a few kilobytes itself.
    for (int written = 0; written < data.size(); written += 1000) {
        QVERIFY(port.pty.write(data.mid(written, 1000)));
        // Nothing is read until the end, so the count is cumulative: after the piece at 3000, 4000
        // bytes must be waiting.
        QVERIFY(QTest::qWaitFor([&] { return port.comm.bytesAvailable() >= written + 1000; }, 5000));
    }
    QCOMPARE(port.comm.readAll(), data);
}

void TestSerialPort::eventRepeatsWhileBytesWait() {
    LinkedPort port;
    QSignalSpy events(&port.comm, &SerialPort::received);
    port.comm.open();
    QVERIFY(port.pty.write(QByteArray(40, 'a')));
    QVERIFY(events.wait(5000));
    // The 40 bytes may come in several reads. Waiting for them all before clearing the spy keeps a
    // late event of this batch from passing for the next one.
    QVERIFY(QTest::qWaitFor([&] { return port.comm.bytesAvailable() == 40; }, 5000));
    events.clear();
    // The 40 stay untaken; a further arrival still raises the event.
    QVERIFY(port.pty.write(QByteArray(3, 'b')));
    QVERIFY(events.wait(5000));
    QVERIFY(QTest::qWaitFor([&] { return port.comm.bytesAvailable() == 43; }, 5000));

    // Threshold 0 turns the event off, yet bytes are still collected: 43 and 3 more make 46.
    port.comm.setReceiveThreshold(0);
    events.clear();
    QVERIFY(port.pty.write(QByteArray(3, 'c')));
    QVERIFY(QTest::qWaitFor([&] { return port.comm.bytesAvailable() == 46; }, 5000));
    QCOMPARE(events.count(), 0);
}

void TestSerialPort::thresholdHoldsEventsBack() {
    LinkedPort port;
    QSignalSpy events(&port.comm, &SerialPort::received);
    // How many bytes were waiting at each event.
    QList<int> waitingAt;
    // The count is taken inside the signal, because by the time a spy is examined more bytes may
    // have come in.
    QObject::connect(&port.comm, &SerialPort::received, [&] { waitingAt << port.comm.bytesAvailable(); });
    // One more than the 60 and 36 bytes sent first, so the single byte after them is the one that
    // reaches it.
    port.comm.setReceiveThreshold(97);
    port.comm.open();
    QByteArray first(60, '\0'), second(36, '\0');
    for (int i = 0; i < 60; ++i)
        first[i] = char(i);
    for (int i = 0; i < 36; ++i)
        second[i] = char(200 + i);
    QVERIFY(port.pty.write(first));
    QVERIFY(port.pty.write(second));
    // 96 wait: counted, but no event.
    QVERIFY(QTest::qWaitFor([&] { return port.comm.bytesAvailable() == 96; }, 5000));
    QCOMPARE(events.count(), 0);
    // The 97th brings the event, and every waiting byte comes out in order. It is the marker
    // too: the first event comes with it, none before.
    QVERIFY(port.pty.write(QByteArray(1, 'z')));
    QVERIFY(events.wait(5000));
    QCOMPARE(waitingAt, QList<int>{97});
    QCOMPARE(port.comm.readAll(), first + second + "z");
    QCOMPARE(port.comm.bytesAvailable(), 0);

    // Input takes bytes the device still holds below the threshold as well.
    QVERIFY(port.pty.write(QByteArray("abc")));
    QVERIFY(QTest::qWaitFor([&] { return port.comm.bytesAvailable() == 3; }, 5000));
    QCOMPARE(port.comm.readAll(), QByteArray("abc"));
}

void TestSerialPort::missingDeviceFails_data() {
    QTest::addColumn<bool>("dangling");
    QTest::addColumn<QString>("detail");  // %1: the ports folder
    // Relies on the machine listing fewer than 99 ports.
    QTest::newRow("no link, nothing listed that far") << false << "There is no device for COM99 on this system.";
    QTest::newRow("link to a device that is gone") << true << "COM99 links to %1/no-such-tty, which is not there";
}

void TestSerialPort::missingDeviceFails() {
    QFETCH(bool, dangling);
    QFETCH(QString, detail);
    QTemporaryDir ports;
    if (dangling)
        QVERIFY(QFile::link(ports.filePath("no-such-tty"), ports.filePath("COM99")));
    SerialPort comm;
    comm.setPortsDir(ports.path());
    comm.setPortNumber(99);
    try {
        comm.open();
        // QFAIL records the failure and returns; it throws nothing the handler below could catch.
        QFAIL("opening a missing device must fail");
    } catch (const CommError& e) {
        QCOMPARE(e.kind(), CommError::Kind::NoDevice);
        QCOMPARE(e.device(), QString("COM99"));
        // arg() is used only where there is a %1 to fill, as Qt warns about a string without one.
        QCOMPARE(e.detail(), detail.contains("%1") ? detail.arg(ports.path()) : detail);
    }
    QVERIFY(!comm.isOpen());
}

void TestSerialPort::badSettingsAreRefused() {
    SerialPort comm;
    // Each text is wrong in one way: missing fields, speed, parity, data bits, stop bits, or
    // nothing at all. A refusal must leave the defaults whole: "4800,n,8,3" may not leave the
    // speed at 4800.
    for (const char* text : {"4800", "fast,n,8,1", "4800,x,8,1", "4800,n,9,1", "4800,n,8,3", ""}) {
        QVERIFY_THROWS_EXCEPTION(CommError, comm.setLineSettings(QString::fromLatin1(text)));
        QCOMPARE(comm.lineSettings(), QString("9600,n,8,1"));
    }
    comm.setLineSettings("4800,e,7,2");
    QCOMPARE(comm.lineSettings(), QString("4800,e,7,2"));
}

void TestSerialPort::pulledDeviceClosesPortAndIdles() {
    LinkedPort port;
    QSignalSpy lost(&port.comm, &SerialPort::portLost);
    port.comm.open();
    QVERIFY(port.pty.write(QByteArray("abc")));
    QVERIFY(QTest::qWaitFor([&] { return port.comm.bytesAvailable() == 3; }, 5000));

    // A hang-up is a disconnect, not a read failure.
    port.pty.closeMaster();
    QVERIFY(lost.wait(5000));
    QVERIFY(!port.comm.isOpen());
    QCOMPARE(lost.first().first().toString(), QString("the device was disconnected"));

    // Left open, a dead descriptor keeps the event loop spinning at full speed.
    const double before = processCpuSeconds();
    // The loop runs for a second with nothing to do. Spinning would cost about 1.0 CPU seconds, so
    // the 0.2 limit tells the two apart with room for ordinary work.
    QTest::qWait(1000);
    const double used = processCpuSeconds() - before;
    QVERIFY2(used < 0.2, qPrintable(QString("CPU seconds while idle: %1").arg(used)));
    // The loss is reported once, even after another second of event processing.
    QCOMPARE(lost.count(), 1);
}

// The logger reads through the same component and tells why it stopped.
void TestSerialPort::loggerSaysAHangUpIsADisconnect() {
    QTemporaryDir ports;
    vantor::PseudoTerminal pty;
    QVERIFY(QFile::link(pty.slavePath(), ports.filePath("COM6")));
    QProcess log;
    log.start(QStringLiteral(VANTOR_LOG_PROGRAM), {"--ports-dir", ports.path(), "--port", "6", "--no-resume"});
    QVERIFY(log.waitForStarted(20000));
    QByteArray err;
    // Output comes in pieces, so it is gathered until the start-up text is complete. Hanging up
    // earlier could hit the logger before it has the port open. Each wait gives up after 20
    // seconds.
    while (!err.contains("Ctrl-C ends") && log.waitForReadyRead(20000))
        err += log.readAllStandardError();
    QVERIFY2(err.contains("logging COM6"), err.constData());
    pty.closeMaster();
    QVERIFY(log.waitForFinished(20000));
    err += log.readAllStandardError();
    QCOMPARE(log.exitCode(), 1);
    QVERIFY2(err.contains("went away: the device was disconnected"), err.constData());
}

// Gives the tests a QCoreApplication, hence an event loop without a display. The .moc include
// follows because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSerialPort)
#include "test_serial_port.moc"
