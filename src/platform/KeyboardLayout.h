#pragma once
// What a key stands for in the keyboard's Latin layout, for commands read by letter while
// another alphabet is active (Ctrl+C on a Cyrillic layout is still Ctrl+C).

#include <QChar>

#include <optional>

namespace corkle {

// The printable Latin character (lower case, unshifted) of the physical key with this native
// scan code in the first configured layout that has one there; none outside an X11 session or
// when no layout has a Latin character on that key.
std::optional<QChar> latinCharacterAt(quint32 nativeScanCode);

} // namespace corkle
