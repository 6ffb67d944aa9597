#pragma once
// Facts about other processes of this machine.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

namespace corkle {

// When the process started, in clock ticks after boot (field 22 of /proc/<pid>/stat), or
// nothing when no such process runs (or the system does not say). Together with the process
// id it names one process: an id may be given to a new process once the old one has ended.
std::optional<quint64> processStartTime(qint64 pid);

// The widget toolkit a process draws its windows with, told by the libraries it has loaded.
// Other: a toolkit or widget where Control+C may edit or interrupt (Xaw, Motif, a terminal
// widget); Unknown: none of these was found, or the process cannot be read.
enum class Toolkit { Unknown, Gtk, Qt, Other };
// Reads /proc/<pid>/maps: a file read, for a worker thread.
Toolkit processToolkit(qint64 pid);
// The same decision for the file names of the loaded libraries.
Toolkit toolkitOfLibraries(const QList<QByteArray> &names);

} // namespace corkle
