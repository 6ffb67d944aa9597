#pragma once
// Opening the file of a file card. A card's path can come from anywhere (a paste from another
// program sets it), so only absolute paths are opened, and programs are shown in their folder
// instead of being started.

#include <QString>
#include <QUrl>

#include <functional>

namespace corkle::canvas {

enum class FileAction { Nothing, Open, Reveal };

// Nothing for an empty or relative path; Reveal for a regular file with an execute bit, a
// desktop entry or any type that counts as a program; Open otherwise (also for a missing file).
FileAction fileAction(const QString &path);

// Where the decision goes; tests put fakes here.
struct FileOpener
{
    std::function<void(const QUrl &)> open;        // hands a file URL to the desktop
    std::function<void(const QString &)> reveal;   // shows the file in its folder
    static FileOpener desktop();
};

void openFileItem(const QString &path, const FileOpener &opener);

} // namespace corkle::canvas
