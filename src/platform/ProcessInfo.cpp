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

} // namespace corkle
