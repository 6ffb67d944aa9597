#pragma once
// Text folded for matching that ignores case and diacritics, the same for every locale:
// "Mañana" and "MANANA" fold alike, as do "miércoles" and "miercoles".

#include <QString>
#include <QStringView>

namespace corkle {

// Canonical decomposition, non-spacing marks dropped, then Unicode case folding.
QString foldText(QStringView text);

} // namespace corkle
