// Exclusive locks (flock) on open descriptors, and who holds one. A lock on the descriptor
// itself holds whatever name the file was opened by, and binds root as well.
#pragma once

#include <QString>

namespace vantor::core {

// Takes an exclusive lock on fd without waiting; false when another open file holds one
// (errno EWOULDBLOCK) or the lock cannot be taken. Held until every copy of fd is closed.
bool lockExclusively(int fd);

// Who holds a lock on the file fd is open on, as the kernel's lock list tells:
// "vantor-log (process 1234)"; empty when that cannot be told.
QString lockHolder(int fd);
// The same for the file at path (followed when it is a link), for when it cannot be opened.
QString lockHolderOf(const QString& path);

}  // namespace vantor::core
