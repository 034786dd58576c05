// The settings file on disk: existence test, location, reading and writing.
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using vantor::core::SettingsRecord;

// Lets a test data column carry the record. The macro specialises a Qt template, so it stands
// outside any namespace.
Q_DECLARE_METATYPE(SettingsRecord)

namespace {

// What a test can find at the path before the code under test runs. Unreadable is not None: the
// entry exists and opens, but reading it fails.
enum class Entry { None, File, Directory, Fifo, LinkToFile, Unreadable };

// Makes the entry at path; contents only for files. An unreadable file that stays unreadable
// for root: a link to this process's memory file, which opens but fails every read at offset 0.
bool make(const QString& path, Entry kind, const QByteArray& contents = {}) {
    switch (kind) {
    case Entry::None:
        // Making nothing counts as success, so callers can verify make() for every row alike.
        return true;
    case Entry::File: {
        QFile file(path);
        // A short write counts as failure. The file closes on return, so the bytes are on hand for
        // whoever opens it next.
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }
    case Entry::Directory:
        return QDir().mkpath(path);
    case Entry::Fifo:
        // No test opens the other end, so code that opened this pipe in the ordinary blocking way
        // would hang.
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case Entry::LinkToFile:
        // The target lies beside the link, so this kind leaves two entries in the folder. The
        // write test counts on that.
        return make(path + QStringLiteral(".target"), Entry::File, contents) &&
               QFile::link(path + QStringLiteral(".target"), path);
    case Entry::Unreadable:
        return QFile::link(QStringLiteral("/proc/self/mem"), path);
    }
    return false;
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    // The marker keeps a file that cannot be opened from comparing equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

// Has to follow the enum and stand outside the unnamed namespace, yet come before the first column
// that uses the type.
Q_DECLARE_METATYPE(Entry)

class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void fileExists_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Entry>("kind");
        QTest::addColumn<bool>("exists");
        QTest::newRow("regular file") << "Lumaret.set" << Entry::File << true;
        QTest::newRow("link to a file") << "Lumaret.set" << Entry::LinkToFile << true;
        QTest::newRow("missing") << "Lumaret.set" << Entry::None << false;
        // Only the leading dot differs from the first row, so the name alone makes the answer
        // false.
        QTest::newRow("hidden file") << ".Lumaret.set" << Entry::File << false;
        QTest::newRow("directory of that name") << "Lumaret.set" << Entry::Directory << false;
        QTest::newRow("hidden directory") << ".Lumaret.set" << Entry::Directory << false;
        QTest::newRow("pipe of that name") << "Lumaret.set" << Entry::Fifo << false;
    }
    void fileExists() {
        QFETCH(QString, name);
        QFETCH(Entry, kind);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // A plain literal is measured up to its first zero byte, which is fine for these two
        // bytes.
        QVERIFY(make(path, kind, "\x01\x02"));
        QCOMPARE(vantor::core::fileExists(path), exists);
    }

    void read_data() {
        // The first byte fills the first field and the second byte the second. Missing bytes count
        // as 0 and bytes past the second are ignored: 05 02 AA BB CC reads as {5, 2}.
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<SettingsRecord>("expected");
        QTest::newRow("empty file") << QByteArray() << SettingsRecord{0, 0};
        QTest::newRow("one byte") << QByteArray("\x07", 1) << SettingsRecord{7, 0};
        QTest::newRow("two bytes") << QByteArray("\x0C\x01", 2) << SettingsRecord{12, 1};
        QTest::newRow("display byte 3") << QByteArray("\x01\x03", 2) << SettingsRecord{1, 3};
        QTest::newRow("five bytes") << QByteArray("\x05\x02\xAA\xBB\xCC", 5) << SettingsRecord{5, 2};
        // The length is spelled out because the literal begins with a zero byte and would
        // otherwise make an empty array. FF must come back as 255, not as -1.
        QTest::newRow("zero port, high bytes") << QByteArray("\x00\xFF", 2) << SettingsRecord{0, 255};
    }
    void read() {
        QFETCH(QByteArray, contents);
        QFETCH(SettingsRecord, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Lumaret.set"));
        QVERIFY(make(path, Entry::File, contents));
        const auto record = vantor::core::readSettingsFile(path);
        // An empty file still yields a record, {0, 0}; no value is kept for a file that cannot be
        // read, as unreadableFile() checks.
        QVERIFY(record.has_value());
        QCOMPARE(*record, expected);
    }

    void write_data() {
        // A write sets the first two bytes and carries over whatever follows them. With {4, 0}, 09
        // 09 AA BB CC becomes 04 00 AA BB CC, while an empty or one-byte file grows to two bytes.
        QTest::addColumn<Entry>("before");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<SettingsRecord>("record");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no file") << Entry::None << QByteArray() << SettingsRecord{1, 2} << QByteArray("\x01\x02", 2);
        QTest::newRow("empty file") << Entry::File << QByteArray() << SettingsRecord{0, 0} << QByteArray("\x00\x00", 2);
        QTest::newRow("one byte") << Entry::File << QByteArray("\x09", 1) << SettingsRecord{3, 1} << QByteArray("\x03\x01", 2);
        QTest::newRow("display byte 3") << Entry::File << QByteArray("\x01\x03", 2) << SettingsRecord{1, 3}
                                        << QByteArray("\x01\x03", 2);
        QTest::newRow("five bytes keep the last three") << Entry::File << QByteArray("\x09\x09\xAA\xBB\xCC", 5)
                                                        << SettingsRecord{4, 0} << QByteArray("\x04\x00\xAA\xBB\xCC", 5);
        QTest::newRow("through a link") << Entry::LinkToFile << QByteArray("\x09\x09\x77", 3) << SettingsRecord{2, 1}
                                        << QByteArray("\x02\x01\x77", 3);
    }
    void write() {
        QFETCH(Entry, before);
        QFETCH(QByteArray, contents);
        QFETCH(SettingsRecord, record);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Lumaret.set"));
        QVERIFY(make(path, before, contents));
        QVERIFY(vantor::core::writeSettingsFile(path, record));
        QCOMPARE(fileContents(path), after);
        // A link must survive the write, with the new contents in its target. Replacing the link
        // itself by a plain file would pass the contents check above but fail here.
        QCOMPARE(QFileInfo(path).isSymLink(), before == Entry::LinkToFile);
        // Nothing but the file itself (and a link's target) is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                 before == Entry::LinkToFile ? 2 : 1);
    }

    // The old file is replaced, not rewritten: a reader that had it open still sees the old
    // contents in full, so a write cut short can never leave it truncated.
    void writeReplacesTheOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Lumaret.set"));
        QVERIFY(make(path, Entry::File, QByteArray("\x05\x01\xAA", 3)));
        // An open handle stays with the file it was opened on, even after another file takes over
        // the name. Had the write gone into the same file, this handle would read 07 02 instead of
        // 05 01.
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QVERIFY(vantor::core::writeSettingsFile(path, {7, 2}));
        QCOMPARE(old.readAll(), QByteArray("\x05\x01\xAA", 3));
        // Opened afresh by name, the new file has the record in front and the old third byte
        // behind it.
        QCOMPARE(fileContents(path), QByteArray("\x07\x02\xAA", 3));
    }

    // Neither hangs on a pipe nor touches what is not a settings file.
    void writeLeavesOtherThingsAlone_data() {
        QTest::addColumn<Entry>("kind");
        QTest::newRow("directory of that name") << Entry::Directory;
        QTest::newRow("pipe of that name") << Entry::Fifo;
    }
    void writeLeavesOtherThingsAlone() {
        QFETCH(Entry, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Lumaret.set"));
        QVERIFY(make(path, kind));
        // The write has to report failure for both kinds, and return at all in the case of the
        // pipe.
        QVERIFY(!vantor::core::writeSettingsFile(path, {1, 2}));
        const QFileInfo info(path);
        // The directory must still be a directory. For the pipe this says only that it did not
        // become one, and the next check that something is still there.
        QCOMPARE(info.isDir(), kind == Entry::Directory);
        QVERIFY(info.exists());
    }

    void unreadableFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Lumaret.set"));
        QVERIFY(make(path, Entry::Unreadable));
        // Existing and being readable are separate answers: the link leads to a regular file, so
        // it exists, but no record comes out of it.
        QVERIFY(vantor::core::fileExists(path));
        QVERIFY(!vantor::core::readSettingsFile(path).has_value());
        // Its contents cannot be carried over, so it is not replaced, and nothing crashes.
        QVERIFY(!vantor::core::writeSettingsFile(path, {1, 2}));
        QVERIFY(QFileInfo(path).isSymLink());
    }

    void writeCreatesTheUserFolder() {
        QTemporaryDir dir;
        // Neither config nor config/Lumaret exists yet, so the write has to make both levels.
        const QString path = dir.filePath(QStringLiteral("config/Lumaret/Lumaret.set"));
        QVERIFY(vantor::core::writeSettingsFile(path, {9, 1}));
        QCOMPARE(fileContents(path), QByteArray("\x09\x01", 2));
    }

    void location_data() {
        QTest::addColumn<QString>("programDir");  // relative to a temporary folder, or absolute
        QTest::addColumn<bool>("holdsFile");
        QTest::addColumn<bool>("besideProgram");
        QTest::newRow("writable folder") << "program" << false << true;
        QTest::newRow("folder holding the file") << "program" << true << true;
        // Folders that take no new file, even for root: one below a regular file, and /proc.
        QTest::newRow("folder below a regular file") << "file/program" << false << false;
        QTest::newRow("read-only system folder") << "/proc/self" << false << false;
        // An installed program's folder is the system's, writable or not (root).
        QTest::newRow("installed, writable") << "prefix/bin" << false << false;
        // A settings file already beside the program wins over the rule for installed programs.
        QTest::newRow("installed, holding the file") << "prefix/bin" << true << true;
        // A folder named bin is not enough to count as installed; this row gets no desktop entry
        // beside it.
        QTest::newRow("a bin folder of a build") << "build/bin" << false << true;
    }
    void location() {
        QFETCH(QString, programDir);
        QFETCH(bool, holdsFile);
        QFETCH(bool, besideProgram);
        QTemporaryDir dir;
        // With a regular file in its path, "file/program" cannot be created by anyone, root
        // included.
        QVERIFY(make(dir.filePath(QStringLiteral("file")), Entry::File));
        const QString program = QDir::isAbsolutePath(programDir) ? programDir : dir.filePath(programDir);
        // The absolute folder exists already and the one below the regular file cannot be made, so
        // both are left out here.
        if (!QDir::isAbsolutePath(programDir) && !programDir.startsWith(QLatin1String("file/")))
            QVERIFY(QDir().mkpath(program));
        if (holdsFile)
            QVERIFY(make(QDir(program).filePath(QStringLiteral("Lumaret.set")), Entry::File, "\x01\x02"));
        // The desktop entry under share/applications is what sets prefix/bin apart from build/bin
        // in these rows.
        if (programDir.startsWith(QLatin1String("prefix/")) &&
            QDir().mkpath(dir.filePath(QStringLiteral("prefix/share/applications"))))
            QVERIFY(make(dir.filePath(QStringLiteral("prefix/share/applications/lumaret.desktop")), Entry::File));
        const QString user = dir.filePath(QStringLiteral("config/Lumaret"));

        const QString expected = QDir(besideProgram ? program : user).filePath(QStringLiteral("Lumaret.set"));
        QCOMPARE(vantor::core::settingsFilePath(program, user), expected);
        // Writable and chosen are not the same: prefix/bin takes new files, yet without a settings
        // file in it the path goes to the user folder. Hence the extra term for the prefix rows.
        QCOMPARE(vantor::core::dirWritable(program), besideProgram || programDir.startsWith(QLatin1String("prefix/")));
        // The probe leaves nothing behind.
        if (besideProgram)
            QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), holdsFile ? 1 : 0);
    }
};

// Supplies its own main(), so these tests build as a program separate from the serial port tests.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
