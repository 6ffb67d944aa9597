#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

namespace corkle {

DesktopWorkspace::DesktopWorkspace(Starter starter) : m_start(std::move(starter))
{
    if (!m_start) {
        m_start = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
}

bool DesktopWorkspace::openUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

void DesktopWorkspace::openFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return;
    if (isLaunchable(path)) {
        reveal(path);
        return;
    }
    m_start(QStringLiteral("xdg-open"), {QFileInfo(path).absoluteFilePath()});
}

void DesktopWorkspace::reveal(const QString &path, const QString &fallbackFolder)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString folder = fallbackFolder.isEmpty() ? QFileInfo(absolute).absolutePath() : fallbackFolder;
    Starter start = m_start;
    const auto openFolder = [start, folder] { start(QStringLiteral("xdg-open"), {folder}); };

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openFolder](QDBusPendingCallWatcher *w) {
                         if (w->isError())
                             openFolder();
                         w->deleteLater();
                     });
}

bool DesktopWorkspace::openWith(const QString &desktopEntry, const QString &file)
{
    const std::optional<QString> exec = desktopEntryExec(desktopEntry);
    if (!exec)
        return false;
    QStringList args = execArguments(*exec, QFileInfo(file).absoluteFilePath());
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    return m_start(program, args);
}

} // namespace corkle
