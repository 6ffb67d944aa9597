/*
 * Decides what to do with a file card's path and passes it to one of two callbacks. fileAction
 * runs its tests from the path alone through file permissions to MIME lookups, and the first match
 * settles the result. openFileItem carries out that result through the FileOpener it is given;
 * FileOpener::desktop supplies the one that acts on the real desktop.
 */
#include "canvas/FileOpening.h"

#include "platform/FileReveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace corkle::canvas {

namespace {

bool isProgramType(const QMimeType &type)
{
    static const QStringList programs{
        QStringLiteral("application/x-executable"),      QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"),     QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"), QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/vnd.appimage"),      QStringLiteral("application/x-appimage"),
        QStringLiteral("application/x-pie-executable"),  QStringLiteral("application/x-elf"),
        QStringLiteral("application/x-perl"),            QStringLiteral("text/x-python"),
        QStringLiteral("application/x-python-code"),     QStringLiteral("application/x-csh"),
        QStringLiteral("application/x-java-archive"),    QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-bat"),             QStringLiteral("application/x-executable-script"),
    };
    for (const QString &name : programs) {
        // inherits also matches types derived from a listed one, so the list need not name every
        // subtype.
        if (type.inherits(name))
            return true;
    }
    return false;
}

} // namespace

FileAction fileAction(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return FileAction::Nothing;
    const QFileInfo info(path);
    // Judged by name alone, so it applies whether or not the file exists.
    if (path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        return FileAction::Reveal;
    // Directories usually carry execute bits too; isFile keeps them out of this branch.
    if (info.isFile() && info.isExecutable())
        return FileAction::Reveal;
    const QMimeDatabase db;
    if (isProgramType(db.mimeTypeForFile(info, QMimeDatabase::MatchExtension)))
        return FileAction::Reveal;
    // Looks at the data itself, which finds a program whose extension is absent or says something
    // else. It needs an existing file, whereas the extension test above does not.
    if (info.isFile() && isProgramType(db.mimeTypeForFile(info, QMimeDatabase::MatchContent)))
        return FileAction::Reveal;
    return FileAction::Open;
}

FileOpener FileOpener::desktop()
{
    return {[](const QUrl &url) { QDesktopServices::openUrl(url); },
            [](const QString &path) { revealInFolder(path); }};
}

void openFileItem(const QString &path, const FileOpener &opener)
{
    switch (fileAction(path)) {
    case FileAction::Nothing:
        return;
    case FileAction::Open:
        // Calling an empty std::function throws, so an unset callback means that nothing happens.
        if (opener.open)
            opener.open(QUrl::fromLocalFile(path));
        return;
    case FileAction::Reveal:
        if (opener.reveal)
            opener.reveal(path);
        return;
    }
}

} // namespace corkle::canvas
