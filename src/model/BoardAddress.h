#pragma once
// The web page or file that a board key names.

#include <QString>
#include <QUrl>

namespace corkle {

// "web:"/"site:" keys give their https address, "file:" keys the file URL of an existing file
// or folder; a tab suffix ("#2") is dropped first, then the context key's own escape. Any other key gives an empty QUrl.
QUrl urlForBoardKey(const QString &key);

// The key without a trailing tab suffix: a last "#" followed by a decimal integer.
QString keyWithoutTabSuffix(const QString &key);

} // namespace corkle
