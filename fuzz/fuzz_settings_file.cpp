// The settings file with any contents: the reader takes the first two bytes (0 for a byte
// the file lacks), and the writer puts two new bytes in front of everything after them.
#include "check.h"
#include "settings_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One scratch folder for the whole run, removed at exit.
const QString& scratchFile() {
    static const QString path = [] {
        char name[] = "/tmp/fuzz-settings-XXXXXX";
        const char* dir = ::mkdtemp(name);
        FUZZ_CHECK(dir != nullptr);
        static QString folder = QString::fromLocal8Bit(dir);
        std::atexit([] { QDir(folder).removeRecursively(); });
        return QDir(folder).filePath(QLatin1String(lumaret::kSettingsFileName));
    }();
    return path;
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString& path = scratchFile();
    const QByteArray before(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(before) == before.size());
    }

    const auto read = lumaret::readSettingsFile(path);
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(read->portNum == (size > 0 ? data[0] : 0));
    FUZZ_CHECK(read->displayMode == (size > 1 ? data[1] : 0));

    // Different bytes from those there, so that a write that did nothing shows.
    const lumaret::SettingsRecord record{std::uint8_t(~read->portNum), std::uint8_t(read->displayMode + 1)};
    FUZZ_CHECK(lumaret::writeSettingsFile(path, record));
    QByteArray expected(2, '\0');
    expected[0] = char(record.portNum);
    expected[1] = char(record.displayMode);
    expected += before.mid(2);
    FUZZ_CHECK(fileContents(path) == expected);
    FUZZ_CHECK(lumaret::readSettingsFile(path) == record);
    return 0;
}
