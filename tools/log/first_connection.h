// The start of a live log from the network: nothing is written until the source is reached,
// as nothing is written before a port opens, so a mistyped address leaves the last run's
// files as they were; a rig that boots later is waited for.
#pragma once

#include "network_source.h"
#include "signal_pipe.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vantor {

enum class FirstConnection { Open, Stopped, Failed, Refused };

// Starts source and waits, in an event loop of its own, until it is open (Open), a stop
// signal arrives or withinMs pass (Stopped), without retry the first try fails (Failed), or a
// broker refuses the credentials for good (Refused); the reason then in *reason. While it retries it says on standard error why
// the source cannot be reached, once for each new reason.
FirstConnection awaitFirstConnection(NetworkSource& source, const vantor::core::SignalPipe& stop, bool retry,
                                     std::optional<std::int64_t> withinMs, QString* reason);

}  // namespace vantor
