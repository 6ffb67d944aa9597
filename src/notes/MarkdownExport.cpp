#include "notes/MarkdownExport.h"

#include "model/BoardAddress.h"
#include "model/BoardStore.h"
#include "model/ReminderTime.h"
#include "model/TextCut.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringConverter>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace corkle::MarkdownExport {

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimHorizontal(QStringView s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && isHorizontalSpace(s.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

// At most `limit` user-perceived characters?
bool graphemesAtMost(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen > limit)
            return false;
    }
    return true;
}

QString lastPathComponent(const QString &path)
{
    QStringView p(path);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0 || p.size() == 1)
        return p.toString();
    return p.mid(slash + 1).toString();
}

void appendText(QString &out, const BoardItem &item, const QDateTime &now, const QLocale &locale)
{
    const QString t = item.text.trimmed(); // Unicode white space and line breaks
    if (t.isEmpty())
        return;
    const bool oneLine = !t.contains(u'\n');
    if (item.kind == BoardItem::Kind::Text && oneLine && (!item.fs || *item.fs >= 16)
        && graphemesAtMost(t, 59)) {
        out += QLatin1String("\n## ") + t + QLatin1String("\n\n");
        return;
    }
    bool first = true;
    for (QStringView line : QStringView(t).split(u'\n')) {
        const QStringView g = trimHorizontal(line);
        if (g.startsWith(u'\u2610')) {
            out += QLatin1String("- [ ] ");
            out += trimHorizontal(g.mid(1));
            out += u'\n';
        } else if (g.startsWith(u'\u2611') || g.startsWith(u'\u2713')) {
            out += QLatin1String("- [x] ");
            out += trimHorizontal(g.mid(1));
            out += u'\n';
        } else if (first) {
            out += QLatin1String("- ");
            out += g;
            out += u'\n';
        } else if (!g.isEmpty()) {
            out += QLatin1String("  ");
            out += g;
            out += u'\n';
        }
        first = false;
    }
    if (item.remind)
        out += QStringLiteral("  \u23F0 ") + reminderLabel(dateTimeFromDate(*item.remind), now, locale)
               + u'\n';
}

} // namespace

QList<const BoardItem *> readingOrder(const QList<BoardItem> &items)
{
    QList<const BoardItem *> order;
    order.reserve(items.size());
    for (const BoardItem &item : items)
        order.append(&item);
    // a before b: rows more than 20 points apart by their tops, else the one further left.
    const auto before = [](const BoardItem *a, const BoardItem *b) {
        if (std::abs(a->y - b->y) > 20)
            return a->y < b->y;
        return a->x < b->x;
    };
    // Bottom-up merge sort: stable, and it only ever moves elements within the list, whatever
    // the test answers.
    QList<const BoardItem *> buffer(order.size());
    for (qsizetype width = 1; width < order.size(); width *= 2) {
        for (qsizetype lo = 0; lo < order.size(); lo += 2 * width) {
            const qsizetype mid = std::min(lo + width, order.size());
            const qsizetype hi = std::min(lo + 2 * width, order.size());
            qsizetype i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                buffer[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
            while (i < mid)
                buffer[k++] = order[i++];
            while (j < hi)
                buffer[k++] = order[j++];
        }
        order.swap(buffer);
    }
    return order;
}

QString markdown(const QString &key, const Board &board, const std::optional<QString> &imagesFolder,
                 const QDateTime &now, const QLocale &locale)
{
    QString out;
    const QString title = board.customTitle ? *board.customTitle
                          : !board.title.isEmpty() ? board.title
                                                   : key;
    out += QLatin1String("# ") + title + QLatin1String("\n\n");

    const QUrl source = urlForBoardKey(key);
    if (source.isValid() && !source.isEmpty()) {
        if (source.isLocalFile())
            out += QLatin1String("File: ") + source.toLocalFile() + QLatin1String("\n\n");
        else
            out += u'<' + source.toString(QUrl::FullyEncoded) + QLatin1String(">\n\n");
    }

    for (const BoardItem *item : readingOrder(board.items)) {
        switch (item->kind) {
        case BoardItem::Kind::Image:
            // Only a plain file name of the pictures folder: a name such as "../x" pasted in from
            // another program must not point the link outside the export.
            if (imagesFolder && item->image && BoardStore::isPlainFileName(*item->image)) {
                out += QLatin1String("- ![image](") + *imagesFolder + u'/'
                       + QString::fromLatin1(QUrl::toPercentEncoding(*item->image)) + QLatin1String(")\n");
            } else {
                out += QLatin1String("- (image)\n");
            }
            break;
        case BoardItem::Kind::Shape:
            break;
        case BoardItem::Kind::File:
            if (item->file) {
                out += QStringLiteral("- \U0001F4CE [") + lastPathComponent(*item->file) + QLatin1String("](")
                       + QUrl::fromLocalFile(*item->file).toString(QUrl::FullyEncoded) + QLatin1String(")\n");
            }
            break;
        case BoardItem::Kind::Note:
        case BoardItem::Kind::Text:
            appendText(out, *item, now, locale);
            break;
        }
    }

    if (const qsizetype n = board.strokes.size(); n > 0) {
        out += QLatin1String("\n_(") + QString::number(n) + QLatin1String(" drawing")
               + (n == 1 ? QString() : QStringLiteral("s")) + QLatin1String(" on this board)_\n");
    }
    return out;
}

QString fileName(const QString &title)
{
    static const QString reserved = QStringLiteral("/\\:*?\"<>|\n\r\t");
    QString name = title;
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        // Control characters (C0, DEL, C1) make names that tools and file systems reject.
        if (reserved.contains(c) || u < 0x20 || (u >= 0x7F && u <= 0x9F))
            c = u' ';
    }
    name = trimHorizontal(name).toString();
    if (name.isEmpty())
        return QStringLiteral("Board");
    name = leftGraphemes(name, 80);
    // Linux file names are at most 255 bytes; keep room for the extension and a number.
    constexpr qsizetype kMaxBytes = 200;
    if (name.toUtf8().size() > kMaxBytes) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
        qsizetype bytes = 0, cut = 0, pos = 0;
        while (finder.toNextBoundary() != -1) {
            const qsizetype next = finder.position();
            bytes += name.mid(pos, next - pos).toUtf8().size();
            if (bytes > kMaxBytes)
                break;
            cut = pos = next;
        }
        name.truncate(cut);
        if (name.isEmpty())
            return QStringLiteral("Board");
    }
    return name;
}

QString exportTitle(const QString &key, const Board &board)
{
    if (board.customTitle)
        return *board.customTitle;
    return board.title.isEmpty() ? key : board.title;
}

QString writeText(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

ExportResult writeAll(const QString &folder, const BoardMap &boards, const QString &imagesFolder,
                      const QDateTime &now)
{
    ExportResult result;
    const QDir root(QDir(folder).filePath(QStringLiteral("Corkle export")));
    result.root = root.path();
    const QString images = root.filePath(QStringLiteral("images"));
    QDir().mkpath(images); // a failure shows as failed writes below

    QSet<QString> used;
    QSet<QString> pictures; // picture names already handled in this run
    for (auto it = boards.cbegin(); it != boards.cend(); ++it) {
        const QString &key = it.key();
        const Board &board = it.value();
        for (const BoardItem &item : board.items) {
            if (item.kind != BoardItem::Kind::Image || !item.image)
                continue;
            const QString &name = *item.image;
            if (!BoardStore::isPlainFileName(name) || pictures.contains(name))
                continue;
            pictures.insert(name);
            const QString from = QDir(imagesFolder).filePath(name);
            if (!QFileInfo(from).isFile())
                continue; // not in the store: nothing to copy
            ++result.files;
            const QString to = QDir(images).filePath(name);
            if (QFileInfo::exists(to))
                continue; // the same picture from an earlier export stays as it is
            if (!QFile::copy(from, to))
                ++result.failed;
        }

        QString name = fileName(exportTitle(key, board));
        const QString numberedBase = fileName(board.customTitle ? *board.customTitle : board.title);
        for (int n = 2; used.contains(name.toLower()); ++n)
            name = numberedBase + u' ' + QString::number(n);
        used.insert(name.toLower());

        ++result.files;
        const QString file = name + QLatin1String(".md");
        if (writeText(root.filePath(file), markdown(key, board, QStringLiteral("images"), now)).isEmpty())
            result.names.append(file);
        else
            ++result.failed;
    }
    return result;
}

} // namespace corkle::MarkdownExport
