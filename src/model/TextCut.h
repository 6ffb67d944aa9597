#pragma once
// Cuts of text counted in characters as a user sees them (grapheme clusters).

#include <QString>

namespace corkle {

// The first `count` user-perceived characters of the text; the whole text when it is shorter.
// Never cuts inside a grapheme cluster or a surrogate pair.
QString leftGraphemes(const QString &text, qsizetype count);

// The number of user-perceived characters of the text.
qsizetype graphemeCount(const QString &text);

} // namespace corkle
