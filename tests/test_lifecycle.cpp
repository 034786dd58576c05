// Start-up, shut-down, the settings file as the window uses it, the help window, and the
// program ending on a signal.
#include "dialogs/help_window.h"
#include "ui_driver.h"

#include "decoder.h"

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace testing;

namespace {

enum class Stored { None, Bytes, Directory, Unreadable };

constexpr char kSaveFailure[] = "Lumaret: could not save the settings to ";

// True once the process has handlers for all of sigs, so a signal sent now is caught.
bool catchesSignals(qint64 pid, std::initializer_list<int> sigs) {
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

// The lines of what a program wrote on standard error that report a settings file it could
// not write.
QList<QByteArray> saveFailures(const QByteArray& err) {
    QList<QByteArray> found;
    for (const QByteArray& line : err.split('\n'))
        if (line.startsWith(kSaveFailure))
            found << line;
    return found;
}

// Checks that err reports, once, that the settings could not be written to path, with a reason.
bool reportsSaveFailureOnce(const QByteArray& err, const QString& path) {
    const QList<QByteArray> lines = saveFailures(err);
    if (lines.size() != 1) {
        qWarning("settings failures reported %d times in: %s", int(lines.size()), err.constData());
        return false;
    }
    const QByteArray head = kSaveFailure + QDir::toNativeSeparators(path).toLocal8Bit() + ": ";
    if (!lines.first().startsWith(head) || lines.first().trimmed().size() <= head.trimmed().size()) {
        qWarning("unexpected report: %s", lines.first().constData());
        return false;
    }
    return true;
}

// This process's standard error while it lives, kept in a file to read back.
class StderrCapture {
public:
    StderrCapture() {
        if (!file_.open())
            return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        if (saved_ >= 0)
            ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool capturing() const { return saved_ >= 0; }
    // Ends the capture and returns what was written.
    QByteArray finish() {
        restore();
        QFile read(file_.fileName());
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};
}  // namespace

Q_DECLARE_METATYPE(Stored)

class TestLifecycle : public testing::WindowTest {
    Q_OBJECT

    // Puts what a row names where the settings file goes.
    void store(Stored stored, const QByteArray& bytes) {
        const QString file = temp->settingsFile();
        switch (stored) {
        case Stored::None:
            break;
        case Stored::Bytes:
            temp->writeSettings(bytes);
            break;
        case Stored::Directory:
            QVERIFY(QDir().mkpath(file));
            break;
        // Opens but fails every read, even for root.
        case Stored::Unreadable:
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), file));
            break;
        }
    }

    // Runs a copy of the real program with its per-user folder in configHome, waits until it
    // catches signals, sends sig, and returns what it wrote on standard error.
    QByteArray runUntilSignal(const QString& program, const QString& configHome, int sig) {
        if (!QFile::exists(program) && !QFile::copy(QStringLiteral(LUMARET_EXE), program)) {
            qWarning("cannot copy the program to %s", qPrintable(program));
            return "<not run>";
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        process.setProcessEnvironment(env);
        process.start(program, {});
        if (!process.waitForStarted())
            return "<not started>";
        if (!QTest::qWaitFor([&] { return catchesSignals(process.processId(), {SIGTERM, SIGINT, SIGHUP}); }, 20000)) {
            process.kill();
            process.waitForFinished();
            return "<no signal handlers>";
        }
        if (::kill(pid_t(process.processId()), sig) != 0 || !process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return "<did not end>";
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return "<ended with " + QByteArray::number(process.exitCode()) + ">";
        return process.readAllStandardError();
    }

private slots:
    void init() { fresh(); }
    void cleanup() { tearDown(); }

    void startUpAndShutDown_data() {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("preset");      // the number the port dialog comes up with
        QTest::addColumn<QString>("checked");     // the View item with the check mark
        QTest::addColumn<QByteArray>("written");  // the file after shut-down; empty: left alone
        QTest::newRow("no file") << Stored::None << QByteArray() << "COM1"
                                 << "binaryAction" << QByteArray("\x01\x02", 2);
        QTest::newRow("empty file") << Stored::Bytes << QByteArray() << "COM1"
                                    << "decimalAction" << QByteArray("\x00\x00", 2);
        QTest::newRow("one byte") << Stored::Bytes << QByteArray("\x07", 1) << "COM7"
                                  << "decimalAction" << QByteArray("\x07\x00", 2);
        QTest::newRow("hexadecimal") << Stored::Bytes << QByteArray("\x0C\x01", 2) << "COM12"
                                     << "hexadecimalAction" << QByteArray("\x0C\x01", 2);
        QTest::newRow("display byte 3") << Stored::Bytes << QByteArray("\x04\x03", 2) << "COM4"
                                        << "decimalAction" << QByteArray("\x04\x03", 2);
        QTest::newRow("five bytes") << Stored::Bytes << QByteArray("\x05\x02\xAA\xBB\xCC", 5) << "COM5"
                                    << "binaryAction" << QByteArray("\x05\x02\xAA\xBB\xCC", 5);
        QTest::newRow("directory of that name") << Stored::Directory << QByteArray() << "COM1"
                                                << "binaryAction" << QByteArray();
        QTest::newRow("unreadable file") << Stored::Unreadable << QByteArray() << "COM1"
                                         << "binaryAction" << QByteArray();
    }
    void startUpAndShutDown() {
        QFETCH(Stored, stored);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, preset);
        QFETCH(QString, checked);
        QFETCH(QByteArray, written);
        store(stored, bytes);
        if (QTest::currentTestFailed())
            return;
        const QString file = temp->settingsFile();

        StderrCapture err;
        QVERIFY(err.capturing());
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        for (const char* item : {"decimalAction", "hexadecimalAction", "binaryAction"})
            QCOMPARE(m.action(item)->isChecked(), checked == QLatin1String(item));
        QVERIFY(m.isClosedState());
        for (int k = 0; k < 17; ++k)
            QVERIFY(m.byteDisplay(k).isEmpty());
        for (int k = 0; k < 8; ++k)
            QVERIFY(m.wordDisplay(k).isEmpty());
        QCOMPARE(m.decDisplay(3), QStringLiteral("000"));
        QCOMPARE(m.wordDec(1), QStringLiteral("000000"));
        for (const QString& status : {m.subMode(), m.minutes(), m.temperature(), m.door()})
            QVERIFY(status.isEmpty());
        QCOMPARE(m.washMode()->currentIndex(), -1);
        for (int k = 0; k < 16; ++k)
            QVERIFY(!m.flagLit(k));
        // Nothing was opened before: the dialog's title-bar close opens nothing.
        const Kept kept = nextDialog(w);
        QCOMPARE(kept.preset, preset);
        QVERIFY(!kept.reopens);

        QVERIFY(chooseMenu(w, "fileMenu", "exitAction"));
        QVERIFY(w.isUnloaded());
        QVERIFY(!w.isVisible());
        const QByteArray reported = err.finish();
        if (!written.isEmpty()) {
            QCOMPARE(temp->readSettings(), written);
            QCOMPARE(saveFailures(reported), QList<QByteArray>());
        } else {
            QCOMPARE(QFileInfo(file).isDir() || QFileInfo(file).isSymLink(), true);  // left as it was
            QVERIFY(reportsSaveFailureOnce(reported, file));
        }
    }

    // A save killed between writing its new file and renaming it leaves that file behind;
    // the next start removes it, and nothing else of the folder's.
    void startUpRemovesLeftoversOfAKilledSave() {
        temp->writeSettings(QByteArray("\x04\x01", 2));
        const QDir folder(temp->paths.programDir);
        const QString leftover = folder.filePath(QStringLiteral(".Lumaret.set-k1LLed.tmp"));
        const QString backup = folder.filePath(QStringLiteral("Lumaret.set.backup"));
        for (const QString& path : {leftover, backup}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("\x09\x00", 2) == 2);
        }
        lumaret::DebugViewWindow& w = start();
        QVERIFY(!QFileInfo::exists(leftover));
        QVERIFY(QFileInfo::exists(backup));
        QCOMPARE(nextDialog(w).preset, QStringLiteral("COM4"));
    }

    // Whatever the file held, the registers start from nothing: shown as soon as a port is
    // open and a View command redraws them, before any packet.
    void startsFromAnEmptyImage_data() { startUpAndShutDown_data(); }
    void startsFromAnEmptyImage() {
        QFETCH(Stored, stored);
        QFETCH(QByteArray, bytes);
        store(stored, bytes);
        if (QTest::currentTestFailed())
            return;
        vantor::PseudoTerminal pty;
        QVERIFY(temp->linkPort(1, pty));
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        QVERIFY(m.openThroughMenu(1));
        QVERIFY(m.isOpenState(1));
        struct Step {
            const char* item;
            int mode;
        };
        for (const Step step :
             {Step{"decimalAction", vantor::core::kDecimal}, Step{"hexadecimalAction", vantor::core::kHexadecimal},
              Step{"binaryAction", vantor::core::kBinary}}) {
            QVERIFY(chooseMenu(w, "viewMenu", step.item));
            const auto expected = Monitor::captionsOf(vantor::core::RegisterImage{}, step.mode);
            for (auto it = expected.begin(); it != expected.end(); ++it)
                QCOMPARE(m.caption(it.key()), it.value());
        }
    }

    // An installed program in a folder that takes no new file keeps its settings per user.
    void programFolderTakesNoFile_data() {
        QTest::addColumn<QByteArray>("userFile");  // empty: none yet
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("checked");  // the View item with the check mark
        QTest::newRow("first run") << QByteArray() << 1 << 2 << "binaryAction";
        QTest::newRow("remembered") << QByteArray("\x06\x01", 2) << 6 << 1 << "hexadecimalAction";
    }
    void programFolderTakesNoFile() {
        QFETCH(QByteArray, userFile);
        QFETCH(int, port);
        QFETCH(int, mode);
        QFETCH(QString, checked);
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

        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        for (const char* item : {"decimalAction", "hexadecimalAction", "binaryAction"})
            QCOMPARE(m.action(item)->isChecked(), checked == QLatin1String(item));
        const Kept kept = nextDialog(w);
        QCOMPARE(kept.preset, QStringLiteral("COM%1").arg(port));
        QVERIFY(!kept.reopens);
        w.close();  // the close box
        QVERIFY(w.isUnloaded());
        QFile f(userPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(1, char(port)) + char(mode));
    }

    void helpWindow() {
        lumaret::DebugViewWindow& w = start();
        WhenModal<lumaret::HelpWindow> onHelp([&](lumaret::HelpWindow* h) {
            QCOMPARE(h->windowTitle(), QStringLiteral("Help"));
            QCOMPARE(h->parentWidget(), &w);
            QVERIFY(h->isModal());
            QVERIFY((h->frameGeometry().center() - w.frameGeometry().center()).manhattanLength() <= 2);
            QCOMPARE(h->size(), QSize(346, 250));
            QCOMPARE(h->minimumSize(), h->maximumSize());
            QVERIFY(!(h->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            struct Expected {
                const char* name;
                QRect geometry;
                const char* text;
                Qt::Alignment align;
            };
            const Expected labels[] = {
                {"headingLabel", {16, 16, 281, 17}, "Using the Vantor DEBUG Viewer", Qt::AlignLeft},
                {"stepNumber_1", {16, 48, 25, 17}, "1)", Qt::AlignRight},
                {"stepText_1",
                 {48, 48, 273, 33},
                 "Download a program to the Vantor with at least one DEBUG instruction.",
                 Qt::AlignLeft},
                {"stepNumber_2", {16, 88, 25, 17}, "2)", Qt::AlignRight},
                {"stepText_2", {48, 88, 273, 25}, "Close the Quorlin IDE Debug Terminal Window.", Qt::AlignLeft},
                {"stepNumber_3", {16, 120, 25, 17}, "3)", Qt::AlignRight},
                {"stepText_3",
                 {48, 120, 273, 33},
                 "Use File \\ Open Port to select and open the Vantor programming port.",
                 Qt::AlignLeft},
                {"stepNumber_4", {16, 160, 25, 17}, "4)", Qt::AlignRight},
                {"stepText_4",
                 {48, 160, 273, 33},
                 "Use the View menu to select display type (DEC, HEX, or BIN).",
                 Qt::AlignLeft},
            };
            for (const auto& e : labels) {
                auto* label = childNamed<QLabel>(h, QLatin1String(e.name));
                QVERIFY2(label, e.name);
                QCOMPARE(label->geometry(), e.geometry);
                QCOMPARE(label->text(), QString::fromLatin1(e.text));
                QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, e.align);
                // Nothing is cut off.
                QVERIFY2(label->heightForWidth(e.geometry.width()) <= e.geometry.height(), e.text);
            }
            auto* heading = childNamed<QLabel>(h, QStringLiteral("headingLabel"));
            QVERIFY(heading->font().bold());
            QCOMPARE(heading->font().pixelSize(), 11);
            auto* okay = childNamed<QPushButton>(h, QStringLiteral("okayButton"));
            QVERIFY(okay);
            QCOMPARE(okay->geometry(), QRect(256, 208, 73, 25));
            QCOMPARE(okay->text(), QStringLiteral("Okay"));
            QCOMPARE(h->focusWidget(), okay);
            pressKey(h, Qt::Key_Tab);
            QCOMPARE(h->focusWidget(), okay);  // the only control that takes the focus
            QTest::mouseClick(okay, Qt::LeftButton);
            QVERIFY(!h->isVisible());
        });
        QVERIFY(chooseMenu(w, "helpMenu", "helpContentsAction"));
        QVERIFY(onHelp.handled());

        // Loaded afresh, and the close box just closes it.
        WhenModal<lumaret::HelpWindow> again([](lumaret::HelpWindow* h) { h->close(); });
        QVERIFY(chooseMenu(w, "helpMenu", "helpContentsAction"));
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
        lumaret::DebugViewWindow& w = start();
        const Monitor m(w);
        QVERIFY(m.openThroughMenu());
        QVERIFY(m.isOpenState(1));
        // The dialog comes up only while closed; the Open before is still remembered, so a
        // dialog that merely closes would open the port again.
        if (!help)
            QVERIFY(m.closeThroughMenu());
        const auto act = [&](QWidget* up) {
            if (help) {
                const QByteArray packet = vantor::core::encodePacket([] {
                    vantor::core::RegisterImage image;
                    image.regBytes[0] = 42;
                    vantor::core::assembleWords(image);
                    return image;
                }());
                QVERIFY(pty.write(packet + packet + packet));
                QVERIFY(QTest::qWaitFor([&] { return m.decDisplay(3) == QLatin1String("42"); }));
            }
            w.close();
            QVERIFY(!up->isVisible());
        };
        WhenModal<lumaret::HelpWindow> onHelp(act);
        WhenModal<lumaret::PortDialog> onDialog(act);
        QVERIFY(help ? chooseMenu(w, "helpMenu", "helpContentsAction") : chooseMenu(w, "fileMenu", "openPortAction"));
        QVERIFY(help ? onHelp.handled() : onDialog.handled());
        QVERIFY(w.isUnloaded());
        // Closed, and the Open Port command (which has returned by now) did not reopen it.
        QVERIFY(!m.port()->isOpen());
        QVERIFY(!m.timer()->isActive());
        QCOMPARE(temp->readSettings(), QByteArray("\x01\x02", 2));
    }

    // Shut-down runs once, however many ways the end is announced.
    void shutDownRunsOnce() {
        lumaret::DebugViewWindow& w = start();
        w.close();
        QVERIFY(QFile::remove(temp->settingsFile()));
        w.shutDown();  // what the end of the event loop runs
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
        const QByteArray err = runUntilSignal(program, temp->root.filePath(QStringLiteral("config")), sig);
        QVERIFY2(!err.startsWith('<'), err.constData());
        QCOMPARE(temp->readSettings(), QByteArray("\x01\x02", 2));
        QCOMPARE(saveFailures(err), QList<QByteArray>());
    }

    // Settings that cannot be written are reported once on standard error, naming the file
    // and why, and the program still ends normally.
    void saveFailureIsReported_data() {
        QTest::addColumn<bool>("installed");  // else a folder of the file's name beside the program
        QTest::newRow("folder of that name beside the program") << false;
        QTest::newRow("installed, per-user folder cannot be made") << true;
    }
    void saveFailureIsReported() {
        QFETCH(bool, installed);
        QString programDir = temp->paths.programDir;
        QString configHome = temp->root.filePath(QStringLiteral("config"));
        QString expected;
        if (installed) {
            // An installed tree keeps nothing beside the program; the per-user folder would
            // be below a regular file, which even root cannot create.
            const QString prefix = temp->root.filePath(QStringLiteral("usr"));
            programDir = prefix + QStringLiteral("/bin");
            QVERIFY(QDir().mkpath(programDir));
            QVERIFY(QDir().mkpath(prefix + QStringLiteral("/share/applications")));
            QFile desktop(prefix + QStringLiteral("/share/applications/lumaret.desktop"));
            QVERIFY(desktop.open(QIODevice::WriteOnly));
            desktop.close();
            const QString blocker = temp->root.filePath(QStringLiteral("home-file"));
            QFile block(blocker);
            QVERIFY(block.open(QIODevice::WriteOnly));
            block.close();
            configHome = blocker + QStringLiteral("/config");
            expected = configHome + QStringLiteral("/Lumaret/Lumaret.set");
        } else {
            expected = QDir(programDir).filePath(QStringLiteral("Lumaret.set"));
            QVERIFY(QDir().mkpath(expected));
        }
        const QString program = QDir(programDir).filePath(QStringLiteral("lumaret"));
        const QByteArray err = runUntilSignal(program, configHome, SIGTERM);
        QVERIFY2(!err.startsWith('<'), err.constData());
        QVERIFY(reportsSaveFailureOnce(err, expected));
        if (!installed)
            QVERIFY(QFileInfo(expected).isDir());  // left as it was
    }
};

QTEST_MAIN(TestLifecycle)
#include "test_lifecycle.moc"
