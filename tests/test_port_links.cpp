// COMn links in the ports folder: which device a number comes to, what the user is told when
// it comes to none, and which links a program publishing a port may take over.
#include "port_claim.h"
#include "pseudo_terminal.h"
#include "serial_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantor::core;

namespace {

constexpr int kNumber = 4;
const QStringList kFiveAdapters = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyUSB4"};

// A program of ours that published target as COMn in another process, for as long as this lives.
class Publisher {
public:
    // role as a program of ours records it; an empty one as older programs wrote none.
    Publisher(const QString& portsDir, int n, const QString& target, const QString& role = QStringLiteral("test module")) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            QString error;
            const char ok = vantor::claimPort(portsDir, n, target, {}, error, role) == vantor::Claim::Ok ? 'y' : 'n';
            [[maybe_unused]] const auto written = ::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = 'n';
        claimed_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~Publisher() { kill(); }
    bool claimed() const { return claimed_; }
    // As an out-of-memory kill or `kill -9` would: no chance to remove anything.
    void kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool claimed_ = false;
};

// The situations a ports folder can be in for one number, each over real pseudo-terminals.
enum class Setup { None, Live, LiveWithoutRole, Dangling, Stale, StaleDangling, HandMade, HandMadeOverOldRecord };

struct Folder {
    QTemporaryDir dir;
    vantor::PseudoTerminal pty;    // the link's device, where there is one
    vantor::PseudoTerminal other;  // someone else's terminal
    std::unique_ptr<Publisher> owner;

    QString link() const { return portLinkPath(dir.path(), kNumber); }
    QString gone() const { return dir.filePath("ttyUSB3"); }  // never existed

    bool make(Setup setup) {
        switch (setup) {
        case Setup::None:
            return true;
        case Setup::Live:
        case Setup::LiveWithoutRole:
            owner = std::make_unique<Publisher>(dir.path(), kNumber, pty.slavePath(),
                                                setup == Setup::Live ? QStringLiteral("test module") : QString());
            return owner->claimed();
        case Setup::Dangling:
            return QFile::link(gone(), link());
        case Setup::Stale:
        case Setup::StaleDangling:
            owner = std::make_unique<Publisher>(dir.path(), kNumber, setup == Setup::Stale ? pty.slavePath() : gone());
            if (!owner->claimed())
                return false;
            owner->kill();
            return QFileInfo(link()).isSymLink();
        case Setup::HandMade:
            return QFile::link(pty.slavePath(), link());
        case Setup::HandMadeOverOldRecord:
            // A stale link the user replaced by hand; its old record stays behind.
            if (!make(Setup::Stale) || !QFile::remove(link()))
                return false;
            return QFile::exists(portLockPath(link())) && QFile::link(other.slavePath(), link());
        }
        return false;
    }
};

}  // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(vantor::Claim)

class TestPortLinks : public QObject {
    Q_OBJECT
private slots:
    void resolution_data();
    void resolution();
    void claim_data();
    void claim();
    void killedModuleLeavesAStaleLinkTheNextOneTakes();
    void description_data();
    void description();
    void adapterNames_data();
    void adapterNames();
};

void TestPortLinks::resolution_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("device");  // "link": the link itself
    QTest::addColumn<QString>("reason");  // %1: the missing target
    const QString noDevice = "There is no device for COM4 on this system.";
    const QString missing = "COM4 links to %1, which is not there";
    QTest::newRow("none: the system's 4th") << Setup::None << kFiveAdapters << "/dev/ttyUSB3"
                                            << "";
    QTest::newRow("none, nothing listed") << Setup::None << QStringList{} << "" << noDevice;
    QTest::newRow("live") << Setup::Live << kFiveAdapters << "link"
                          << "";
    QTest::newRow("dangling: not the system's 4th") << Setup::Dangling << kFiveAdapters << "" << missing;
    QTest::newRow("dangling, nothing listed") << Setup::Dangling << QStringList{} << "" << missing;
    QTest::newRow("stale owner: no link") << Setup::Stale << kFiveAdapters << "/dev/ttyUSB3"
                                          << "";
    QTest::newRow("stale owner: not the terminal") << Setup::Stale << QStringList{} << "" << noDevice;
    QTest::newRow("stale owner, dangling") << Setup::StaleDangling << kFiveAdapters << "/dev/ttyUSB3"
                                           << "";
    QTest::newRow("hand-made") << Setup::HandMade << kFiveAdapters << "link"
                               << "";
    QTest::newRow("hand-made over an old record") << Setup::HandMadeOverOldRecord << QStringList{} << "link"
                                                  << "";
}

void TestPortLinks::resolution() {
    QFETCH(Setup, setup);
    QFETCH(QStringList, system);
    QFETCH(QString, device);
    QFETCH(QString, reason);
    Folder folder;
    QVERIFY(folder.pty.isOpen() && folder.other.isOpen());
    QVERIFY(folder.make(setup));

    const QString expected = device == "link" ? folder.link() : device;
    const PortLookup found = lookUpPort(kNumber, folder.dir.path(), system);
    QCOMPARE(found.device, expected);
    QCOMPARE(found.reason, reason.contains("%1") ? reason.arg(folder.gone()) : reason);
    QCOMPARE(resolvePort(kNumber, folder.dir.path(), system), expected);
    // Looking never changes the folder.
    QCOMPARE(QFileInfo(folder.link()).isSymLink(), setup != Setup::None);

    if (!system.isEmpty() && device != "link")
        return;  // the listed adapters are not on this machine
    SerialPort comm;
    comm.setPortsDir(folder.dir.path());
    comm.setPortNumber(kNumber);
    comm.setLineSettings("4800,n,8,1");
    if (device.isEmpty()) {
        try {
            comm.open();
            QFAIL("there is no device to open");
        } catch (const CommError& e) {
            QCOMPARE(e.kind(), CommError::Kind::NoDevice);
            QCOMPARE(e.detail(), found.reason);
        }
        return;
    }
    // The device the link names, and no other: its bytes arrive.
    comm.open();
    vantor::PseudoTerminal& linked = setup == Setup::HandMadeOverOldRecord ? folder.other : folder.pty;
    QVERIFY(linked.write(QByteArray("which")));
    QVERIFY(QTest::qWaitFor([&] { return comm.bytesAvailable() >= 5; }, 5000));
    QCOMPARE(comm.readAll(), QByteArray("which"));
}

void TestPortLinks::claim_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<vantor::Claim>("result");
    QTest::addColumn<QString>("after");  // where the link points afterwards: "ours", "before", or "" for no link
    QTest::newRow("none") << Setup::None << QStringList{} << vantor::Claim::Ok << "ours";
    QTest::newRow("none, the system's port") << Setup::None << kFiveAdapters << vantor::Claim::Taken << "";
    QTest::newRow("live") << Setup::Live << QStringList{} << vantor::Claim::Taken << "before";
    QTest::newRow("dangling") << Setup::Dangling << QStringList{} << vantor::Claim::Taken << "before";
    QTest::newRow("stale owner") << Setup::Stale << QStringList{} << vantor::Claim::Ok << "ours";
    QTest::newRow("stale owner, dangling") << Setup::StaleDangling << QStringList{} << vantor::Claim::Ok << "ours";
    // Stale counts as no link, so the number is the system's; the stale link goes all the same.
    QTest::newRow("stale owner, the system's port") << Setup::Stale << kFiveAdapters << vantor::Claim::Taken << "";
    QTest::newRow("hand-made") << Setup::HandMade << QStringList{} << vantor::Claim::Taken << "before";
    QTest::newRow("hand-made over an old record")
        << Setup::HandMadeOverOldRecord << QStringList{} << vantor::Claim::Taken << "before";
}

void TestPortLinks::claim() {
    QFETCH(Setup, setup);
    QFETCH(QStringList, system);
    QFETCH(vantor::Claim, result);
    QFETCH(QString, after);
    Folder folder;
    QVERIFY(folder.make(setup));
    const QByteArray before = rawLinkTarget(folder.link());

    vantor::PseudoTerminal mine;
    QString error;
    QCOMPARE(vantor::claimPort(folder.dir.path(), kNumber, mine.slavePath(), system, error), result);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray now = rawLinkTarget(folder.link());
    if (after == "ours")
        QCOMPARE(now, QFile::encodeName(mine.slavePath()));
    else if (after == "before")
        QCOMPARE(now, before);
    else
        QVERIFY(!QFileInfo(folder.link()).isSymLink());
    if (result != vantor::Claim::Ok)
        return;

    // Ours is live to everyone else, here too: a second claim is refused and readers use it.
    QCOMPARE(vantor::claimPort(folder.dir.path(), kNumber, folder.other.slavePath(), system, error), vantor::Claim::Taken);
    QCOMPARE(resolvePort(kNumber, folder.dir.path(), kFiveAdapters), folder.link());
    vantor::releasePort(folder.link(), mine.slavePath());
    QVERIFY(!QFileInfo(folder.link()).isSymLink());
    QVERIFY(!QFileInfo(portLockPath(folder.link())).exists());
}

// The real module, killed where it cannot clean up: its link must not send a reader to the
// pseudo-terminal number the system hands out next, and the next module takes the number.
void TestPortLinks::killedModuleLeavesAStaleLinkTheNextOneTakes() {
    QTemporaryDir dir;
    // Past the system's own ports, which the module leaves alone.
    const QStringList system = systemPortLocations();
    const int n = int(system.size()) + 1;
    QVERIFY(n <= kHighestPort);
    const QString number = QString::number(n);
    const auto start = [&](QProcess& sim) {
        sim.start(QStringLiteral(VANTOR_SIM_PROGRAM), {"--ports-dir", dir.path(), "--port", number});
        const bool started = sim.waitForStarted(20000);
        while (started && !sim.canReadLine() && sim.waitForReadyRead(20000)) {
        }
        const QRegularExpression line("^vantor-sim: virtual module on COM" + number + " \\((\\S+)\\)\n$");
        return line.match(QString::fromLocal8Bit(sim.readLine())).captured(1);
    };
    const QString link = portLinkPath(dir.path(), n);
    QProcess first;
    const QString firstSlave = start(first);
    QVERIFY(!firstSlave.isEmpty());
    QCOMPARE(resolvePort(n, dir.path(), system), link);
    QCOMPARE(describePort(n, dir.path(), system).what, QStringLiteral("virtual module"));
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(20000));
    QCOMPARE(QFileInfo(link).symLinkTarget(), firstSlave);  // left behind
    QVERIFY(isStaleLink(link));
    QCOMPARE(lookUpPort(n, dir.path(), system).reason, QString("There is no device for COM%1 on this system.").arg(n));

    QProcess second;
    const QString secondSlave = start(second);
    QVERIFY2(!secondSlave.isEmpty(), second.readAllStandardError().constData());
    QCOMPARE(QFileInfo(link).symLinkTarget(), secondSlave);
    QCOMPARE(resolvePort(n, dir.path(), system), link);
    second.terminate();
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo(portLockPath(link)).exists());
}

void TestPortLinks::description_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("what");
    const QStringList fourOnBoard = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    QTest::newRow("nothing") << Setup::None << QStringList{} << "no device";
    QTest::newRow("the system's adapter") << Setup::None << kFiveAdapters << "serial adapter";
    QTest::newRow("the system's port") << Setup::None << fourOnBoard << "serial port";
    QTest::newRow("a program's link") << Setup::Live << QStringList{} << "test module";
    // An older program wrote no role; this test program is neither of ours by name.
    QTest::newRow("a program's link without a role") << Setup::LiveWithoutRole << QStringList{} << "virtual port";
    QTest::newRow("a stale link") << Setup::Stale << QStringList{} << "no device";
    QTest::newRow("a stale link over the system's port") << Setup::Stale << fourOnBoard << "serial port";
    QTest::newRow("dangling") << Setup::Dangling << kFiveAdapters << "no device";
    QTest::newRow("hand-made") << Setup::HandMade << QStringList{} << "pseudo-terminal";
    // The record left behind names another target: it is not this link's owner.
    QTest::newRow("hand-made over an old record") << Setup::HandMadeOverOldRecord << QStringList{} << "pseudo-terminal";
}

void TestPortLinks::description() {
    QFETCH(Setup, setup);
    QFETCH(QStringList, system);
    QFETCH(QString, what);
    Folder folder;
    QVERIFY(folder.make(setup));
    const PortDescription d = describePort(kNumber, folder.dir.path(), system);
    QCOMPARE(d.what, what);
    QCOMPARE(d.device, resolvePort(kNumber, folder.dir.path(), system));
    QCOMPARE(readPortOwner(folder.link()).live, setup == Setup::Live || setup == Setup::LiveWithoutRole);
}

void TestPortLinks::adapterNames_data() {
    QTest::addColumn<QString>("byId");     // the by-id link's name to the device, or none
    QTest::addColumn<QString>("product");  // the USB device's product file, or none
    QTest::addColumn<QString>("name");
    QTest::newRow("by-id") << "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
                           << "FT232R USB UART"
                           << "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QTest::newRow("sysfs product") << ""
                                   << "  FT232R USB\nUART \n"
                                   << "FT232R USB UART";
    QTest::newRow("neither") << ""
                             << ""
                             << "";
}

void TestPortLinks::adapterNames() {
    QFETCH(QString, byId);
    QFETCH(QString, product);
    QFETCH(QString, name);
    // A small copy of the system's folders: /dev, /dev/serial/by-id and /sys/class/tty with
    // the tty's device under its USB interface.
    QTemporaryDir root;
    QDir dir(root.path());
    QVERIFY(dir.mkpath("dev/serial/by-id") && dir.mkpath("sys/devices/usb1/1-1/1-1:1.0/ttyUSB7") &&
            dir.mkpath("sys/class/tty/ttyUSB7"));
    const QString device = dir.filePath("dev/ttyUSB7");
    QFile node(device);
    QVERIFY(node.open(QIODevice::WriteOnly));
    node.close();
    QVERIFY(QFile::link(dir.filePath("sys/devices/usb1/1-1/1-1:1.0"), dir.filePath("sys/class/tty/ttyUSB7/device")));
    if (!byId.isEmpty())
        QVERIFY(QFile::link("../../ttyUSB7", dir.filePath("dev/serial/by-id/" + byId)));
    // Another adapter's link is not this one's name.
    QVERIFY(QFile::link(dir.filePath("dev/elsewhere"), dir.filePath("dev/serial/by-id/usb-other-if00-port0")));
    if (!product.isEmpty()) {
        QFile file(dir.filePath("sys/devices/usb1/1-1/product"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(product.toUtf8());
    }
    QCOMPARE(adapterName(device, dir.filePath("dev/serial/by-id"), dir.filePath("sys/class/tty")), name);
    // A device that is not there has no name, whatever the folders hold.
    QCOMPARE(adapterName(dir.filePath("dev/ttyUSB8"), dir.filePath("dev/serial/by-id"), dir.filePath("sys/class/tty")),
             QString());
}

QTEST_GUILESS_MAIN(TestPortLinks)
#include "test_port_links.moc"
