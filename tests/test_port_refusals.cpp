// What Lumaret's box says when File > Open Port... cannot open the port: a device another
// reader holds through another COMn link is busy, with the holder named, and a link that
// loops or leads to no serial port says so instead of an ioctl's error.
#include "ui_driver.h"

#include "pseudo_terminal.h"
#include "serial_port.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTextDocumentFragment>

#include <unistd.h>

namespace {

// Drives the window through one refused port for each row of a table. A row pairs a kind of
// refusal with the reason expected for it; the test first builds that state as a COM7 link in a
// temporary ports folder, then writes the settings, starts the window and goes through the menu
// and the port dialog. The message box's text is caught on the way and compared at the end.
enum class Refusal { BusyElsewhere, Loop, Folder, OtherDevice };

constexpr int kPort = 7;

}  // namespace

// QFETCH and addColumn carry values in a QVariant, which needs this declaration, and it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Refusal)

class TestPortRefusals : public testing::WindowTest {
    Q_OBJECT
private slots:
    void init() { fresh(); }
    void cleanup() { tearDown(); }

    void boxSaysWhy_data() {
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<QString>("reason");
        // %1 and %2 stay open here, as the process is known only at run time.
        QTest::newRow("held through another link")
            << Refusal::BusyElsewhere << QStringLiteral("is busy: %1 (process %2) has it open.");
        QTest::newRow("a link to itself") << Refusal::Loop
                                          << QStringLiteral("COM7 links in a loop (COM7 -> COM7), so it names no device");
        QTest::newRow("a link to a folder") << Refusal::Folder << QStringLiteral("is not a serial port: it is a folder.");
        QTest::newRow("a link to /dev/null")
            << Refusal::OtherDevice << QStringLiteral("is not a serial port: it is a device of another kind.");
    }
    void boxSaysWhy() {
        QFETCH(Refusal, refusal);
        QFETCH(QString, reason);
        const QDir ports(temp->paths.portsDir);
        const QString link = ports.filePath(QStringLiteral("COM%1").arg(kPort));
        // Both outlive the switch, since the device must still be held when the dialog tries to
        // open it.
        vantor::PseudoTerminal pty;
        vantor::core::SerialPort holder;
        switch (refusal) {
        case Refusal::BusyElsewhere: {
            QVERIFY2(pty.isOpen(), qPrintable(pty.error()));
            QVERIFY(temp->linkPort(kPort, pty));
            // COM7 and COM8 lead to the same pseudo-terminal; the holder takes it through COM8,
            // the window asks for COM7.
            QVERIFY(temp->linkPort(kPort + 1, pty));
            holder.setPortsDir(temp->paths.portsDir);
            holder.setPortNumber(kPort + 1);
            holder.open();
            // The holder lives in this test's own process, so the expected name and number are its
            // own; comm ends with a newline, hence the trimming.
            QFile comm(QStringLiteral("/proc/self/comm"));
            QVERIFY(comm.open(QIODevice::ReadOnly));
            reason = reason.arg(QString::fromLocal8Bit(comm.readAll().trimmed())).arg(::getpid());
            break;
        }
        case Refusal::Loop:
            // A relative target resolves in the link's own folder, so COM7 leads to itself.
            QVERIFY(QFile::link(QStringLiteral("COM7"), link));
            break;
        case Refusal::Folder:
            QVERIFY(ports.mkdir(QStringLiteral("folder")));
            QVERIFY(QFile::link(ports.filePath(QStringLiteral("folder")), link));
            break;
        case Refusal::OtherDevice:
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
            break;
        }
        temp->writeSettings(QByteArray(1, char(kPort)) + '\x02');
        lumaret::DebugViewWindow& w = start();
        const testing::Monitor m(w);
        QString said;
        // Both handlers are set before the menu is chosen.
        testing::WhenModal<QMessageBox> onMessage([&](QMessageBox* box) {
            // Flattening the HTML lets the reason match as plain text: "-&gt;" would read "->".
            said = QTextDocumentFragment::fromHtml(box->informativeText()).toPlainText();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        testing::WhenModal<lumaret::PortDialog> onDialog(
            [](lumaret::PortDialog* d) { QTest::mouseClick(testing::PortDialogDriver{d}.open(), Qt::LeftButton); });
        QVERIFY(testing::chooseMenu(w, "fileMenu", "openPortAction"));
        QVERIFY(onDialog.handled());
        QVERIFY(onMessage.handled());
        QVERIFY2(said.contains(reason), qPrintable(said));
        QVERIFY2(!said.contains(QLatin1String("ioctl")), qPrintable(said));
        QVERIFY(m.isClosedState());
        // The other reader still has the device.
        if (refusal == Refusal::BusyElsewhere)
            QVERIFY(holder.isOpen());
    }
};

QTEST_MAIN(TestPortRefusals)
#include "test_port_refusals.moc"
