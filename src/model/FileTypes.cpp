/*
 * Looks up the extension in Qt's MIME database without opening the file, so the file need not
 * exist.
 */
#include "model/FileTypes.h"

#include <QMimeDatabase>

namespace corkle {

bool isPictureFileName(const QString &fileName)
{
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return false;
    return type.name().startsWith(QLatin1String("image/"));
}

} // namespace corkle
