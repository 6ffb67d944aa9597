#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace corkle {

namespace {

struct Entry
{
    QString name;
    QString wmClass;
    QString type;
    bool hidden = false;
    bool exec = false;
    bool read = false;
};

// The Name keys to look for, best first: "Name[de_AT]", "Name[de]", "Name".
QStringList nameKeys()
{
    const QString locale = QLocale().name(); // e.g. "de_AT"
    QStringList keys;
    if (locale != QLatin1String("C")) {
        keys << QStringLiteral("Name[%1]").arg(locale);
        const QString lang = locale.section(QLatin1Char('_'), 0, 0);
        if (lang != locale)
            keys << QStringLiteral("Name[%1]").arg(lang);
    }
    keys << QStringLiteral("Name");
    return keys;
}

Entry readEntry(const QString &path, const QStringList &names)
{
    Entry e;
    qsizetype best = names.size();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text) || f.size() > 1024 * 1024)
        return e;
    e.read = true;
    bool inMain = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (const qsizetype rank = names.indexOf(key); rank >= 0 && rank < best) {
            e.name = value;
            best = rank;
        } else if (key == QLatin1String("StartupWMClass"))
            e.wmClass = value;
        else if (key == QLatin1String("Hidden"))
            e.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("Type"))
            e.type = value;
        else if (key == QLatin1String("Exec"))
            e.exec = !value.isEmpty();
    }
    return e;
}

} // namespace

void DesktopEntries::load()
{
    m_loaded = true;
    // Earlier folders win (the user's own entries before the system's).
    const QStringList names = nameKeys();
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &dir : dirs) {
        const QFileInfoList files =
            QDir(dir).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable);
        for (const QFileInfo &fi : files) {
            const Entry e = readEntry(fi.filePath(), names);
            if (e.hidden || e.name.isEmpty())
                continue;
            if (!e.wmClass.isEmpty() && !m_byWmClass.contains(e.wmClass.toLower()))
                m_byWmClass.insert(e.wmClass.toLower(), e.name);
            const QString base = fi.completeBaseName().toLower();
            if (!m_byFile.contains(base))
                m_byFile.insert(base, e.name);
        }
    }
}

std::optional<QString> DesktopEntries::applicationName(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    const Entry e = readEntry(path, nameKeys());
    if (!e.read || e.type != QLatin1String("Application") || !e.exec)
        return std::nullopt;
    return e.name.isEmpty() ? QFileInfo(path).completeBaseName() : e.name;
}

QString DesktopEntries::nameForClass(const QString &appClass)
{
    if (appClass.isEmpty())
        return {};
    if (!m_loaded)
        load();
    const QString lower = appClass.toLower();
    if (const auto it = m_byWmClass.constFind(lower); it != m_byWmClass.constEnd())
        return *it;
    if (const auto it = m_byFile.constFind(lower); it != m_byFile.constEnd())
        return *it;
    return {};
}

} // namespace corkle
