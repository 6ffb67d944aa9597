#include "platform/ProcessInfo.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace corkle {

std::optional<quint64> processStartTime(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.read(4096);
    // "pid (name) state ppid …": the name may hold spaces and parentheses, so the fields are
    // counted from the last ')'. The start time is field 22; the state is field 3.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    constexpr qsizetype kStartTime = 22 - 3;
    if (fields.size() <= kStartTime)
        return std::nullopt;
    // A zombie has ended; only its parent has not collected it yet.
    if (fields.at(0) == "Z" || fields.at(0) == "X")
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(kStartTime).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return start;
}

Toolkit toolkitOfLibraries(const QList<QByteArray> &names)
{
    const auto loaded = [&names](std::initializer_list<const char *> prefixes) {
        for (const QByteArray &name : names) {
            for (const char *prefix : prefixes) {
                if (name.startsWith(prefix))
                    return true;
            }
        }
        return false;
    };
    // A terminal widget or an older toolkit decides, whatever else is loaded beside it.
    if (loaded({"libvte", "libqtermwidget", "libkonsoleprivate", "libXaw", "libXm.so", "libXm-"}))
        return Toolkit::Other;
    if (loaded({"libgtk-3.so", "libgtk-4.so", "libgtk-x11-2.0.so"}))
        return Toolkit::Gtk;
    if (loaded({"libQt5Gui.so", "libQt6Gui.so", "libQtGui.so"}))
        return Toolkit::Qt;
    return Toolkit::Unknown;
}

Toolkit processToolkit(qint64 pid)
{
    if (pid <= 0)
        return Toolkit::Unknown;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return Toolkit::Unknown;
    // Each line ends with the mapped file's path; only the file names matter.
    QList<QByteArray> names;
    constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    qint64 read = 0;
    // Files in /proc report a size of 0: read until a read gives nothing.
    while (read < kMaxBytes) {
        const QByteArray line = maps.readLine(8192);
        if (line.isEmpty())
            break;
        read += line.size();
        const qsizetype slash = line.lastIndexOf('/');
        if (slash < 0)
            continue;
        const QByteArray name = line.mid(slash + 1).trimmed();
        if (name.startsWith("lib") && (names.isEmpty() || names.constLast() != name))
            names.append(name);
    }
    return toolkitOfLibraries(names);
}

} // namespace corkle
