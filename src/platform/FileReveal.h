#pragma once
// Shows a file selected in its folder through the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems); where no file manager answers within a few
// seconds, the folder itself is opened. Asynchronous: never waits on the main thread.

#include <QString>

namespace corkle {

void revealInFolder(const QString &path);

} // namespace corkle
