/*
 * Reads a number after the last "#" of a key, and escapes names that would be mistaken for such a
 * key. numberSuffix does the parsing for the rest. splitTabKey and withoutNumberSuffix turn signed
 * numbers away, while contextKey and contextName count signed and oversized ones too, and undo
 * each other.
 */
#include "model/StoreKeys.h"

#include <limits>

namespace corkle {

std::optional<NumberSuffix> numberSuffix(QStringView key)
{
    const qsizetype hash = key.lastIndexOf(u'#');
    if (hash < 0)
        return std::nullopt;
    NumberSuffix suffix;
    suffix.hash = hash;
    QStringView digits = key.mid(hash + 1);
    const bool negative = digits.startsWith(u'-');
    suffix.sign = negative || digits.startsWith(u'+');
    if (suffix.sign)
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    // Magnitudes up to 2^63 (the most negative value); anything larger does not fit.
    constexpr quint64 kLimit = quint64(std::numeric_limits<qint64>::max()) + 1;
    quint64 magnitude = 0;
    bool fits = true;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const unsigned digit = c.unicode() - u'0';
        // Tested before multiplying, so magnitude cannot wrap: after 922337203685477580 a digit 8
        // still fits, a 9 does not. The loop runs on after an overflow because a later non-digit
        // must still reject the key.
        if (fits && magnitude > (kLimit - digit) / 10)
            fits = false;
        if (fits)
            magnitude = magnitude * 10 + digit;
    }
    if (fits && (negative || magnitude < kLimit))
        suffix.value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return suffix;
}

std::optional<TabKey> splitTabKey(const QString &key)
{
    const auto suffix = numberSuffix(key);
    if (!suffix || suffix->sign || !suffix->value || *suffix->value < 2
        || *suffix->value > std::numeric_limits<int>::max())
        return std::nullopt;
    return TabKey{key.left(suffix->hash), int(*suffix->value - 1)};
}

QString withoutNumberSuffix(const QString &key)
{
    const auto suffix = numberSuffix(key);
    return suffix && !suffix->sign ? key.left(suffix->hash) : key;
}

namespace {

// A number suffix, once any trailing "#" are set aside.
bool endsLikeNumberSuffix(QStringView name)
{
    while (name.endsWith(u'#'))
        name.chop(1);
    return numberSuffix(name).has_value();
}

} // namespace

QString contextKey(const QString &name)
{
    return endsLikeNumberSuffix(name) ? name + u'#' : name;
}

QString contextName(const QString &key)
{
    // One "#" goes only if contextKey would have added it: "a#2##" gives "a#2#", but "a#" stays.
    if (key.endsWith(u'#') && endsLikeNumberSuffix(QStringView(key).chopped(1)))
        return key.chopped(1);
    return key;
}

} // namespace corkle
