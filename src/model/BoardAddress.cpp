/*
 * Turns a board key into a URL: the tab suffix goes first, then contextName gives the key whose
 * prefix picks a web address or a local file. An empty QUrl means there is nothing to open.
 */
#include "model/BoardAddress.h"

#include "model/StoreKeys.h"

#include <QDir>
#include <QFileInfo>

namespace corkle {

QString keyWithoutTabSuffix(const QString &key)
{
    // Any decimal integer that fits 64 bits, signed or not.
    const auto suffix = numberSuffix(key);
    return suffix && suffix->value ? key.left(suffix->hash) : key;
}

QUrl urlForBoardKey(const QString &fullKey)
{
    const QString key = contextName(keyWithoutTabSuffix(fullKey));
    for (QLatin1String prefix : {QLatin1String("web:"), QLatin1String("site:")}) {
        if (key.startsWith(prefix)) {
            // Strict mode rejects malformed text where the tolerant default would try to repair
            // it.
            const QUrl url(QStringLiteral("https://") + key.mid(prefix.size()), QUrl::StrictMode);
            if (!url.isValid() || url.host().isEmpty())
                return QUrl();
            return url;
        }
    }
    if (key.startsWith(QLatin1String("file:"))) {
        const QString path = key.mid(5);
        // A relative path would depend on the working directory, so it is refused before the disk
        // is asked.
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo::exists(path))
            return QUrl();
        return QUrl::fromLocalFile(path);
    }
    return QUrl();
}

} // namespace corkle
