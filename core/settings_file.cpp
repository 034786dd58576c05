#include "settings_file.h"

#include "file_replace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vantor::core {

namespace {

// A tail larger than this is not copied into a new file; the two bytes go in place instead.
constexpr qint64 kMaxCopiedSize = 1 << 20;

bool isHiddenOrSystem(const QFileInfo& info) {
#ifdef Q_OS_WIN
    const DWORD attributes = ::GetFileAttributesW(
        reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(info.absoluteFilePath()).utf16()));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        return true;
#endif
    return info.isHidden();
}

QByteArray headerBytes(const SettingsRecord& record) {
    QByteArray head(2, '\0');
    head[0] = char(record.portNum);
    head[1] = char(record.displayMode);
    return head;
}

// The old way: open without shortening, overwrite the first two bytes.
bool writeInPlace(const QString& path, const QByteArray& head, QString* why) {
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) && file.write(head) == head.size())
        return true;
    if (why)
        *why = file.errorString();
    return false;
}

}  // namespace

bool fileExists(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // isFile() follows links and is false for directories, devices and pipes: opening a pipe
    // would block start-up until someone writes to it.
    return info.isFile() && !isHiddenOrSystem(info);
}

bool dirWritable(const QString& dir) {
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return false;
    // Permission bits say nothing for root, read-only mounts or access lists; a real file does.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".Lumaret-probe-XXXXXX")));
    return probe.open();
}

bool isInstalledProgramDir(const QString& dir) {
    const QDir bin(dir);
    return bin.dirName() == QLatin1String("bin") &&
           QFileInfo(bin.filePath(QStringLiteral("../share/applications/lumaret.desktop"))).isFile();
}

QString settingsFilePath(const QString& programDir, const QString& userConfigDir) {
    const QString beside = QDir(programDir).filePath(QLatin1String(kSettingsFileName));
    // An installed program's folder is the system's (/usr/bin), writable or not: run as root,
    // it must not collect a settings file there.
    if (!programDir.isEmpty() && (fileExists(beside) || (!isInstalledProgramDir(programDir) && dirWritable(programDir))))
        return beside;
    if (userConfigDir.isEmpty())
        return beside;
    return QDir(userConfigDir).filePath(QLatin1String(kSettingsFileName));
}

std::optional<SettingsRecord> readSettingsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    char bytes[2] = {0, 0};
    qint64 got = 0;
    while (got < 2) {
        const qint64 n = file.read(bytes + got, 2 - got);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;  // end of file: the missing bytes read 0
        got += n;
    }
    return SettingsRecord{std::uint8_t(bytes[0]), std::uint8_t(bytes[1])};
}

bool writeSettingsFile(const QString& path, const SettingsRecord& record, QString* why) {
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no settings file name"));
    const QByteArray head = headerBytes(record);
    const QFileInfo info(path);

    QByteArray contents = head;
    const bool existed = info.exists();
    if (existed) {
        if (!info.isFile())  // a directory, device or pipe of that name is not ours to replace
            return fail(QStringLiteral("it is not a regular file"));
        QFile old(path);
        if (info.size() > kMaxCopiedSize || !old.open(QIODevice::ReadOnly))
            return writeInPlace(path, head, why);
        const QByteArray bytes = old.readAll();
        if (old.error() != QFileDevice::NoError)
            return writeInPlace(path, head, why);  // a tail we cannot read must not be lost
        if (bytes.size() > 2)
            contents += bytes.mid(2);
    } else if (!QDir().mkpath(info.absolutePath())) {
        return fail(QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(info.absolutePath())));
    }

    QString reason;
    if (replaceRegularFile(path, contents, reason))
        return true;
    // A folder that takes no new files may still hold a file we can write to.
    if (existed && writeInPlace(path, head, nullptr))
        return true;
    return fail(reason);
}

}  // namespace vantor::core
