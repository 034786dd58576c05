/*
 * Picks one readable file per file name stem from a folder, the format ranked earliest in a fixed
 * list, and returns the chosen paths in the order of their stems.
 */
#include "run_files.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace vantor {

QStringList runsInFolder(const QString& folder) {
    // Suffixes by preference: captures first.
    static const QStringList kinds = {QStringLiteral("pcapng"), QStringLiteral("raw"), QStringLiteral("bin"),
                                      QStringLiteral("csv"), QStringLiteral("jsonl")};
    std::map<QString, std::pair<qsizetype, QString>> best;  // stem: rank and path
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& f : files) {
        const QString name = f.fileName();
        if (name.endsWith(QLatin1String(".events.jsonl"), Qt::CaseInsensitive))
            continue;
        // The rank is the suffix's place in kinds, so run.pcapng (0) replaces run.csv (3) in
        // whichever order the folder lists them; at equal rank the file listed first stays.
        const qsizetype rank = kinds.indexOf(f.suffix().toLower());
        if (rank < 0)
            continue;
        const QString stem = f.completeBaseName();
        const auto it = best.find(stem);
        if (it == best.end() || rank < it->second.first)
            best[stem] = {rank, f.filePath()};
    }
    QStringList out;
    for (const auto& [stem, chosen] : best)
        out << chosen.second;
    return out;
}

}  // namespace vantor
