// What the programs do to files the user already has, without a program around them: names
// kept as bytes, whole-file replacement that touches regular files only, the leftovers of a
// killed save, and locks on open files with their holder.
#include "file_lock.h"
#include "file_replace.h"
#include "path_bytes.h"
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs the file helpers in-process against real entries in temporary folders, so the kernel's own
// file types, modes and locks take part. make() builds an entry of the wanted kind, describe()
// notes its identity without following links, and contents() reads through them; the replacement
// test compares these before and after the call. The leftover tests put a named entry beside the
// settings path and check the count removed. The lock tests open one path more than once, as each
// open file holds the lock or is refused it by itself. Steps that need root are skipped without
// it.
enum class Kind { None, File, Folder, Fifo, DeviceNode, LinkToFifo, LinkToDeviceNode, LinkToFile };

QByteArray bytesOf(const QString& path) { return vantor::core::encodePath(path); }

// Makes the entry; a device node needs root (a node of /dev/null's kind: harmless to write).
bool make(const QString& path, Kind kind) {
    const QByteArray p = bytesOf(path);
    switch (kind) {
    case Kind::None:
        return true;
    case Kind::File: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("old contents") == 12;
    }
    case Kind::Folder:
        return ::mkdir(p.constData(), 0755) == 0;
    case Kind::Fifo:
        return ::mkfifo(p.constData(), 0644) == 0;
    case Kind::DeviceNode:
        return ::mknod(p.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Kind::LinkToFifo:
        // The target is made first, by the same function, so run.svg becomes a link to
        // run.svg.target in the same folder. replacesRegularFilesOnly() looks for the target under
        // that name.
        return make(path + ".target", Kind::Fifo) && ::symlink((p + ".target").constData(), p.constData()) == 0;
    case Kind::LinkToDeviceNode:
        return make(path + ".target", Kind::DeviceNode) && ::symlink((p + ".target").constData(), p.constData()) == 0;
    case Kind::LinkToFile:
        return make(path + ".target", Kind::File) && ::symlink((p + ".target").constData(), p.constData()) == 0;
    }
    return false;
}

// The entry's type and identity, not followed through links.
QString describe(const QString& path) {
    struct stat st {};
    // lstat looks at the link itself. Any failure reads as "none", so a target that never existed
    // compares equal before and after.
    if (::lstat(bytesOf(path).constData(), &st) != 0)
        return QStringLiteral("none");
    // A new file renamed over the entry has another inode, so the text changes even when the type
    // stays the same.
    return QStringLiteral("%1 %2 %3").arg(st.st_mode & S_IFMT).arg(st.st_ino).arg(st.st_rdev);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

Q_DECLARE_METATYPE(Kind)

class TestFileSafety : public QObject {
    Q_OBJECT
private slots:
    // The rows from "Latin-1 byte" on are not valid UTF-8, yet Linux allows names with any bytes
    // but a slash and zero.
    void namesKeepTheirBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << QByteArray("capture.raw");
        QTest::newRow("UTF-8") << QByteArray("Sp\xc3\xbclung \xe2\x82\xac \xf0\x9f\x93\x88.csv");
        QTest::newRow("Latin-1 byte") << QByteArray("Sp\xfclung.csv");
        QTest::newRow("ff") << QByteArray("\xff.raw");
        QTest::newRow("fe") << QByteArray("\xfe.raw");
        QTest::newRow("cut-short sequence") << QByteArray("a\xe2\x82.raw");
        // C0 AF is a two-byte spelling of the slash, 2F, which UTF-8 forbids; it has to come back
        // as the same two bytes.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80");
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
        QTest::newRow("lone continuation") << QByteArray("\x80\xbf");
        QTest::newRow("all high bytes") << [] {
            QByteArray all;
            for (int b = 0x80; b <= 0xFF; ++b)
                all += char(b);
            return all;
        }();
    }
    void namesKeepTheirBytes() {
        QFETCH(QByteArray, name);
        const QString text = vantor::core::decodePath(name);
        // Invalid names are held only to this round trip. Qt's fromUtf8() puts U+FFFD for bad
        // bytes, so its own round trip fails for them and the comparison below is left out.
        QCOMPARE(vantor::core::encodePath(text), name);
        // Valid UTF-8 reads as Qt reads it, so a valid name shows as it should.
        if (QString::fromUtf8(name).toUtf8() == name)
            QCOMPARE(text, QString::fromUtf8(name));
    }

    void differentBytesStayDifferentNames() {
        const QString ff = vantor::core::decodePath(QByteArrayView("\xff.raw"));
        const QString fe = vantor::core::decodePath(QByteArrayView("\xfe.raw"));
        QVERIFY(ff != fe);
        // What Qt itself makes of them: one name for both.
        QCOMPARE(QFile::encodeName(QFile::decodeName("\xff.raw")), QFile::encodeName(QFile::decodeName("\xfe.raw")));
    }

    void argumentsKeepTheirBytes() {
        const char* argv[] = {"program", "--input", "\xff\xfe.raw", "--output", "\xc3\xa9.csv"};
        const QStringList arguments = vantor::core::decodedArguments(5, argv);
        QCOMPARE(arguments.size(), 5);
        QCOMPARE(arguments[1], QStringLiteral("--input"));
        // The broken name is compared as bytes, the valid one as text: C3 A9 is é. The program's
        // name stays at index 0, so five arguments give five entries.
        QCOMPARE(vantor::core::encodePath(arguments[2]), QByteArray("\xff\xfe.raw"));
        QCOMPARE(arguments[4], QStringLiteral("\u00e9.csv"));
    }

    // A link counts as what it leads to, so each link row expects the same result as its target's
    // kind.
    void replacesRegularFilesOnly_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("no file") << Kind::None << true;
        QTest::newRow("regular file") << Kind::File << true;
        QTest::newRow("link to a regular file") << Kind::LinkToFile << true;
        QTest::newRow("folder") << Kind::Folder << false;
        QTest::newRow("FIFO") << Kind::Fifo << false;
        QTest::newRow("link to a FIFO") << Kind::LinkToFifo << false;
        QTest::newRow("device node") << Kind::DeviceNode << false;
        QTest::newRow("link to a device node") << Kind::LinkToDeviceNode << false;
    }
    void replacesRegularFilesOnly() {
        QFETCH(Kind, kind);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.svg"));
        // Running without root is the one accepted reason for a failed make(), so as root the test
        // fails here instead of skipping.
        if (!make(path, kind)) {
            QVERIFY2(::geteuid() != 0, "root makes every kind of entry");
            QSKIP("making a device node needs root");
        }
        const QString before = describe(path);
        const QString targetBefore = describe(path + ".target");
        QString error;
        // Nobody reads the FIFO, so a plain open of it for writing would hang here instead of
        // giving a refusal.
        QCOMPARE(vantor::core::replaceRegularFile(path, "new contents", error), replaced);
        if (replaced) {
            QCOMPARE(contents(path), QByteArray("new contents"));
            // A link stays a link; its target took the new contents.
            if (kind == Kind::LinkToFile)
                QCOMPARE(describe(path), before);
        } else {
            QVERIFY2(error.contains(QLatin1String("not a regular file")) || error.contains(QLatin1String("folder")),
                     qPrintable(error));
            QCOMPARE(describe(path), before);
            QCOMPARE(describe(path + ".target"), targetBefore);
        }
        // No temporary is left beside it either way.
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).filter(".tmp"),
            QStringList());
    }

    void replacementKeepsPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.png"));
        QVERIFY(make(path, Kind::File));
        // 0640 differs from the 0600 that mkstemp gives and from the 0644 of a new file under
        // umask 022, so a mode not carried over would show.
        QVERIFY(::chmod(bytesOf(path).constData(), 0640) == 0);
        QString error;
        QVERIFY2(vantor::core::replaceRegularFile(path, "x", error), qPrintable(error));
        struct stat st {};
        QVERIFY(::stat(bytesOf(path).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
    }

    void rootKeepsTheOwner() {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to someone else");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.svg"));
        QVERIFY(make(path, Kind::File));
        // A file that root makes anew belongs to uid 0, so the owner has to be carried over to the
        // replacement. The number needs no account behind it.
        QVERIFY(::chown(bytesOf(path).constData(), 65534, 65534) == 0);
        QString error;
        QVERIFY2(vantor::core::replaceRegularFile(path, "x", error), qPrintable(error));
        struct stat st {};
        QVERIFY(::stat(bytesOf(path).constData(), &st) == 0);
        QCOMPARE(int(st.st_uid), 65534);
        QCOMPARE(int(st.st_gid), 65534);
    }

    // A leftover's name is a dot, the settings file's name, a hyphen, six characters and .tmp.
    // Ab3xQ9 has six and fits; Ab3 has three and does not. The first two rows share one fitting
    // name and differ only in the lock.
    void leftoversOfAKilledSaveGo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("removed");
        QTest::newRow("leftover") << ".Lumaret.set-Ab3xQ9.tmp" << false << true;
        QTest::newRow("a save in progress") << ".Lumaret.set-Ab3xQ9.tmp" << true << false;
        QTest::newRow("the user's backup") << "Lumaret.set.backup" << false << false;
        QTest::newRow("another file's leftover") << ".Other.set-Ab3xQ9.tmp" << false << false;
        QTest::newRow("not six characters") << ".Lumaret.set-Ab3.tmp" << false << false;
        QTest::newRow("another ending") << ".Lumaret.set-Ab3xQ9.txt" << false << false;
    }
    void leftoversOfAKilledSaveGo() {
        QFETCH(QString, name);
        QFETCH(bool, locked);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString settings = dir.filePath(QLatin1String(vantor::core::kSettingsFileName));
        QVERIFY(vantor::core::writeSettingsFile(settings, {3, 1}));
        const QString other = dir.filePath(name);
        QVERIFY(make(other, Kind::File));
        // The entry is open in every row, so the lock, not an open descriptor, is what spares a
        // save in progress. The lock ends with this descriptor, which is why it is closed only
        // after the removal.
        const int holder = ::open(bytesOf(other).constData(), O_RDONLY);
        QVERIFY(holder >= 0);
        if (locked)
            QVERIFY(vantor::core::lockExclusively(holder));
        QCOMPARE(vantor::core::removeLeftoverTemporaries(settings), removed ? 1 : 0);
        ::close(holder);
        QCOMPARE(QFileInfo::exists(other), !removed);
        QCOMPARE(vantor::core::readSettingsFile(settings).value(), (vantor::core::SettingsRecord{3, 1}));
    }

    void aLeftoverFolderStays() {
        QTemporaryDir dir;
        const QString settings = dir.filePath(QLatin1String(vantor::core::kSettingsFileName));
        // The name fits in full and nothing is locked, so just the entry's type keeps it. The
        // settings file itself is not created here.
        QVERIFY(make(dir.filePath(".Lumaret.set-Ab3xQ9.tmp"), Kind::Folder));
        QCOMPARE(vantor::core::removeLeftoverTemporaries(settings), 0);
        QVERIFY(QFileInfo(dir.filePath(".Lumaret.set-Ab3xQ9.tmp")).isDir());
    }

    // Two opens in one process stand for two programs: the lock belongs to the open file, not to
    // the process, so the second is refused even here.
    void aSecondLockIsRefusedAndNamesItsHolder() {
        QTemporaryDir dir;
        const QByteArray path = bytesOf(dir.filePath("log.csv"));
        const int first = ::open(path.constData(), O_RDWR | O_CREAT, 0644);
        const int second = ::open(path.constData(), O_RDWR);
        QVERIFY(first >= 0 && second >= 0);
        QCOMPARE(vantor::core::lockHolder(first), QString());
        QVERIFY(vantor::core::lockExclusively(first));
        QVERIFY(!vantor::core::lockExclusively(second));
        const QString holder = QStringLiteral("(process %1)").arg(::getpid());
        QVERIFY2(vantor::core::lockHolder(second).endsWith(holder), qPrintable(vantor::core::lockHolder(second)));
        QVERIFY2(vantor::core::lockHolderOf(dir.filePath("log.csv")).endsWith(holder),
                 qPrintable(vantor::core::lockHolderOf(dir.filePath("log.csv"))));
        ::close(first);
        // Closing the only descriptor of the first open released its lock, so the refused one can
        // take it without opening the file again.
        QVERIFY(vantor::core::lockExclusively(second));
        ::close(second);
    }

    // The kernel's lock list is read a page at a time; while other programs take and release
    // locks, an entry can move past a page boundary between two reads. The holder is found
    // all the same.
    void theHolderIsFoundWhileOthersLockAndUnlock() {
        QTemporaryDir dir;
        const QByteArray path = bytesOf(dir.filePath("log.csv"));
        const int first = ::open(path.constData(), O_RDWR | O_CREAT, 0644);
        QVERIFY(first >= 0);
        QVERIFY(vantor::core::lockExclusively(first));
        // Others' locks, several pages of the list, each released and taken again all the time.
        constexpr int kOthers = 300;
        std::vector<int> others;
        for (int i = 0; i < kOthers; ++i) {
            const int fd = ::open(bytesOf(dir.filePath(QStringLiteral("other%1").arg(i))).constData(), O_RDWR | O_CREAT, 0644);
            QVERIFY(fd >= 0 && vantor::core::lockExclusively(fd));
            others.push_back(fd);
        }
        std::atomic<bool> done = false;
        std::thread churn([&] {
            // Works through the 300 files in turn: round 301 is back at index 1. Nobody else locks
            // these files, so LOCK_EX does not block, and the limit on rounds ends the thread even
            // if the flag is never set.
            for (long round = 0; round < 100000000 && !done; ++round) {
                const int fd = others[std::size_t(round % kOthers)];
                ::flock(fd, LOCK_UN);
                ::flock(fd, LOCK_EX);
            }
        });
        const QString holder = QStringLiteral("(process %1)").arg(::getpid());
        // A miss is noted and checked after join(): a failing QVERIFY returns at once, and leaving
        // with the thread not yet joined would end the program through std::terminate.
        QString missed;
        for (int i = 0; i < 300 && missed.isEmpty(); ++i) {
            const int second = ::open(path.constData(), O_RDWR);
            const QString found = second >= 0 && !vantor::core::lockExclusively(second) ? vantor::core::lockHolder(second)
                                                                                        : QStringLiteral("<not refused>");
            if (!found.endsWith(holder))
                missed = QStringLiteral("query %1: \"%2\"").arg(i).arg(found);
            ::close(second);
        }
        // Set before join(), or the wait would last for all the rounds; the descriptors are closed
        // after it, since the thread uses them until then.
        done = true;
        churn.join();
        for (const int fd : others)
            ::close(fd);
        ::close(first);
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
    }
};

QTEST_GUILESS_MAIN(TestFileSafety)
#include "test_file_safety.moc"
