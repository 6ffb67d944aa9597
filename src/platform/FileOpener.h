#pragma once
// Opening a local file the way a user expects from a note, without running anything: a program
// (a file with an execute bit) or a desktop entry is shown in its folder instead.

#include <QString>
#include <QUrl>

namespace corkle {

// What opening the path should open: the file itself, or for a program or desktop entry its
// folder. Folders open as they are. Empty for a path that does not exist.
QUrl safeOpenTarget(const QString &path);

// Opens safeOpenTarget(path) with the desktop's default application. False when there is
// nothing to open or the desktop refused.
bool openFileSafely(const QString &path);

} // namespace corkle
