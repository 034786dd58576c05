// What the companion programs do to the files a user already has, run as programs: a log
// survives a source that fails, a second logger on the same file is refused, "-" is standard
// output, a full disk stops only what it holds, the plot writes over regular files only, names
// that are not UTF-8 reach the file system as they are, and a closed standard output takes
// no records. The file cases run as root and, through setpriv, as an unprivileged user.
#include "decoder.h"
#include "path_bytes.h"
#include "pseudo_terminal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The three program paths come from the build as macros that expand to string literals. The tests
// start the programs with a temporary folder as working directory, so a relative path would be
// looked up there and not found.
const QByteArray kLogProgram = VANTOR_LOG_PROGRAM;
const QByteArray kPlotProgram = VANTOR_PLOT_PROGRAM;
const QByteArray kSimProgram = VANTOR_SIM_PROGRAM;
constexpr int kWaitMs = 20000;  // only a guard against a hang

// The user a program is started as. Root adds nothing to the command line, so such rows run as
// whoever started the test; only Unprivileged changes identity.
enum class User { Root, Unprivileged };
// How a logger's run ends: by itself, by Ctrl-C, or by its port going away.
enum class Ending { ByItself, Interrupted, PortLost };

// Only an effective user id of 0 lets setpriv take on another user. Without it, init() skips the
// unprivileged rows instead of letting them fail.
bool canSwitchUser() { return ::geteuid() == 0; }

// One shell word for these bytes, whatever they are: printable ASCII quoted, every other byte
// made by printf, so the command line itself stays valid text.
QByteArray shellWord(const QByteArray& bytes) {
    // Starts from an empty pair of double quotes, so an empty argument is still a word to the
    // shell rather than vanishing. The pieces added after it touch each other and form one word:
    // the bytes a and 0xFF give ""'a'"$(printf '\377')".
    QByteArray word = "\"\"";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // A single quote cannot stand inside single quotes, so it goes through printf like the
        // bytes outside printable ASCII, as '\47'. Each byte has a printf of its own, so a short
        // octal number cannot run into a digit that follows it.
        if (b >= 0x20 && b < 0x7F && c != '\'' && c != '\\')
            word += '\'' + QByteArray(1, c) + '\'';
        else
            word += "\"$(printf '\\" + QByteArray::number(b, 8) + "')\"";
    }
    // The word holds ASCII characters only, which is what lets run() and Running::start() turn the
    // line into a QString and back without changing a name.
    return word;
}

// Builds a line that begins with exec, so the program takes over the shell's process; setpriv
// hands its process on in the same way. The id QProcess knows is therefore the program's own,
// which interrupt() and the check for "process %1" in the refusal message depend on. Callers may
// append redirections to the result.
QByteArray command(const QByteArray& program, const QList<QByteArray>& arguments, User user) {
    QByteArray line = "exec ";
    if (user == User::Unprivileged)
        line += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // The program's path is quoted like its arguments, so a build folder with spaces or other
    // special characters in its name does not break the line.
    line += shellWord(program);
    for (const QByteArray& a : arguments)
        line += ' ' + shellWord(a);
    return line;
}

// What a finished program left behind. The defaults stand when it could not be started or had to
// be killed for hanging: -1 matches none of the statuses the tests expect. The status means
// something only when normalExit is true, as a program ended by a signal has no exit code of its
// own.
struct Run {
    int status = -1;
    bool normalExit = false;
    QByteArray out, err;
};

// A file size limit for a child: a write past it fails with EFBIG, as on a full disk, once
// SIGXFSZ (which would end the program) is ignored; both pass on through exec.
void limitFileSize(QProcess& p, qint64 limit) {
    // A negative limit means none, and the process is left without a modifier, so run() can pass
    // its default straight on.
    if (limit < 0)
        return;
    // The modifier runs in the child between fork and exec, so this has to be called before
    // start(), and the body may only make calls that are allowed at that point. The limit is
    // captured by value because the function has returned by then. It holds for regular files, not
    // pipes, so the child can still report the error on its standard error.
    p.setChildProcessModifier([limit] {
        const rlimit size{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::signal(SIGXFSZ, SIG_IGN);
    });
}

// Runs through sh, so that names pass as bytes and redirections (">&-") apply; redirections
// go after the command. fileSizeLimit: see limitFileSize (-1: none).
Run run(const QString& dir, const QByteArray& line, const QByteArray& input = {}, qint64 fileSizeLimit = -1) {
    // Runs one program to its end and collects both its streams. Everything in the line is
    // resolved from dir, so tests can name files in their folder by bare names such as cap.raw.
    QProcess p;
    p.setWorkingDirectory(dir);
    limitFileSize(p, fileSizeLimit);
    // The conversion to QString loses nothing as long as the line is valid text, which is why odd
    // bytes must pass through shellWord() first.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(line)});
    Run r;
    if (!p.waitForStarted(kWaitMs))
        return r;
    // Closing the channel after the input gives the program an end of file on standard input, also
    // when the input is empty. Without it, a logger reading "-" would wait until the time ran out.
    // A test that wants it to wait uses Running instead.
    p.write(input);
    p.closeWriteChannel();
    // While waiting, QProcess also feeds the input and empties the output pipes, so a talkative
    // program does not block on a full pipe. One that hangs is killed and waited for, and the
    // defaults of r go back, so that a check of normalExit or status fails.
    if (!p.waitForFinished(kWaitMs)) {
        p.kill();
        p.waitForFinished(kWaitMs);
        return r;
    }
    r.normalExit = p.exitStatus() == QProcess::NormalExit;
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// By the bytes of the name: QFile would take a name that is not UTF-8 for another one.
QByteArray readAll(const QByteArray& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path turns out to be a FIFO.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    QFile file;
    // The marker text keeps a file that is missing or cannot be opened apart from an empty one.
    // Once open, the QFile owns the descriptor and closes it when it goes out of scope.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Creates the file or replaces what it held, and reports success only if the bytes, the mode and
// the close that follows leave it as asked for.
bool writeFile(const QByteArray& path, const QByteArray& bytes) {
    // The umask may take permissions away from the 0666 given here, which is why the mode is set
    // again with chmod below.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // One write call must take all the bytes; a short write counts as a failure, so a test does
    // not go on with half a file.
    const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (fd >= 0)
        ::close(fd);
    // Writable by anyone, so an unprivileged program could destroy it if it were wrong to.
    return ok && ::chmod(path.constData(), 0666) == 0;
}

// count packets and one character after the last, so each one decodes.
QByteArray capture(int count) {
    // The packets carry different values in regBytes[4], 20, 21, 22 and so on, so one that is lost
    // or repeated shows in a comparison of bytes. The closing NUL belongs to no packet: capture(6)
    // decodes to six records, and a CSV log of it has seven lines with the header.
    QByteArray bytes;
    for (int k = 0; k < count; ++k) {
        vantor::core::RegisterImage image;
        image.regBytes[4] = std::uint8_t(20 + k);
        image.portBytes = {0xF7, 0, 0};
        vantor::core::assembleWords(image);
        bytes += vantor::core::encodePacket(image);
    }
    return bytes + QByteArray(1, '\0');
}

// count packets whose heater (PINS-out bit 4) goes on and off, so each one is an event.
QByteArray togglingCapture(int count) {
    // The second port byte alternates 0, 0x10, 0, 0x10, so tests that need something in the events
    // file use this capture, not the steady one. regBytes[4] wraps after 255, so in a long capture
    // packet 256 carries 0 again.
    QByteArray bytes;
    for (int k = 0; k < count; ++k) {
        vantor::core::RegisterImage image;
        image.regBytes[4] = std::uint8_t(k);
        image.portBytes = {0xF7, std::uint8_t(k % 2 ? 0x10 : 0), 0};
        vantor::core::assembleWords(image);
        bytes += vantor::core::encodePacket(image);
    }
    return bytes + QByteArray(1, '\0');
}

// A folder the unprivileged user may work in too.
struct SharedDir {
    // QTemporaryDir makes its folder for the owner alone, so the constructor opens it to everyone.
    // Tests declare this before any Running: locals are destroyed in reverse order, so the
    // programs are gone before the folder is removed.
    QTemporaryDir dir;
    SharedDir() { ::chmod(QFile::encodeName(dir.path()).constData(), 0777); }
    // Joins bytes and not QStrings, so a name that is not UTF-8 reaches open() and the command
    // line unchanged.
    QByteArray path(const QByteArray& name) const { return QFile::encodeName(dir.path()) + '/' + name; }
    // The same folder as a QString, for QProcess's working directory.
    QString where() const { return dir.path(); }
};

// The entry's type and identity, not followed through links.
QString describe(const QByteArray& path) {
    // Gives type, inode, device number and size as one string to compare before and after a run. A
    // program that replaced a FIFO by renaming a new file over it would change the type and the
    // inode. Because lstat is used, a link is described itself, not what it leads to. Contents are
    // not looked at.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return QStringLiteral("none");
    return QStringLiteral("%1 %2 %3 %4").arg(st.st_mode & S_IFMT).arg(st.st_ino).arg(st.st_rdev).arg(st.st_size);
}

// A running program: the module, or a logger on it.
struct Running {
    // Made at once but not started, so a test can still prepare it, as
    // failedWriteLeavesWholeRecords() does with a file size limit.
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    // A failed QVERIFY or QCOMPARE returns from the test function at once, so stopping the program
    // is left to the destructor. Waiting after the kill makes sure it has ended before the next
    // object, often the folder it writes to, is destroyed.
    ~Running() {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kWaitMs);
        }
    }
    // True means that the shell has started, not that the program is ready. Callers wait for a
    // line of its output, or for catchesInterrupt(), before they act on it.
    bool start(const QString& dir, const QByteArray& line) {
        process->setWorkingDirectory(dir);
        process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(line)});
        return process->waitForStarted(kWaitMs);
    }
    // Reads standard error (or output) until pattern shows.
    bool waitFor(const QRegularExpression& pattern, bool fromError, QString& seen) {
        // Text that was read is gone from the process, so it is gathered in seen, which the caller
        // can pass to several calls and print when a check fails. An earlier match still in seen
        // satisfies a later call at once.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs) {
            seen += QString::fromLocal8Bit(fromError ? process->readAllStandardError() : process->readAllStandardOutput());
            // Matches against all the text so far, so a message that arrives in two pieces is
            // still found.
            if (pattern.match(seen).hasMatch())
                return true;
            // Looked at only after the output has been read and matched. The state changes while
            // waitForReadyRead runs, so the last words of a program that ends are read on the next
            // turn before the search is given up.
            if (process->state() == QProcess::NotRunning)
                return false;
            // The wait watches standard output, the current read channel, so new text on standard
            // error may not end it early. The short slice bounds that delay to about 100 ms and
            // lets the loop look at the clock.
            process->waitForReadyRead(100);
        }
        return false;
    }
    // Ends it as Ctrl-C does; its exit status, or -1.
    int interrupt() {
        // A process already gone has no id: kill(0) would interrupt the whole group, the test too.
        if (process->processId() > 0)
            ::kill(pid_t(process->processId()), SIGINT);
        // waitForFinished is also false for a process already known to have ended, so 0 from here
        // tells that the program was still running and then left by its own exit. Death by the
        // signal itself, without a handler, is not a normal exit and gives -1 too.
        if (!process->waitForFinished(kWaitMs) || process->exitStatus() != QProcess::NormalExit)
            return -1;
        return process->exitCode();
    }
};

// Whether the process is the logger (the shell before it has run it) and catches SIGINT (its
// handler is set), so Ctrl-C ends it as it means to.
bool catchesInterrupt(qint64 pid) {
    // Until the chain of execs is through, the same process id is called sh or setpriv. The name
    // is checked first, because the signal mask of one of those would say nothing about the
    // logger. The file ends in a newline, hence trimmed().
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "vantor-log")
        return false;
    // A process that has ended has no such file, and the answer is then simply false; the caller
    // keeps asking until its time is up.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // SigCgt is a hexadecimal mask of the caught signals with bit n-1 for signal n. SIGINT is 2,
    // so its bit is 0x2: a mask of 4002 has it and 4000 does not.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (SIGINT - 1))))
            return true;
    return false;
}

// Waits until the file holds more than size bytes.
bool growsPast(const QByteArray& path, qint64 size) {
    // qWaitFor keeps the event loop running between the checks, so a Running's pipes are still
    // emptied while the test waits for its file.
    return QTest::qWaitFor(
        [&] {
        struct stat st {};
        // A file that does not exist yet counts as not grown. The comparison is strict: after
        // growsPast(path, 300) there are at least 301 bytes, so the first 300 can be taken safely
        // as a sample.
        return ::stat(path.constData(), &st) == 0 && st.st_size > size;
        },
        kWaitMs);
}

// Gives -1 for a file that is not there, which differs from the 0 of an empty one; growsPast(path,
// -1) would then wait just for the file to appear.
qint64 sizeOf(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? st.st_size : -1;
}

// The module as user, on a number of its own in ports.
bool startModule(Running& sim, const SharedDir& dir, int number, User user) {
    // Waiting for this line on the module's standard output keeps a logger from being started
    // before the port is announced. The ports folder must exist already and, for an unprivileged
    // module, be writable by it. The tests give each module a different number, 11 to 16.
    static const QRegularExpression ready(QStringLiteral("virtual module on COM\\d+"));
    QString seen;
    return sim.start(dir.where(),
                     command(kSimProgram,
                             {"--port", QByteArray::number(number), "--ports-dir", dir.path("ports"), "--speed", "20"},
                             user)) &&
           sim.waitFor(ready, false, seen);
}

// Adds a row for each user, named for example "--raw, root" and "--raw, unprivileged". The user is
// put in first, so "user" has to be the first column of the test; more then fills the other
// columns in the order in which they were added.
void addUserRows(const char* name, const std::function<void(QTestData&)>& more = {}) {
    for (const User user : {User::Root, User::Unprivileged}) {
        QTestData& row = QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
            QLatin1String(name), user == User::Root ? QStringLiteral("root") : QStringLiteral("unprivileged"))));
        row << user;
        if (more)
            more(row);
    }
}

}  // namespace

// QTest keeps row values in a form that needs the type known to the meta-type system. The
// declarations stand outside the unnamed namespace, because they specialise a template of Qt's,
// and before the first addColumn that uses the types.
Q_DECLARE_METATYPE(User)
Q_DECLARE_METATYPE(Ending)

class TestToolFiles : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before every row, so every data function here needs a "user" column, even
    // where the test itself does not fetch it. A skip in init() skips that row's test function as
    // well.
    void init() {
        QFETCH(User, user);
        if (user == User::Unprivileged && !canSwitchUser())
            QSKIP("switching to an unprivileged user needs root; run as root for these rows");
    }

    // Every output (records, raw copy, events) of every way a run can end before its first
    // packet is left as it was: a source that fails, bytes that hold no packet, an output
    // that fails after the others were opened, a signal, a port that goes away.
    void existingLogSurvivesAFailedStart_data() {
        // The rows are filled with <<, by position: the values must come in the order of these
        // columns and with exactly these types.
        QTest::addColumn<User>("user");
        QTest::addColumn<QList<QByteArray>>("source");
        QTest::addColumn<QByteArray>("events");  // the events file to name; "old.jsonl" is the one kept
        QTest::addColumn<QByteArray>("input");   // on standard input
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // One way for a run to end before its first packet. The rows below fill the members by
        // position, so a new member has to be added to each of them. With anyUser a source gives
        // two rows, without it one.
        struct Source {
            const char* name;
            QList<QByteArray> arguments;
            QByteArray events;
            QByteArray input;
            Ending ending;
            int status;
            QString message;
            bool anyUser;
        };
        // Text that holds no packet. The header line with its line end is exactly 20 bytes long,
        // so csv.left(20) in the signal row hands over that line alone and then leaves the logger
        // waiting for more.
        const QByteArray csv = "time,DIRS,PINS-out\r\n2024-03-01 03:12:09.514,1,2\r\n";
        // The folder is relative to the test's working directory, where the test function makes
        // ports/COM21 a link to its pseudo-terminal.
        const QList<QByteArray> pty = {"--port", "21", "--ports-dir", "ports"};
        for (const Source& source : {
                 Source{"no such port",
                        {"--port", "98", "--ports-dir", "/nonexistent"},
                        "old.jsonl",
                        {},
                        Ending::ByItself,
                        1,
                        QStringLiteral("COM98"),
                        true},
                 Source{"no such capture",
                        {"--input", "/nonexistent/capture.raw"},
                        "old.jsonl",
                        {},
                        Ending::ByItself,
                        1,
                        QStringLiteral("/nonexistent/capture.raw"),
                        true},
                 Source{"a folder as capture",
                        {"--input", "/"},
                        "old.jsonl",
                        {},
                        Ending::ByItself,
                        1,
                        QStringLiteral("folder"),
                        true},
                 Source{"a log as capture",
                        {"--input", "log.csv"},
                        "old.jsonl",
                        {},
                        Ending::ByItself,
                        1,
                        QStringLiteral("log.csv holds no DEBUG packet"),
                        true},
                 Source{"a log on standard input",
                        {"--input", "-"},
                        "old.jsonl",
                        csv,
                        Ending::ByItself,
                        1,
                        QStringLiteral("standard input holds no DEBUG packet"),
                        true},
                 Source{"a signal while a capture waits",
                        {"--input", "-"},
                        "old.jsonl",
                        csv.left(20),
                        Ending::Interrupted,
                        0,
                        QStringLiteral("0 packets"),
                        true},
                 Source{"an unreachable network source",
                        {"--input", "tcp://127.0.0.1:1", "--no-resume"},
                        "old.jsonl",
                        {},
                        Ending::ByItself,
                        1,
                        QStringLiteral("cannot reach tcp://127.0.0.1:1"),
                        true},
                 Source{"an events file that cannot be opened",
                        pty,
                        "/nonexistent/events.jsonl",
                        {},
                        Ending::ByItself,
                        1,
                        QStringLiteral("/nonexistent/events.jsonl"),
                        false},
                 Source{"a signal before the first packet",
                        pty,
                        "old.jsonl",
                        {},
                        Ending::Interrupted,
                        0,
                        QStringLiteral("logging COM21"),
                        false},
                 Source{"the port lost before the first packet",
                        pty + QList<QByteArray>{"--no-resume"},
                        "old.jsonl",
                        {},
                        Ending::PortLost,
                        1,
                        QStringLiteral("went away"),
                        false},
             }) {
            // Puts the values in the order of the columns after "user", which both callers below
            // have already added.
            const auto more = [&](QTestData& row) {
                row << source.arguments << source.events << source.input << source.ending << source.status << source.message;
            };
            if (source.anyUser)
                addUserRows(source.name, more);
            else  // the test's pseudo-terminal is root's
                more(QTest::newRow(qPrintable(QStringLiteral("%1, root").arg(QLatin1String(source.name)))) << User::Root);
        }
    }
    void existingLogSurvivesAFailedStart() {
        QFETCH(User, user);
        QFETCH(QList<QByteArray>, source);
        QFETCH(QByteArray, events);
        QFETCH(QByteArray, input);
        QFETCH(Ending, ending);
        QFETCH(int, status);
        QFETCH(QString, message);
        SharedDir dir;
        // Made long, 100021 bytes, so that a log cut short or written over from the start would
        // show in the comparison. The same bytes serve as log.csv, the capture that holds no
        // packet.
        const QByteArray log = "yesterday's records\r\n" + QByteArray(100000, 'x');
        const QByteArray raw = capture(40);
        const QByteArray oldEvents = "{\"event\":\"gap\"}\n";
        QVERIFY(writeFile(dir.path("old.csv"), log));
        QVERIFY(writeFile(dir.path("old.raw"), raw));
        QVERIFY(writeFile(dir.path("old.jsonl"), oldEvents));
        QVERIFY(writeFile(dir.path("log.csv"), log));
        // A port that sends nothing: the test holds its other end.
        vantor::PseudoTerminal port;
        // The pseudo-terminal is opened for every row, also for those whose source is something
        // else, so the setup is the same for all.
        QVERIFY2(port.isOpen(), qPrintable(port.error()));
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(dir.path("ports"))));
        QVERIFY(::symlink(QFile::encodeName(port.slavePath()).constData(), dir.path("ports/COM21").constData()) == 0);

        // The events file comes from the row. Where it is one that cannot be opened, old.jsonl is
        // not named at all, while old.csv and old.raw are, and those two must survive the failure.
        const QList<QByteArray> arguments = source +
                                            QList<QByteArray>{"--output", "old.csv", "--raw", "old.raw", "--events", events};
        QString said;
        // Only a run that ends without help may go through run(), which blocks until the end and
        // closes standard input. The other endings need the logger alive while the test acts on
        // it.
        if (ending == Ending::ByItself) {
            const Run r = run(dir.where(), command(kLogProgram, arguments, user), input);
            QVERIFY(r.normalExit);
            QCOMPARE(r.status, status);
            said = QString::fromLocal8Bit(r.err);
        } else {
            Running logger;
            QVERIFY(logger.start(dir.where(), command(kLogProgram, arguments, user)));
            logger.process->write(input);  // standard input stays open: the capture waits
            // Two signs that the logger is ready for its signal. On a port it says so; for a
            // capture on standard input the test asks /proc instead. A signal sent too early would
            // hit the shell or setpriv and end the run without the logger's own exit status.
            if (source.contains("--port")) {
                QVERIFY2(logger.waitFor(QRegularExpression(QStringLiteral("logging COM21")), true, said), qPrintable(said));
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(catchesInterrupt(logger.process->processId()), kWaitMs);
            }
            if (ending == Ending::PortLost) {
                // Closing the test's end hangs up the line, which the logger sees on its side as
                // the port going away.
                port.closeMaster();
                QVERIFY2(logger.waitFor(QRegularExpression(QStringLiteral("went away")), true, said), qPrintable(said));
                // The state is tested first because waitForFinished returns false for a process
                // that has already ended, which would fail the test for no reason.
                QVERIFY(logger.process->state() == QProcess::NotRunning || logger.process->waitForFinished(kWaitMs));
                QCOMPARE(logger.process->exitStatus(), QProcess::NormalExit);
                QCOMPARE(logger.process->exitCode(), status);
            } else {
                QCOMPARE(logger.interrupt(), status);
            }
            // waitFor() stops reading at its match, so whatever came later, such as the summary
            // with "0 packets", is still to be fetched before the message is looked for.
            said += QString::fromLocal8Bit(logger.process->readAllStandardError());
        }
        QVERIFY2(said.contains(message), qPrintable(said));
        // All three files are compared byte for byte in every row, whichever output or source
        // failed.
        QCOMPARE(readAll(dir.path("old.csv")), log);
        QCOMPARE(readAll(dir.path("old.raw")), raw);
        QCOMPARE(readAll(dir.path("old.jsonl")), oldEvents);
    }

    // A terminal named as a capture would be read beside the port's logger and with its line
    // as it happens to be: refused, with the --port that reads it properly.
    void terminalAsInputIsRefused_data() {
        QTest::addColumn<User>("user");    // the test's pseudo-terminal is root's
        QTest::addColumn<QString>("how");  // "linked", "unlinked", "standard input"
        QTest::addColumn<QString>("advice");
        QTest::newRow("a port's device") << User::Root << QStringLiteral("linked")
                                         << QStringLiteral("--port 22 (COM22 leads to it)");
        QTest::newRow("a device no port leads to")
            << User::Root << QStringLiteral("unlinked") << QStringLiteral("--port N, with a link");
        QTest::newRow("standard input") << User::Root << QStringLiteral("standard input")
                                        << QStringLiteral("--port N, with a link");
    }
    void terminalAsInputIsRefused() {
        QFETCH(QString, how);
        QFETCH(QString, advice);
        SharedDir dir;
        vantor::PseudoTerminal port;
        QVERIFY2(port.isOpen(), qPrintable(port.error()));
        const QByteArray device = QFile::encodeName(port.slavePath());
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(dir.path("ports"))));
        // Only this row gets the link, and only its expected advice names a port number. The
        // device itself is the same kind in all three rows.
        if (how == QLatin1String("linked"))
            QVERIFY(::symlink(device.constData(), dir.path("ports/COM22").constData()) == 0);
        // The line as the test set it, to tell whether the logger touched it.
        const int held = ::open(device.constData(), O_RDWR | O_NOCTTY);
        // This descriptor stays open across the run, both to compare the settings and to read back
        // what is left. O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling
        // terminal.
        QVERIFY(held >= 0);
        termios before{};
        QVERIFY(::tcgetattr(held, &before) == 0);
        QByteArray line = command(kLogProgram,
                                  {"--input", how == QLatin1String("standard input") ? QByteArray("-") : device, "--ports-dir",
                                   dir.path("ports"), "--output", "out.csv"},
                                  User::Root);
        if (how == QLatin1String("standard input"))
            line += " <" + shellWord(device);
        // The module's bytes are there to be taken: a logger that read them would leave fewer.
        const QByteArray packets = capture(3);
        // Written before the logger starts, so the bytes are already waiting when it looks at the
        // device.
        QVERIFY(port.write(packets));
        const Run r = run(dir.where(), line);
        QVERIFY(r.normalExit);
        // The test tells this refusal, status 2, from a run that fails, which ends with 1.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("is a terminal, not a capture") && r.err.contains(advice.toLocal8Bit()), r.err.constData());
        termios after{};
        QVERIFY(::tcgetattr(held, &after) == 0);
        // Control flags, local flags and input speed are compared, settings that a program
        // preparing a serial line would change.
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
        QCOMPARE(::cfgetispeed(&after), ::cfgetispeed(&before));
        QByteArray left;
        ::fcntl(held, F_SETFL, O_NONBLOCK);
        // With the descriptor now non-blocking, a read on the empty line returns an error instead
        // of waiting, and that ends the loop. The bound of 100 reads is there only so that it ends
        // in every case.
        char buffer[4096];
        for (int i = 0; i < 100; ++i) {
            const ssize_t n = ::read(held, buffer, sizeof buffer);
            if (n <= 0)
                break;
            left.append(buffer, n);
        }
        ::close(held);
        QCOMPARE(left.size(), packets.size());
        // The refusal has to come before the output is opened, so not even an empty out.csv may be
        // there.
        QVERIFY(!QFile::exists(dir.dir.filePath(QStringLiteral("out.csv"))));
    }

    void secondLoggerOnTheSameFileIsRefused_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<QByteArray>("option");
        addUserRows("--output", [](QTestData& row) { row << QByteArray("--output"); });
        addUserRows("--raw", [](QTestData& row) { row << QByteArray("--raw"); });
    }
    void secondLoggerOnTheSameFileIsRefused() {
        QFETCH(User, user);
        QFETCH(QByteArray, option);
        SharedDir dir;
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(dir.path("ports"))));
        ::chmod(dir.path("ports").constData(), 0777);
        // Each logger gets a module and a port of its own, so that the second one is refused for
        // the file and not because its port is taken.
        Running first, second;
        QVERIFY(startModule(first, dir, 11, user));
        QVERIFY(startModule(second, dir, 12, user));
        const QByteArray shared = dir.path("shared.out");
        const QByteArray other = dir.path("other.out");
        const auto outputs = [&](const QByteArray& mine) {
            return option == "--output" ? QList<QByteArray>{"--output", mine}
                                        : QList<QByteArray>{"--output", other, "--raw", mine};
        };
        Running logger;
        QVERIFY(logger.start(
            dir.where(),
            command(kLogProgram, QList<QByteArray>{"--port", "11", "--ports-dir", dir.path("ports")} + outputs(shared), user)));
        QString seen;
        QVERIFY2(logger.waitFor(QRegularExpression(QStringLiteral("logging COM11")), true, seen), qPrintable(seen));
        // Waits until there is something to lose: the first 300 bytes are then complete and serve
        // as the sample that must still open the file at the end.
        QVERIFY(growsPast(shared, 300));
        const QByteArray firstBytes = readAll(shared).left(300);

        const Run again = run(
            dir.where(),
            command(kLogProgram, QList<QByteArray>{"--port", "12", "--ports-dir", dir.path("ports")} + outputs(shared), user));
        QVERIFY(again.normalExit);
        QCOMPARE(again.status, 1);
        const QString said = QString::fromLocal8Bit(again.err);
        // The message has to name the first logger's process. The id known to QProcess is the
        // right one because the shell and setpriv were replaced by the logger through exec.
        QVERIFY2(said.contains(QStringLiteral("is being written by vantor-log (process %1)").arg(logger.process->processId())),
                 qPrintable(said));

        // Measured after the refusal, so the growth that follows was written after the second
        // logger had come and gone.
        const qint64 before = sizeOf(shared);
        QVERIFY(growsPast(shared, before));  // the first one writes on
        QCOMPARE(logger.interrupt(), 0);
        // Emptied under the first logger, its start would read as NUL bytes now.
        const QByteArray written = readAll(shared);
        // A raw copy may hold NUL bytes of its own, so for it only the beginning is compared. The
        // CSV log can be checked further: no NUL bytes, one header, and a complete last line.
        QVERIFY(written.startsWith(firstBytes));
        if (option == "--output") {
            QVERIFY(!written.contains('\0'));
            QCOMPARE(written.count("time,DIRS,"), 1);
            QVERIFY(written.endsWith("\r\n"));
        }
    }

    void standardOutputIsADash_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("onStandardOutput");  // "records", "raw" or ""
        const auto row = [](const char* name, QList<QByteArray> arguments, int status, const char* out) {
            QTest::newRow(name) << User::Root << arguments << status << QString::fromLatin1(out);
        };
        // The rows with status 2 ask for two streams on the one standard output. The last of them
        // does so without naming it twice, since the records go there when no --output is given.
        row("--output -", {"--output", "-"}, 0, "records");
        row("--raw - beside --output FILE", {"--output", "file.csv", "--raw", "-"}, 0, "raw");
        row("--output - and --raw -", {"--output", "-", "--raw", "-"}, 2, "");
        row("--raw - with the records on standard output", {"--raw", "-"}, 2, "");
    }
    void standardOutputIsADash() {
        QFETCH(User, user);
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(int, status);
        QFETCH(QString, onStandardOutput);
        SharedDir dir;
        const QByteArray bytes = capture(6);
        QVERIFY(writeFile(dir.path("cap.raw"), bytes));
        // The reference: without --output the records go to standard output, and the same capture
        // must give the same records in the other places.
        const Run plain = run(dir.where(), command(kLogProgram, {"--input", "cap.raw"}, user));
        QCOMPARE(plain.status, 0);
        const Run r = run(dir.where(), command(kLogProgram, QList<QByteArray>{"--input", "cap.raw"} + arguments, user));
        QVERIFY(r.normalExit);
        QCOMPARE(r.status, status);
        QVERIFY2(!QFile::exists(dir.dir.filePath("-")), "no file named -");
        // The records' time column is the clock's: compare everything after it.
        const auto withoutTimes = [](const QByteArray& csv) {
            // Keeps each line from its first comma on: "12:00,1,2" becomes ",1,2". The empty piece
            // after the last line end has no comma and stays empty, so a missing last line end
            // would still show.
            QList<QByteArray> lines = csv.split('\n');
            for (QByteArray& line : lines)
                line = line.mid(line.indexOf(','));
            return lines;
        };
        if (onStandardOutput == QLatin1String("records"))
            QCOMPARE(withoutTimes(r.out), withoutTimes(plain.out));
        else if (onStandardOutput == QLatin1String("raw")) {
            // Compared byte for byte, the trailing byte that makes no packet included: the raw
            // copy is of the input, not of what was decoded.
            QCOMPARE(r.out, bytes);
            QCOMPARE(withoutTimes(readAll(dir.path("file.csv"))), withoutTimes(plain.out));
        } else
            QVERIFY2(r.err.contains("standard output"), r.err.constData());
    }

    void closedStandardStreams_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("redirections");
        QTest::addColumn<int>("status");
        // The redirection closes descriptor 1 in the shell before exec, so the logger starts
        // without it rather than with an empty stream.
        QTest::newRow("stdout closed, no --output") << User::Root << QList<QByteArray>{} << QByteArray(" >&-") << 1;
        QTest::newRow("stdout closed, --output -")
            << User::Root << QList<QByteArray>{"--output", "-"} << QByteArray(" >&-") << 1;
        // A new file gets the lowest free descriptor, so with 1 closed the first one opened could
        // land there and take in anything printed to standard output. The rows with a file check
        // that it holds records and nothing else.
        QTest::newRow("stdout closed, --output FILE")
            << User::Root << QList<QByteArray>{"--output", "out.csv"} << QByteArray(" >&-") << 0;
        QTest::newRow("all three closed, --output FILE")
            << User::Root << QList<QByteArray>{"--output", "out.csv"} << QByteArray(" <&- >&- 2>&-") << 0;
    }
    void closedStandardStreams() {
        QFETCH(User, user);
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, redirections);
        QFETCH(int, status);
        SharedDir dir;
        QVERIFY(writeFile(dir.path("cap.raw"), capture(6)));
        // The redirections are appended as they are, not through shellWord(), since the shell has
        // to act on them and not pass them on as arguments.
        const Run r = run(dir.where(),
                          command(kLogProgram, QList<QByteArray>{"--input", "cap.raw"} + arguments, user) + redirections);
        QVERIFY(r.normalExit);
        QCOMPARE(r.status, status);
        // Standard error is closed only in a row that expects status 0, so the message can be read
        // here.
        if (status == 1)
            QVERIFY2(r.err.contains("standard output is closed"), r.err.constData());
        else {
            const QByteArray written = readAll(dir.path("out.csv"));
            QVERIFY(written.startsWith("time,DIRS,"));
            // One header line and one line for each of the six packets of capture(6).
            QCOMPARE(written.count("\r\n"), 1 + 6);
        }
    }

    void fullDiskStopsOnlyWhatItHolds_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<bool>("recordsFull");
        addUserRows("records on a full disk", [](QTestData& row) { row << true; });
        addUserRows("raw copy on a full disk", [](QTestData& row) { row << false; });
    }
    void fullDiskStopsOnlyWhatItHolds() {
        QFETCH(User, user);
        QFETCH(bool, recordsFull);
        SharedDir dir;
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(dir.path("ports"))));
        ::chmod(dir.path("ports").constData(), 0777);
        Running sim;
        QVERIFY(startModule(sim, dir, 13, user));
        // The output that works: the raw copy when the records go to /dev/full, and the records
        // when the raw copy does. Every write to that device fails with "No space left on device",
        // so the failure needs no real full disk.
        const QByteArray kept = recordsFull ? dir.path("run.raw") : dir.path("run.csv");
        const QList<QByteArray> outputs = recordsFull ? QList<QByteArray>{"--output", "/dev/full", "--raw", kept}
                                                      : QList<QByteArray>{"--output", kept, "--raw", "/dev/full"};
        Running logger;
        QVERIFY(logger.start(
            dir.where(),
            command(kLogProgram, QList<QByteArray>{"--port", "13", "--ports-dir", dir.path("ports")} + outputs, user)));
        const QString expected =
            recordsFull
                ? QStringLiteral("cannot write the records to /dev/full: No space left on device; the raw copy goes on in %1")
                : QStringLiteral("cannot write the raw copy to /dev/full: No space left on device; the records go on in %1");
        QString seen;
        // The path and the message contain dots and may contain other characters with a meaning in
        // a pattern, so the text is escaped to be matched literally.
        QVERIFY2(logger.waitFor(QRegularExpression(QRegularExpression::escape(expected.arg(QString::fromLocal8Bit(kept)))),
                                true, seen),
                 qPrintable(seen));
        // Measured only once the failure has been reported, so the 100 bytes and more that follow
        // must have been written after it.
        const qint64 atFailure = sizeOf(kept);
        QVERIFY(growsPast(kept, atFailure + 100));
        QCOMPARE(logger.interrupt(), 1);  // what stopped makes the run a failure
    }

    // An output that fails makes the run a failure (status 1), live as from a capture, and
    // the summary counts the packets decoded, whatever could not be written.
    void failedOutputEndsInFailure_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QByteArray>("option");  // the one given /dev/full
        QTest::addColumn<QString>("message");
        for (const auto& [option, what] :
             {std::pair{"--events", "events"}, std::pair{"--output", "records"}, std::pair{"--raw", "raw copy"}}) {
            // From a capture only the beginning of the message is expected, without the path; the
            // live row below expects the whole sentence.
            QTest::newRow(qPrintable(QStringLiteral("%1 on a full disk, from a capture").arg(QLatin1String(option))))
                << User::Root << false << QByteArray(option)
                << QStringLiteral("cannot write the %1: No space left on device").arg(QLatin1String(what));
        }
        QTest::newRow("--events on a full disk, live")
            << User::Root << true << QByteArray("--events")
            << QStringLiteral("cannot write the events to /dev/full: No space left on device; the log goes on without them");
    }
    void failedOutputEndsInFailure() {
        QFETCH(bool, live);
        QFETCH(QByteArray, option);
        QFETCH(QString, message);
        SharedDir dir;
        QList<QByteArray> outputs = {"--output", "run.csv", "--raw", "run.raw", "--events", "run.jsonl"};
        // An option's value is the entry after it. For "--raw", at index 2, entry 3, "run.raw",
        // becomes "/dev/full"; the other two outputs stay ordinary files.
        outputs[outputs.indexOf(option) + 1] = "/dev/full";
        if (!live) {
            const int count = 6;
            // Every packet has to be an event, or a full events file would have nothing to fail
            // on.
            const QByteArray bytes = togglingCapture(count);
            QVERIFY(writeFile(dir.path("cap.raw"), bytes));
            const Run r = run(dir.where(), command(kLogProgram, QList<QByteArray>{"--input", "cap.raw"} + outputs, User::Root));
            QVERIFY(r.normalExit);
            QCOMPARE(r.status, 1);
            const QString said = QString::fromLocal8Bit(r.err);
            QVERIFY2(said.contains(message), qPrintable(said));
            // The numbers must be right whichever output failed: 6 packets from the whole capture,
            // and one byte over, the NUL that togglingCapture() adds at the end.
            QVERIFY2(
                said.contains(QStringLiteral("%1 packets from %2 bytes; 1 bytes made no packet").arg(count).arg(bytes.size())),
                qPrintable(said));
            return;
        }
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(dir.path("ports"))));
        Running sim;
        QVERIFY(startModule(sim, dir, 15, User::Root));
        Running logger;
        QVERIFY(logger.start(
            dir.where(),
            command(kLogProgram, QList<QByteArray>{"--port", "15", "--ports-dir", dir.path("ports")} + outputs, User::Root)));
        QString seen;
        QVERIFY2(logger.waitFor(QRegularExpression(QRegularExpression::escape(message)), true, seen), qPrintable(seen));
        // Growth from here on shows that the records outlive the events file. The run still counts
        // as failed when it is interrupted.
        const qint64 atFailure = sizeOf(dir.path("run.csv"));
        QVERIFY(growsPast(dir.path("run.csv"), atFailure));  // the log goes on
        QCOMPARE(logger.interrupt(), 1);
    }

    // A write that fails half-way (here a file size limit, as a full disk does) leaves the file
    // ending at a whole record: what a run without the limit writes, cut at a record's end.
    void failedWriteLeavesWholeRecords_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QList<QByteArray>>("options");
        QTest::addColumn<QByteArray>("file");  // the one that reaches the limit
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CSV records, from a capture")
            << User::Root << false << QList<QByteArray>{"--output", "out.csv"} << QByteArray("out.csv") << QByteArray("\r\n");
        QTest::newRow("JSON Lines records, from a capture")
            << User::Root << false << QList<QByteArray>{"--output", "out.jsonl", "--format", "jsonl"} << QByteArray("out.jsonl")
            << QByteArray("\n");
        // The records go to /dev/null, which a file size limit does not touch, so the events file
        // is the one that runs into it.
        QTest::newRow("events, from a capture")
            << User::Root << false << QList<QByteArray>{"--output", "/dev/null", "--events", "events.jsonl"}
            << QByteArray("events.jsonl") << QByteArray("\n");
        QTest::newRow("CSV records, live") << User::Root << true << QList<QByteArray>{"--output", "out.csv"}
                                           << QByteArray("out.csv") << QByteArray("\r\n");
    }
    void failedWriteLeavesWholeRecords() {
        QFETCH(bool, live);
        QFETCH(QList<QByteArray>, options);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, lineEnd);
        SharedDir dir;
        // No record ends there; live, a few records' worth, as the module is slow.
        const qint64 limit = live ? 2001 : 30001;
        if (!live) {
            QVERIFY(writeFile(dir.path("cap.raw"), togglingCapture(2000)));
            const QList<QByteArray> arguments = QList<QByteArray>{"--input", "cap.raw"} + options;
            const Run whole = run(dir.where(), command(kLogProgram, arguments, User::Root));
            QCOMPARE(whole.status, 0);
            const QByteArray full = readAll(dir.path(file));
            // Makes sure that the limit falls inside the file: more than 60002 bytes for a limit
            // of 30001. With a shorter file the second run could succeed and the test would show
            // nothing.
            QVERIFY(full.size() > 2 * limit);
            // Removed so that what is read after the limited run can only have come from that run.
            QVERIFY(::unlink(dir.path(file).constData()) == 0);
            const Run cut = run(dir.where(), command(kLogProgram, arguments, User::Root), {}, limit);
            QVERIFY(cut.normalExit);
            QCOMPARE(cut.status, 1);
            // This is the system's text for EFBIG. It shows that the limit ended the run, and not
            // some other failure that also gives status 1.
            QVERIFY2(cut.err.contains("File too large"), cut.err.constData());
            const QByteArray written = readAll(dir.path(file));
            QVERIFY2(written.size() > 0 && written.size() <= limit, QByteArray::number(written.size()).constData());
            QVERIFY(written.endsWith(lineEnd));
            QVERIFY(full.startsWith(written));
            return;
        }
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(dir.path("ports"))));
        Running sim;
        QVERIFY(startModule(sim, dir, 16, User::Root));
        Running logger;
        // Has to come before start(), because the modifier that sets the limit runs in the child
        // as it is started.
        limitFileSize(*logger.process, limit);
        QVERIFY(logger.start(
            dir.where(),
            command(kLogProgram, QList<QByteArray>{"--port", "16", "--ports-dir", dir.path("ports")} + options, User::Root)));
        QString seen;
        QVERIFY2(logger.waitFor(QRegularExpression(QStringLiteral("cannot write the records to .*File too large")), true, seen),
                 qPrintable(seen));
        // Nothing else to write to, the run ends by itself.
        QVERIFY(logger.process->state() == QProcess::NotRunning || logger.process->waitForFinished(kWaitMs));
        QCOMPARE(logger.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(logger.process->exitCode(), 1);
        // A live run cannot be repeated with the same records, so there is no full file to compare
        // with; the form of the lines is checked instead.
        const QByteArray written = readAll(dir.path(file));
        QVERIFY(written.size() <= limit);
        QVERIFY(written.endsWith(lineEnd));
        // The text ends in a newline, so the split leaves an empty last piece. Taking it off both
        // checks that and leaves just the lines.
        QList<QByteArray> lines = written.split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        // At least a header and two records, so that the comparison of lines has something to
        // compare.
        QVERIFY(lines.size() > 2);
        // Every line must have as many commas as the header, so a record with its last fields
        // missing would be found.
        for (const QByteArray& line : lines)
            QCOMPARE(line.count(','), lines.first().count(','));
    }

    void plotWritesOverRegularFilesOnly_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("written");
        // The second value says whether the plot may write there. Only the regular file is true; a
        // link to something else is judged like the thing it leads to.
        for (const auto& entry :
             {std::pair{"regular file", true}, std::pair{"FIFO", false}, std::pair{"device node", false},
              std::pair{"link to a device node", false}, std::pair{"link to a FIFO", false}, std::pair{"folder", false}})
            addUserRows(entry.first, [&](QTestData& row) { row << QString::fromLatin1(entry.first) << entry.second; });
    }
    void plotWritesOverRegularFilesOnly() {
        QFETCH(User, user);
        QFETCH(QString, kind);
        QFETCH(bool, written);
        SharedDir dir;
        QVERIFY(writeFile(dir.path("cap.raw"), capture(6)));
        const QByteArray target = dir.path("run.svg");
        // What the links lead to. In the other rows nothing is left under this name at the time of
        // the run, and describe() gives "none" both before and after.
        const QByteArray node = dir.path("node");
        bool made = true;
        if (kind == QLatin1String("regular file"))
            made = writeFile(target, "old");
        else if (kind == QLatin1String("FIFO"))
            made = ::mkfifo(target.constData(), 0666) == 0;
        else if (kind == QLatin1String("folder"))
            made = ::mkdir(target.constData(), 0777) == 0;
        else if (kind == QLatin1String("link to a FIFO"))
            made = ::mkfifo(node.constData(), 0666) == 0 && ::symlink(node.constData(), target.constData()) == 0;
        else {
            // A node of /dev/null's kind: harmless to write to, and ours to lose.
            if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP("making a device node needs root");
            // A rename keeps the inode, so the target is the very node just made. The link rows
            // leave the node in place and point to it.
            if (kind == QLatin1String("device node"))
                made = ::rename(node.constData(), target.constData()) == 0;
            else
                made = ::symlink(node.constData(), target.constData()) == 0;
        }
        QVERIFY(made);
        // Both the target and what it may lead to are recorded, so replacing the link and
        // replacing the thing behind it would each be noticed.
        const QString before = describe(target), nodeBefore = describe(node);
        const Run r = run(dir.where(), command(kPlotProgram, {"--input", "cap.raw", "--output", target}, user));
        // Opening a FIFO for writing waits for a reader, and there is none. A plot that tried
        // would hang until run() killed it, and this check would fail.
        QVERIFY(r.normalExit);
        if (written) {
            QCOMPARE(r.status, 0);
            QVERIFY(readAll(target).contains("<svg"));
            return;
        }
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("not a regular file") || r.err.contains("folder"), r.err.constData());
        QCOMPARE(describe(target), before);
        QCOMPARE(describe(node), nodeBefore);
    }

    void plotNamesAFullDisk_data() {
        QTest::addColumn<User>("user");
        addUserRows("full disk");
    }
    void plotNamesAFullDisk() {
        QFETCH(User, user);
        SharedDir dir;
        QVERIFY(writeFile(dir.path("cap.raw"), capture(6)));
        QVERIFY(::mkdir(dir.path("small").constData(), 0777) == 0);
        // A file system of two pages of its own, in a mount namespace of the test's.
        const QByteArray small = dir.path("small");
        // Exit code 77 marks a failed mount, apart from anything the plot does. The .mid(5) takes
        // off the leading "exec ", so that the shell survives the plot and can report its status,
        // the old file and the folder's contents. The plot is built for Root because the user is
        // switched outside, before this script runs.
        const QByteArray inside = "mount -t tmpfs -o size=8k none " + shellWord(small) + " || exit 77; printf keep > " +
                                  shellWord(small + "/run.png") + "; " +
                                  command(kPlotProgram,
                                          {"--input", "cap.raw", "--output", small + "/run.png", "--size", "2000x2000"},
                                          User::Root)
                                      .mid(5) +
                                  "; echo \"status $?\"; cat " + shellWord(small + "/run.png") + "; ls -a " + shellWord(small);
        QByteArray line = "exec ";
        if (user == User::Unprivileged)
            line += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // The options give the command a user namespace in which it is root and a mount namespace,
        // so that an unprivileged user may mount too. The mount is seen only inside and goes with
        // its last process. The whole script is quoted into one argument for sh.
        line += "unshare -Urm sh -c " + shellWord(inside);
        const Run r = run(dir.where(), line);
        // Where namespaces or the mount are not allowed, the row is skipped. Once the plot has
        // run, echo has printed a status line, so empty output with a failure means that the
        // script did not get that far. The exit status here is that of ls, not of the plot.
        if (r.status == 77 || (r.status != 0 && r.out.isEmpty()))
            QSKIP(qPrintable("cannot mount a small file system here: " + QString::fromLocal8Bit(r.err)));
        QVERIFY2(r.err.contains("cannot write " + small + "/run.png: No space left on device"), r.err.constData());
        // The echo and the cat follow each other in the script, so this one text checks both the
        // plot's status and the old contents right after it.
        QVERIFY2(r.out.contains("status 1\nkeep"), r.out.constData());  // the old file whole
        QVERIFY2(!r.out.contains(".tmp"), r.out.constData());           // and no temporary left
    }

    void namesThatAreNotUtf8_data() {
        QTest::addColumn<User>("user");
        addUserRows("names");
    }
    void namesThatAreNotUtf8() {
        QFETCH(User, user);
        SharedDir dir;
        // QTemporaryDir cannot name them to remove them, so they go here, whatever the outcome.
        struct RemovedAtEnd {
            // Declared after dir, so it is destroyed first and the files are gone when
            // QTemporaryDir removes the folder. Names that were not created are just failed
            // unlinks.
            const SharedDir& dir;
            ~RemovedAtEnd() {
                for (const char* name : {"\xff.raw", "\xfe.raw", "\xff.csv", "\xfe.csv", "\xff.svg", "\xfe.svg"})
                    ::unlink(dir.path(name).constData());
            }
        } removedAtEnd{dir};
        // The two files hold 3 and 5 packets, so mixing them up shows in the number of records. A
        // lossy conversion would give both the same name. The dot also ends the hexadecimal
        // escape: a following letter such as c would be read as part of it.
        QVERIFY(writeFile(dir.path("\xff.raw"), capture(3)));
        QVERIFY(writeFile(dir.path("\xfe.raw"), capture(5)));
        for (const QByteArray& name : {QByteArray("\xff"), QByteArray("\xfe")}) {
            const Run r = run(dir.where(), command(kLogProgram, {"--input", name + ".raw", "--output", name + ".csv"}, user));
            QVERIFY2(r.status == 0, r.err.constData());
            const Run p = run(dir.where(), command(kPlotProgram, {"--input", name + ".raw", "--output", name + ".svg"}, user));
            QVERIFY2(p.status == 0, p.err.constData());
        }
        // One header line plus one line per packet, each count belonging to the capture of the
        // same name.
        QCOMPARE(readAll(dir.path("\xff.csv")).count("\r\n"), 1 + 3);
        QCOMPARE(readAll(dir.path("\xfe.csv")).count("\r\n"), 1 + 5);
        QVERIFY(readAll(dir.path("\xff.svg")).contains("<svg"));
        QVERIFY(readAll(dir.path("\xfe.svg")).contains("<svg"));
        // These three bytes are the UTF-8 form of U+FFFD, the character that stands in for
        // undecodable bytes. A program that passed the name through a lossy conversion would have
        // made this file.
        QCOMPARE(describe(dir.path("\xef\xbf\xbd.csv")), QStringLiteral("none"));

        // The module replays a capture by such a name, and a logger takes all of it.
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(dir.path("ports"))));
        ::chmod(dir.path("ports").constData(), 0777);
        Running sim;
        // With --exit-at-end the module leaves once the capture is played, and its port goes with
        // it. That is what ends the logger below.
        QVERIFY(sim.start(dir.where(),
                          command(kSimProgram,
                                  {"--port", "14", "--ports-dir", dir.path("ports"), "--replay", "\xfe.raw", "--exit-at-end"},
                                  user)));
        QString seen;
        QVERIFY2(sim.waitFor(QRegularExpression(QStringLiteral("virtual module on COM14")), false, seen), qPrintable(seen));
        const Run logged = run(
            dir.where(),
            command(kLogProgram, {"--port", "14", "--ports-dir", dir.path("ports"), "--output", "replayed.csv", "--no-resume"},
                    user));
        // The logger must have seen the port go, which also shows that it read the port until the
        // module left.
        QVERIFY2(logged.err.contains("went away"), logged.err.constData());
        QCOMPARE(readAll(dir.path("replayed.csv")).count("\r\n"), 1 + 5);
    }
};

QTEST_GUILESS_MAIN(TestToolFiles)
#include "test_tool_files.moc"
