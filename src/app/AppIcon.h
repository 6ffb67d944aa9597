#pragma once
// Corkle's own icon (the face with a note), drawn at any size: the tray icon and the About box.
// The installed desktop icon (data/corkle.svg) shows the same picture.

#include <QIcon>

namespace corkle {

QIcon appIcon();

} // namespace corkle
