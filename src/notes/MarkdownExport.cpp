#include "notes/MarkdownExport.h"

#include "model/AppState.h"
#include "model/BoardAddress.h"
#include "model/BoardStore.h"
#include "model/ReminderTime.h"
#include "model/StoreKeys.h"
#include "model/TextCut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStringConverter>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corkle::MarkdownExport {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A folder opened for writing in; closed when it goes.
class Folder
{
public:
    // The folder at the path. With `followLink` false a symbolic link in its place is refused.
    Folder(const QString &path, bool followLink)
        : m_fd(::open(QFile::encodeName(path).constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)))
        , m_error(m_fd < 0 ? errno : 0)
    {
    }
    // The subfolder `name` of an open folder, made when missing; never a link followed away.
    Folder(const Folder &parent, const QString &name)
    {
        const QByteArray n = QFile::encodeName(name);
        if (!parent.isOpen()) {
            m_error = parent.m_error;
            return;
        }
        if (::mkdirat(parent.m_fd, n.constData(), 0777) != 0 && errno != EEXIST) {
            m_error = errno;
            return;
        }
        m_fd = ::openat(parent.m_fd, n.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        m_error = m_fd < 0 ? errno : 0;
    }
    ~Folder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    QString errorText() const { return errnoText(m_error); }

private:
    int m_fd = -1;
    int m_error = 0;
};

// Puts the bytes into the folder under `name`: written to a new file beside it, then renamed
// over the name. What stood there is replaced, never written through: a symbolic link is
// replaced by the file, and its target stays as it was. A regular file's mode is kept.
// "" on success, else the reason.
QString replaceIn(const Folder &folder, const QString &name, const QByteArray &bytes, bool sync)
{
    if (!folder.isOpen())
        return folder.errorText();
    const QByteArray target = QFile::encodeName(name);
    struct stat st{};
    const bool regular = ::fstatat(folder.fd(), target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                         && S_ISREG(st.st_mode);
    QByteArray partial;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        partial = ".corkle-partial-"
                  + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
        // A file replacing another starts private and takes the other's mode below.
        fd = ::openat(folder.fd(), partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      regular ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            return errnoText(errno);
    }
    int error = 0;
    if (regular && ::fchmod(fd, st.st_mode & 07777) != 0)
        error = errno;
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (error == 0 && left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            p += n, left -= n;
    }
    if (error == 0 && sync && ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::renameat(folder.fd(), partial.constData(), folder.fd(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(folder.fd(), partial.constData(), 0);
        return errnoText(error);
    }
    return QString();
}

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

// The context key of a store key: without its tab suffix.
QString withoutTab(const QString &key)
{
    const std::optional<TabKey> tab = splitTabKey(key);
    return tab ? tab->base : key;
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

QSet<QString> tabbedContexts(const BoardMap &boards, const QHash<QString, int> &tabCounts)
{
    QSet<QString> tabbed;
    for (auto it = tabCounts.cbegin(); it != tabCounts.cend(); ++it) {
        if (it.value() > 1)
            tabbed.insert(it.key());
    }
    for (auto it = boards.cbegin(); it != boards.cend(); ++it) {
        if (const std::optional<TabKey> tab = splitTabKey(it.key()))
            tabbed.insert(tab->base);
    }
    return tabbed;
}

QString exportTitle(const QString &key, const Board &board, const QSet<QString> &tabbed)
{
    const std::optional<TabKey> tab = splitTabKey(key);
    const TabKey place = tab ? *tab : TabKey{key, 0};
    if (tabbed.contains(place.base)) {
        const QString context = board.title.isEmpty() ? place.base : board.title;
        const QString name = AppState::tabTitleOf(board, place.tab);
        return name.isEmpty() ? context : context + QStringLiteral(" \u2014 ") + name;
    }
    if (board.customTitle)
        return *board.customTitle;
    return board.title.isEmpty() ? key : board.title;
}

QString writeText(const QString &path, const QString &text)
{
    const QFileInfo info(path);
    // The folder the user chose is followed as chosen; the file itself is replaced.
    const Folder folder(info.absolutePath(), true);
    return replaceIn(folder, info.fileName(), text.toUtf8(), true);
}

ExportResult writeAll(const QString &folder, const BoardMap &boards, const QString &imagesFolder,
                      const QHash<QString, int> &tabCounts, const QDateTime &now)
{
    const QSet<QString> tabbed = tabbedContexts(boards, tabCounts);
    ExportResult result;
    const QString rootPath = QDir(folder).filePath(QStringLiteral("Corkle export"));
    result.root = rootPath;
    // "Corkle export" and its "images" are folders of their own: a symbolic link in the place
    // of either (planted in a shared folder) is not followed, and what would go there fails.
    ::mkdir(QFile::encodeName(rootPath).constData(), 0777); // a failure shows as failed writes below
    const Folder root(rootPath, false);
    const Folder images(root, QStringLiteral("images"));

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
            QFile from(QDir(imagesFolder).filePath(name));
            if (!QFileInfo(from).isFile())
                continue; // not in the store: nothing to copy
            ++result.files;
            struct stat st{};
            if (images.isOpen()
                && ::fstatat(images.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(st.st_mode))
                continue; // the same picture from an earlier export stays as it is
            if (!from.open(QIODevice::ReadOnly)) {
                ++result.failed;
                continue;
            }
            const QByteArray bytes = from.readAll();
            if (from.error() != QFileDevice::NoError || !replaceIn(images, name, bytes, false).isEmpty())
                ++result.failed;
        }

        const QString title = exportTitle(key, board, tabbed);
        const bool tabName = tabbed.contains(withoutTab(key));
        QString name = fileName(title);
        // A board named after its tab is numbered from that name; another from its own title,
        // never its key.
        const QString numberedBase = tabName ? name : fileName(board.customTitle ? *board.customTitle : board.title);
        for (int n = 2; used.contains(name.toLower()); ++n)
            name = numberedBase + u' ' + QString::number(n);
        used.insert(name.toLower());

        ++result.files;
        const QString file = name + QLatin1String(".md");
        // The heading says what the file name says, before numbering.
        Board headed = board;
        if (tabName)
            headed.customTitle = title;
        if (replaceIn(root, file, markdown(key, headed, QStringLiteral("images"), now).toUtf8(), true).isEmpty())
            result.names.append(file);
        else
            ++result.failed;
    }
    return result;
}

} // namespace corkle::MarkdownExport
