// The settings file with any contents, and in every state the writer must cope with: the
// reader takes the first two bytes (0 for a byte the file lacks), and the writer puts two new
// bytes in front of everything after them, by a new file or, for a file over 1 MiB, in place;
// a folder, a FIFO, a file it cannot read and a folder it cannot make fail with a reason and
// change nothing.
//
// The first input byte picks the state; the rest is the file's contents (for the large file,
// repeated past 1 MiB).
#include "check.h"
#include "file_replace.h"
#include "settings_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class State { Small, Large, Folder, Fifo, Unreadable, NoFolder, Leftovers, Count };

constexpr qsizetype kLarge = (1 << 20) + 1;

// One scratch folder for the whole run, removed at exit.
const QString& scratchDir() {
    static const QString folder = [] {
        char name[] = "/tmp/fuzz-settings-XXXXXX";
        const char* dir = ::mkdtemp(name);
        FUZZ_CHECK(dir != nullptr);
        static QString made = QString::fromLocal8Bit(dir);
        std::atexit([] { QDir(made).removeRecursively(); });
        return made;
    }();
    return folder;
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

// Whatever the last input left where the file goes.
void clear(const QString& path) {
    QDir(path).removeRecursively();
    QFile::remove(path);
}

// The two bytes go in front, everything after them stays.
void checkWritten(const QString& path, const QByteArray& before) {
    const auto read = vantor::core::readSettingsFile(path);
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(read->portNum == (before.size() > 0 ? std::uint8_t(before[0]) : 0));
    FUZZ_CHECK(read->displayMode == (before.size() > 1 ? std::uint8_t(before[1]) : 0));
    // Different bytes from those there, so that a write that did nothing shows.
    const vantor::core::SettingsRecord record{std::uint8_t(~read->portNum), std::uint8_t(read->displayMode + 1)};
    QString why;
    FUZZ_CHECK(vantor::core::writeSettingsFile(path, record, &why));
    QByteArray expected(2, '\0');
    expected[0] = char(record.portNum);
    expected[1] = char(record.displayMode);
    expected += before.mid(2);
    FUZZ_CHECK(fileContents(path) == expected);
    FUZZ_CHECK(vantor::core::readSettingsFile(path) == record);
    // A replacement leaves no temporary behind.
    FUZZ_CHECK(vantor::core::removeLeftoverTemporaries(path) == 0);
}

// Refused with a reason, and nothing of what was there changed.
void checkRefused(const QString& path) {
    QString why;
    FUZZ_CHECK(!vantor::core::writeSettingsFile(path, {1, 2}, &why));
    FUZZ_CHECK(!why.isEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString& dir = scratchDir();
    const QString path = QDir(dir).filePath(QLatin1String(vantor::core::kSettingsFileName));
    clear(path);
    const State state = size > 0 ? State(data[0] % int(State::Count)) : State::Small;
    const QByteArray contents = size > 0 ? QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1))
                                         : QByteArray();

    switch (state) {
    case State::Small:
        writeFile(path, contents);
        checkWritten(path, contents);
        break;
    case State::Large: {
        QByteArray large = contents.isEmpty() ? QByteArray(1, '\x5a') : contents;
        while (large.size() < kLarge)
            large += large;
        writeFile(path, large);
        checkWritten(path, large);
        break;
    }
    case State::Folder: {
        FUZZ_CHECK(QDir().mkpath(path));
        writeFile(QDir(path).filePath(QStringLiteral("inside")), contents);
        checkRefused(path);
        FUZZ_CHECK(fileContents(QDir(path).filePath(QStringLiteral("inside"))) == contents);
        break;
    }
    case State::Fifo: {
        FUZZ_CHECK(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        checkRefused(path);
        struct stat st {};
        FUZZ_CHECK(::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        break;
    }
    case State::Unreadable:
        // Opens but fails every read, even for root: its contents cannot be kept, so none
        // may be written over them.
        FUZZ_CHECK(QFile::link(QStringLiteral("/proc/self/mem"), path));
        FUZZ_CHECK(!vantor::core::readSettingsFile(path).has_value());
        checkRefused(path);
        break;
    case State::NoFolder: {
        // The folder it would go in is a file: it cannot be made.
        const QString blocker = QDir(dir).filePath(QStringLiteral("blocker"));
        writeFile(blocker, contents);
        checkRefused(QDir(blocker).filePath(QLatin1String(vantor::core::kSettingsFileName)));
        FUZZ_CHECK(fileContents(blocker) == contents);
        QFile::remove(blocker);
        break;
    }
    case State::Leftovers: {
        // A killed save's leftover goes at the next start; the file itself is untouched.
        writeFile(path, contents);
        const QString leftover = QDir(dir).filePath(QStringLiteral(".Lumaret.set-AbCd12.tmp"));
        writeFile(leftover, contents);
        FUZZ_CHECK(vantor::core::removeLeftoverTemporaries(path) == 1);
        FUZZ_CHECK(!QFile::exists(leftover));
        FUZZ_CHECK(fileContents(path) == contents);
        checkWritten(path, contents);
        break;
    }
    case State::Count:
        break;
    }
    return 0;
}
