#pragma once
// Tab suffixes of store keys: a trailing "#" and a decimal number of 2 or more names a later
// board of a context; any other "#" belongs to the key itself.

#include <QString>
#include <QStringView>

#include <optional>

namespace corkle {

struct TabKey
{
    QString base; // the context key
    int tab = 0;  // index from 0: "K#3" is tab 2
};

// A decimal integer after the last "#" of a key: an optional "+" or "-", then one or more
// digits 0-9, and nothing else. Each reader of keys decides which of these count.
struct NumberSuffix
{
    qsizetype hash = 0;          // index of that "#"
    bool sign = false;           // the number starts with "+" or "-"
    std::optional<qint64> value; // absent when it does not fit 64 bits
};
std::optional<NumberSuffix> numberSuffix(QStringView key);

// "K#n" with n ≥ 2 (digits only, fits an int) gives K and n − 1; any other key gives nothing.
std::optional<TabKey> splitTabKey(const QString &key);

// The key without a trailing "#" and decimal digits (any number, "#1" and "#0" included);
// other keys unchanged. Groups the boards of one page.
QString withoutNumberSuffix(const QString &key);

// The context key of a name (a file path, a window title, a page address with its prefix).
// A name that ends like a number suffix ("#" and a number, then any more "#") gets one more
// "#": "file:/a/notes#2" becomes "file:/a/notes#2#", which no suffix reader takes apart and no
// other name gives, and whose boards are "file:/a/notes#2##2" and on. Every other name is its
// own key, as it always was; keys stored before keep meaning what they meant.
QString contextKey(const QString &name);
// The name a context key stands for: contextKey undone.
QString contextName(const QString &key);

} // namespace corkle
