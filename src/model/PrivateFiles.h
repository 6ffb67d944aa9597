#pragma once
// Folders and files that hold the user's own data are made private to the user: 0700 folders,
// 0600 files. What exists already keeps its mode. Any thread.

#include <QString>

namespace corkle {

// Creates the folder and every missing folder above it, each 0700. True when it is a folder.
bool makePrivatePath(const QString &path);

// The settings file (QSettings' file name) and its folder, made private before the settings
// first write them: a missing folder is made 0700, a missing file 0600 (and empty).
void makeSettingsPrivate(const QString &settingsFile);

} // namespace corkle
