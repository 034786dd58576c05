// Publishing a device as COMn in the ports folder, for the programs that offer a virtual port.
//
// A published link carries its owner: COMn.lock beside it records the link's target and is
// held with flock by the publishing program while it runs. Once that program is gone, even by
// SIGKILL, nobody holds the lock and the link is stale: readers ignore it, and the next
// program that claims the number removes it. A link without such a record was made by hand
// and is never removed, whether its device is there or not.
#pragma once

#include <QString>
#include <QStringList>

namespace vantor {

enum class Claim { Ok, Taken, Failed };

// Publishes target as portsDir/COMn and holds its lock until releasePort. Never replaces a
// live program's link, a link made by hand or a real adapter listed as port n; a stale link
// goes. On Failed, error says why.
Claim claimPort(const QString& portsDir, int n, const QString& target, const QStringList& system, QString& error);

// Publishes target as COM<wanted>, or as the lowest free number when wanted is 0, creating
// the ports folder when needed; returns the number. Ends the program with a message when
// that cannot be done.
int claimPortOrExit(const QString& portsDir, int wanted, const QString& target);

// Removes the link only while it is still ours, and gives up its lock.
void releasePort(const QString& linkPath, const QString& target);

}  // namespace vantor
