// Publishing a device as COMn in the ports folder, for the programs that offer a virtual port.
#pragma once

#include <QString>
#include <QStringList>

namespace vantor {

enum class Claim { Ok, Taken, Failed };

// Publishes target as portsDir/COMn. Never replaces anything that resolves, so a real
// adapter or another running module keeps its number; a dangling link left by a module
// that died may go. On Failed, error says why.
Claim ClaimPort(const QString& portsDir, int n, const QString& target, const QStringList& system,
                QString& error);

// Publishes target as COM<wanted>, or as the lowest free number when wanted is 0, creating
// the ports folder when needed; returns the number. Ends the program with a message when
// that cannot be done.
int ClaimPortOrExit(const QString& portsDir, int wanted, const QString& target);

// Removes the link only while it is still ours.
void ReleasePort(const QString& linkPath, const QString& target);

}  // namespace vantor
