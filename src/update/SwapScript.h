#pragma once
// The small shell script that replaces the program after it quits, and the status file through
// which it tells the next start how the swap went.

#include <QString>
#include <QStringList>

#include <optional>

namespace corkle {

// Arguments after "-c": pid, new program, destination, status file, work folder.
QString swapScript();
QStringList swapArguments(qint64 pid, const QString &newProgram, const QString &destination,
                          const QString &statusFile, const QString &workFolder);

struct SwapStatus
{
    bool ok = false;
    QString folder; // the destination's folder, for the failure text
};

// Reads and removes the status file; none when there is none.
std::optional<SwapStatus> takeSwapStatus(const QString &statusFile);

// Removes this user's leftover work folders ("corkle-update-*") in the temporary folder.
void removeLeftoverWorkFolders(const QString &tempFolder);

} // namespace corkle
