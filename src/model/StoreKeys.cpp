#include "model/StoreKeys.h"

namespace corkle {

namespace {

// The digits after the last "#", when that is all the key has after it.
std::optional<qsizetype> numberSuffixStart(const QString &key)
{
    const qsizetype hash = key.lastIndexOf(u'#');
    if (hash < 0 || hash + 1 >= key.size())
        return std::nullopt;
    for (qsizetype i = hash + 1; i < key.size(); ++i) {
        if (key.at(i) < u'0' || key.at(i) > u'9')
            return std::nullopt;
    }
    return hash;
}

} // namespace

std::optional<TabKey> splitTabKey(const QString &key)
{
    const auto hash = numberSuffixStart(key);
    if (!hash)
        return std::nullopt;
    bool ok = false;
    const int n = QStringView(key).mid(*hash + 1).toInt(&ok);
    if (!ok || n < 2)
        return std::nullopt;
    return TabKey{key.left(*hash), n - 1};
}

QString withoutNumberSuffix(const QString &key)
{
    const auto hash = numberSuffixStart(key);
    return hash ? key.left(*hash) : key;
}

} // namespace corkle
