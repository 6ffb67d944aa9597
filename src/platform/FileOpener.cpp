/*
 * Opens a path with the desktop's default program, or its folder when the file could run.
 */
#include "platform/FileOpener.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace corkle {

QUrl safeOpenTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // Folders come first, since they usually carry the execute permission and would count as
    // runnable below.
    if (info.isDir())
        return QUrl::fromLocalFile(info.absoluteFilePath());
    // A link is judged by what it points at.
    const QFileInfo target(info.canonicalFilePath());
    const bool runnable = target.isExecutable()
                          || target.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0
                          || info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0;
    // For "/a/run.sh" this gives "/a"; for a link, the folder holding the link.
    if (runnable)
        return QUrl::fromLocalFile(info.absolutePath());
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

bool openFileSafely(const QString &path)
{
    const QUrl url = safeOpenTarget(path);
    return !url.isEmpty() && QDesktopServices::openUrl(url);
}

} // namespace corkle
