// Start-up, shut-down, the settings file as the window uses it, the help window, and the
// program ending on a signal.
#include "lifecycle.h"
#include "ui_driver.h"

#include "decoder.h"

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <csignal>

using namespace testing;

namespace {

enum class Stored { None, Bytes, Directory, Unreadable };

// True once the process has handlers for all of sigs, so a signal sent now is caught.
bool CatchesSignals(qint64 pid, std::initializer_list<int> sigs) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:"))
            continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        if (!ok)
            return false;
        for (int sig : sigs)
            if (!(mask & (1ull << (sig - 1))))
                return false;
        return true;
    }
    return false;
}

}  // namespace

Q_DECLARE_METATYPE(Stored)

class TestLifecycle : public testing::WindowTest {
    Q_OBJECT

private slots:
    void init() { Fresh(); }
    void cleanup() { TearDown(); }

    void startUpAndShutDown_data() {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("checked");   // the View item with the check mark
        QTest::addColumn<QByteArray>("written");  // the file after shut-down; empty: left alone
        QTest::newRow("no file") << Stored::None << QByteArray() << 1 << 2 << "mnuViewBin" << QByteArray("\x01\x02", 2);
        QTest::newRow("empty file") << Stored::Bytes << QByteArray() << 0 << 0 << "mnuViewDec" << QByteArray("\x00\x00", 2);
        QTest::newRow("one byte") << Stored::Bytes << QByteArray("\x07", 1) << 7 << 0 << "mnuViewDec"
                                  << QByteArray("\x07\x00", 2);
        QTest::newRow("hexadecimal") << Stored::Bytes << QByteArray("\x0C\x01", 2) << 12 << 1 << "mnuViewHex"
                                     << QByteArray("\x0C\x01", 2);
        QTest::newRow("display byte 3") << Stored::Bytes << QByteArray("\x04\x03", 2) << 4 << 3 << "mnuViewDec"
                                        << QByteArray("\x04\x03", 2);
        QTest::newRow("five bytes") << Stored::Bytes << QByteArray("\x05\x02\xAA\xBB\xCC", 5) << 5 << 2 << "mnuViewBin"
                                    << QByteArray("\x05\x02\xAA\xBB\xCC", 5);
        QTest::newRow("directory of that name") << Stored::Directory << QByteArray() << 1 << 2 << "mnuViewBin" << QByteArray();
        QTest::newRow("unreadable file") << Stored::Unreadable << QByteArray() << 1 << 2 << "mnuViewBin" << QByteArray();
    }
    void startUpAndShutDown() {
        QFETCH(Stored, stored);
        QFETCH(QByteArray, bytes);
        QFETCH(int, port);
        QFETCH(int, mode);
        QFETCH(QString, checked);
        QFETCH(QByteArray, written);
        const QString file = temp->settingsFile();
        switch (stored) {
        case Stored::None: break;
        case Stored::Bytes: temp->writeSettings(bytes); break;
        case Stored::Directory: QVERIFY(QDir().mkpath(file)); break;
        // Opens but fails every read, even for root.
        case Stored::Unreadable: QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), file)); break;
        }

        frmDebugView& w = Start();
        QCOMPARE(int(w.vantorPortNum), port);
        QCOMPARE(int(w.displayMode), mode);
        QVERIFY(!w.vantorOpen);
        for (QAction* item : {w.mnuViewDec, w.mnuViewHex, w.mnuViewBin})
            QCOMPARE(item->isChecked(), item->objectName() == checked);
        QVERIFY(IsClosedState(w));
        for (auto* l : w.lblByteDisplay)
            QVERIFY(l->caption().isEmpty());
        for (auto* l : w.lblWordDisplay)
            QVERIFY(l->caption().isEmpty());
        QCOMPARE(w.lblDECdisp[3]->caption(), QStringLiteral("000"));
        QCOMPARE(w.lblWordDec[1]->caption(), QStringLiteral("000000"));
        for (auto* l : w.Label3)
            QVERIFY(l->caption().isEmpty());
        QVERIFY(w.Label4->caption().isEmpty());
        QCOMPARE(w.image, lumaret::RegisterImage{});

        QVERIFY(ChooseMenu(w, w.mnuFile, w.mnuFileExit));
        QVERIFY(w.isUnloaded());
        QVERIFY(!w.isVisible());
        if (!written.isEmpty())
            QCOMPARE(temp->readSettings(), written);
        else
            QCOMPARE(QFileInfo(file).isDir() || QFileInfo(file).isSymLink(), true);  // left as it was
    }

    // An installed program in a folder that takes no new file keeps its settings per user.
    void programFolderTakesNoFile_data() {
        QTest::addColumn<QByteArray>("userFile");  // empty: none yet
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("mode");
        QTest::newRow("first run") << QByteArray() << 1 << 2;
        QTest::newRow("remembered") << QByteArray("\x06\x01", 2) << 6 << 1;
    }
    void programFolderTakesNoFile() {
        QFETCH(QByteArray, userFile);
        QFETCH(int, port);
        QFETCH(int, mode);
        // Even root cannot create a file below a regular file.
        const QString blocker = temp->root.filePath(QStringLiteral("installed"));
        QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));
        temp->paths.programDir = blocker + QStringLiteral("/bin");
        const QString userPath = QDir(temp->paths.userConfigDir).filePath(QStringLiteral("Lumaret.set"));
        if (!userFile.isEmpty()) {
            QVERIFY(QDir().mkpath(temp->paths.userConfigDir));
            QFile f(userPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(userFile);
        }

        frmDebugView& w = Start();
        QCOMPARE(int(w.vantorPortNum), port);
        QCOMPARE(int(w.displayMode), mode);
        w.close();  // the close box
        QVERIFY(w.isUnloaded());
        QFile f(userPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(1, char(port)) + char(mode));
    }

    void helpWindow() {
        frmDebugView& w = Start();
        WhenModal<frmHelp> onHelp([&](frmHelp* h) {
            QCOMPARE(h->windowTitle(), QStringLiteral("Help"));
            QCOMPARE(h->parentWidget(), &w);
            QVERIFY(h->isModal());
            QVERIFY((h->frameGeometry().center() - w.frameGeometry().center()).manhattanLength() <= 2);
            QCOMPARE(h->size(), QSize(346, 250));
            QCOMPARE(h->minimumSize(), h->maximumSize());
            QVERIFY(!(h->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            struct Expected { QLabel* label; QRect geometry; const char* text; Qt::Alignment align; };
            const Expected labels[] = {
                {h->Label1, {16, 16, 281, 17}, "Using the Vantor DEBUG Viewer", Qt::AlignLeft},
                {h->Label6, {16, 48, 25, 17}, "1)", Qt::AlignRight},
                {h->Label2, {48, 48, 273, 33}, "Download a program to the Vantor with at least one DEBUG instruction.", Qt::AlignLeft},
                {h->Label7, {16, 88, 25, 17}, "2)", Qt::AlignRight},
                {h->Label3, {48, 88, 273, 25}, "Close the Quorlin IDE Debug Terminal Window.", Qt::AlignLeft},
                {h->Label8, {16, 120, 25, 17}, "3)", Qt::AlignRight},
                {h->Label4, {48, 120, 273, 33}, "Use File \\ Open Port to select and open the Vantor programming port.", Qt::AlignLeft},
                {h->Label9, {16, 160, 25, 17}, "4)", Qt::AlignRight},
                {h->Label5, {48, 160, 273, 33}, "Use the View menu to select display type (DEC, HEX, or BIN).", Qt::AlignLeft},
            };
            for (const auto& e : labels) {
                QCOMPARE(e.label->geometry(), e.geometry);
                QCOMPARE(e.label->text(), QString::fromLatin1(e.text));
                QCOMPARE(e.label->alignment() & Qt::AlignHorizontal_Mask, e.align);
                // Nothing is cut off.
                QVERIFY2(e.label->heightForWidth(e.geometry.width()) <= e.geometry.height(), e.text);
            }
            QVERIFY(h->Label1->font().bold());
            QCOMPARE(h->Label1->font().pixelSize(), 11);
            QCOMPARE(h->cmdOkay->geometry(), QRect(256, 208, 73, 25));
            QCOMPARE(h->cmdOkay->text(), QStringLiteral("Okay"));
            QCOMPARE(h->focusWidget(), h->cmdOkay);
            PressKey(h, Qt::Key_Tab);
            QCOMPARE(h->focusWidget(), h->cmdOkay);  // the only control that takes the focus
            QTest::mouseClick(h->cmdOkay, Qt::LeftButton);
            QVERIFY(!h->isVisible());
        });
        QVERIFY(ChooseMenu(w, w.mnuHelp, w.mnuHelpContents));
        QVERIFY(onHelp.handled());

        // Loaded afresh, and the close box just closes it.
        WhenModal<frmHelp> again([](frmHelp* h) { h->close(); });
        QVERIFY(ChooseMenu(w, w.mnuHelp, w.mnuHelpContents));
        QVERIFY(again.handled());
        QVERIFY(w.isVisible() && !w.isUnloaded());
    }

    // Shut-down while a modal window is up, as when a logout or a signal arrives: the
    // settings are written, the port closed, and the other window closed too. The help
    // window leaves the timer and receive events running meanwhile.
    void shutDownWithAModalWindowUp_data() {
        QTest::addColumn<bool>("help");
        QTest::newRow("help window over an open port") << true;
        QTest::newRow("port dialog") << false;
    }
    void shutDownWithAModalWindowUp() {
        QFETCH(bool, help);
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(1, pty));
        frmDebugView& w = Start();
        {
            WhenModal<frmCommSelect> onDialog([](frmCommSelect* d) { QTest::mouseClick(d->cmdOpen, Qt::LeftButton); });
            QVERIFY(ChooseMenu(w, w.mnuFile, w.mnuFileOpen));
            QVERIFY(IsOpenState(w, 1));
        }
        // The dialog comes up only while closed; vantorOpen stays set from the Open before.
        if (!help)
            QVERIFY(ChooseMenu(w, w.mnuFile, w.mnuFileClose));
        const auto act = [&](QWidget* up) {
            if (help) {
                const QByteArray packet = lumaret::EncodePacket([] {
                    lumaret::RegisterImage image;
                    image.regBytes[0] = 42;
                    lumaret::AssembleWords(image);
                    return image;
                }());
                QVERIFY(pty.write(packet + packet + packet));
                QVERIFY(QTest::qWaitFor([&] { return w.lblDECdisp[3]->caption() == QLatin1String("42"); }));
            }
            w.close();
            QVERIFY(!up->isVisible());
        };
        WhenModal<frmHelp> onHelp(act);
        WhenModal<frmCommSelect> onDialog(act);
        QVERIFY(ChooseMenu(w, help ? w.mnuHelp : w.mnuFile, help ? w.mnuHelpContents : w.mnuFileOpen));
        QVERIFY(help ? onHelp.handled() : onDialog.handled());
        QVERIFY(w.isUnloaded());
        // Closed, and the Open Port command (which has returned by now) did not reopen it.
        QVERIFY(!w.MSComm1.PortOpen());
        QVERIFY(!w.Timer1.isActive());
        QCOMPARE(temp->readSettings(), QByteArray("\x01\x02", 2));
    }

    // Shut-down runs once, however many ways the end is announced.
    void shutDownRunsOnce() {
        frmDebugView& w = Start();
        w.close();
        QVERIFY(QFile::remove(temp->settingsFile()));
        w.Form_Unload();  // what the end of the event loop runs
        QVERIFY(!QFile::exists(temp->settingsFile()));
    }

    // The real program, ended by a signal, runs the same shut-down and writes its file.
    void signalEndsThroughShutDown_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM (logout, kill)") << int(SIGTERM);
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
        QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
    }
    void signalEndsThroughShutDown() {
        QFETCH(int, sig);
        // The settings file lives beside the program, so the program runs from a copy.
        const QString program = QDir(temp->paths.programDir).filePath(QStringLiteral("lumaret"));
        QVERIFY(QFile::copy(QStringLiteral(LUMARET_EXE), program));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp->root.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(env);
        process.start(program, {});
        QVERIFY(process.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return CatchesSignals(process.processId(), {SIGTERM, SIGINT, SIGHUP}); }, 20000));
        QCOMPARE(::kill(pid_t(process.processId()), sig), 0);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(temp->readSettings(), QByteArray("\x01\x02", 2));
    }
};

QTEST_MAIN(TestLifecycle)
#include "test_lifecycle.moc"
