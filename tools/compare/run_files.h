// The runs a folder of logs holds: one per file name stem, so that a run's log and its
// timed capture (run.csv, run.pcapng) count once, and the logger's events files are none.
#pragma once

#include <QString>
#include <QStringList>

namespace vantor {

// The files that stand for the folder's runs, in name order: per stem the timed or raw
// capture where there is one (it holds every packet as it came), else the CSV, else the JSON
// Lines. "*.events.jsonl" are read with the log beside them, not as runs; files of other
// kinds are left out. Empty when the folder holds no run.
QStringList runsInFolder(const QString& folder);

}  // namespace vantor
