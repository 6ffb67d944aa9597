#include "model/BoardAddress.h"

#include <QDir>
#include <QFileInfo>

namespace corkle {

namespace {

// An optional sign and decimal digits that fit a 64-bit integer; no spaces.
bool isDecimalInteger(QStringView text)
{
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return false;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bool ok = false;
    (void)text.toLongLong(&ok, 10);
    return ok;
}

} // namespace

QString keyWithoutTabSuffix(const QString &key)
{
    const qsizetype hash = key.lastIndexOf(u'#');
    if (hash < 0 || !isDecimalInteger(QStringView(key).mid(hash + 1)))
        return key;
    return key.left(hash);
}

QUrl urlForBoardKey(const QString &fullKey)
{
    const QString key = keyWithoutTabSuffix(fullKey);
    for (QLatin1String prefix : {QLatin1String("web:"), QLatin1String("site:")}) {
        if (key.startsWith(prefix)) {
            const QUrl url(QStringLiteral("https://") + key.mid(prefix.size()), QUrl::StrictMode);
            if (!url.isValid() || url.host().isEmpty())
                return QUrl();
            return url;
        }
    }
    if (key.startsWith(QLatin1String("file:"))) {
        const QString path = key.mid(5);
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo::exists(path))
            return QUrl();
        return QUrl::fromLocalFile(path);
    }
    return QUrl();
}

} // namespace corkle
