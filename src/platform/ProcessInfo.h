#pragma once
// Facts about other processes of this machine.

#include <QtGlobal>

#include <optional>

namespace corkle {

// When the process started, in clock ticks after boot (field 22 of /proc/<pid>/stat), or
// nothing when no such process runs (or the system does not say). Together with the process
// id it names one process: an id may be given to a new process once the old one has ended.
std::optional<quint64> processStartTime(qint64 pid);

} // namespace corkle
