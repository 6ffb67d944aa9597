#pragma once
// Cuts of text counted in characters as a user sees them (grapheme clusters).

#include <QString>

namespace corkle {

// The first `count` user-perceived characters of the text; the whole text when it is shorter.
// Never cuts inside a grapheme cluster or a surrogate pair.
QString leftGraphemes(const QString &text, qsizetype count);

} // namespace corkle
