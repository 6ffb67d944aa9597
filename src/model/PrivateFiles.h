#pragma once
// Folders and files that hold the user's own data are made private to the user: 0700 folders,
// 0600 files. Any thread.

#include <QLatin1StringView>
#include <QString>

namespace corkle {

// Creates the folder and every missing folder above it, each 0700 (folders that exist keep
// their modes). True when it is a folder.
bool makePrivatePath(const QString &path);

// The settings file (QSettings' file name) and its folder, made private before the settings
// write them: missing folders are made 0700, a missing file 0600 (and empty); the file and its
// own folder, when ours, become 0600 and 0700 whatever mode they had.
void makeSettingsPrivate(const QString &settingsFile);

// Moves a file that can't be taken aside, beside itself: "boards.json.unreadable-20260102T030405Z"
// (`why` is "unreadable"), then "-2", "-3", … when that name is taken. The rename never replaces
// an existing file, and never falls back to copying. True when moved (or gone already); else
// `error` gets the system's error number. `movedTo` gets the new name.
bool setAside(const QString &file, int *error, QLatin1StringView why = QLatin1StringView("unreadable"),
              QString *movedTo = nullptr);

} // namespace corkle
