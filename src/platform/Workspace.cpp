/*
 * Holds the process-wide workspace and the parsing that turns a desktop entry into a command line.
 * The parsing has two stages that must run in this order: desktopEntryExec() reads the entry's
 * Exec value and undoes the string escapes, then execArguments() splits that value, resolves its
 * quoting and puts the file in. Neither starts a program; failure shows as nothing or as an empty
 * list.
 */
#include "platform/Workspace.h"

#include <QFile>
#include <QFileInfo>

namespace corkle {

namespace {
// Not owned: whoever installs a workspace must call setShared(nullptr) before destroying it, after
// which shared() falls back to the built-in one.
Workspace *g_installed = nullptr;
} // namespace

Workspace &Workspace::shared()
{
    if (g_installed)
        return *g_installed;
    static DesktopWorkspace desktop;
    return desktop;
}

void Workspace::setShared(Workspace *workspace)
{
    g_installed = workspace;
}

bool Workspace::isLaunchable(const QString &path)
{
    const QFileInfo info(path);
    // Folders usually carry execute bits as well, so anything but a regular file has to be ruled
    // out before the permissions are read.
    if (!info.isFile())
        return false;
    constexpr QFile::Permissions exec = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    return (info.permissions() & exec) || info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0;
}

// The split comes before the file is put in, so a path with spaces stays one argument. With the
// file /a b, the value app "%f" %i --open=%f gives the arguments app, %f and --open=/a b: the
// quoted code stays literal and the lone %i vanishes.
QStringList execArguments(const QString &exec, const QString &file)
{
    // Split into arguments. Each argument is a list of pieces; field codes count only in
    // unquoted pieces.
    struct Piece
    {
        QString text;
        bool quoted;
    };
    QList<QList<Piece>> args;
    QList<Piece> current;
    bool inArg = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArg)
                args.append(current);
            current.clear();
            inArg = false;
        } else if (c == u'"') {
            QString quoted;
            bool closed = false;
            for (++i; i < exec.size(); ++i) {
                const QChar q = exec.at(i);
                if (q == u'"') {
                    closed = true;
                    break;
                }
                if (q == u'\\' && i + 1 < exec.size()) {
                    const QChar n = exec.at(i + 1);
                    if (n == u'"' || n == u'`' || n == u'$' || n == u'\\') {
                        quoted += n;
                        ++i;
                        continue;
                    }
                }
                quoted += q;
            }
            if (!closed)
                return {};
            current.append({quoted, true});
            inArg = true;
        } else {
            // A quoted piece is never extended, so a"b c"d becomes one argument of three pieces,
            // and only the outer two are searched for codes.
            if (current.isEmpty() || current.last().quoted)
                current.append({QString(), false});
            current.last().text += c;
            inArg = true;
        }
    }
    if (inArg)
        args.append(current);

    QStringList out;
    bool fileGiven = false;
    for (const QList<Piece> &arg : args) {
        QString text;
        bool onlyCodes = true; // nothing but field codes that were dropped
        for (const Piece &piece : arg) {
            if (piece.quoted) {
                text += piece.text;
                onlyCodes = false;
                continue;
            }
            for (qsizetype i = 0; i < piece.text.size(); ++i) {
                const QChar c = piece.text.at(i);
                if (c != u'%' || i + 1 >= piece.text.size()) {
                    text += c;
                    onlyCodes = false;
                    continue;
                }
                const QChar code = piece.text.at(++i);
                if (code == u'%') {
                    text += u'%';
                    onlyCodes = false;
                } else if (code == u'f' || code == u'F' || code == u'u' || code == u'U') {
                    text += file;
                    fileGiven = true;
                    onlyCodes = false;
                }
                // Any other code is dropped.
            }
        }
        // An argument made only of dropped codes disappears, while a quoted empty string stays as
        // an empty argument.
        if (!(onlyCodes && text.isEmpty()))
            out.append(text);
    }
    if (out.isEmpty() || out.first().isEmpty())
        return {};
    // An Exec value with no file code still gets the file, as its last argument.
    if (!fileGiven)
        out.append(file);
    return out;
}

std::optional<QString> desktopEntryExec(const QString &path)
{
    if (!path.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    QFile f(path);
    // The regular-file test comes before open(), which could block on a named pipe.
    if (!QFileInfo(path).isFile() || f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString content = QString::fromUtf8(f.readAll());
    bool inEntry = false;
    std::optional<QString> exec;
    QString type;
    for (QStringView line : QStringView(content).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as desktop actions, may have an Exec of their own; only keys
            // under this header count.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        const QStringView value = line.mid(eq + 1).trimmed();
        if (key == u"Type") {
            type = value.toString();
        } else if (key == u"Exec" && !exec) {
            // String escapes of the entry format; the Exec quoting is resolved later.
            QString v;
            for (qsizetype i = 0; i < value.size(); ++i) {
                const QChar c = value.at(i);
                if (c == u'\\' && i + 1 < value.size()) {
                    const QChar n = value.at(i + 1);
                    // An unknown escape maps to the null character and keeps its backslash. The
                    // value "\\$HOME" in the file becomes "\$HOME" here, and execArguments() later
                    // reduces it to $HOME.
                    const QChar mapped = n == u's' ? QChar(u' ') : n == u'n' ? QChar(u'\n')
                                         : n == u't' ? QChar(u'\t') : n == u'r' ? QChar(u'\r')
                                         : n == u'\\' ? QChar(u'\\') : QChar();
                    if (!mapped.isNull()) {
                        v += mapped;
                        ++i;
                        continue;
                    }
                }
                v += c;
            }
            exec = v;
        }
    }
    // Type may stand after Exec, so both are judged only once the whole file is read.
    if (type != QLatin1String("Application") || !exec || exec->isEmpty())
        return std::nullopt;
    return exec;
}

} // namespace corkle
