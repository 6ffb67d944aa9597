/*
 * Turns the stored boards into sorted entries and answers the kind filter and the search over
 * them. reload() saves the open board, builds the entries from the store, then replaces the
 * entries, the search text, its spans and the counts together. The setters store their value, mark
 * the caches that depend on it as stale, and emit. visibleIndexes() and matches() rebuild their
 * lists at the next call, so a signal handler already reads fresh results. edit() hands a board to
 * the app state and then resets search and open key.
 */
#include "notes/AllNotesModel.h"

#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/StoreKeys.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringMatcher>

#include <algorithm>
#include <numeric>

namespace corkle {

namespace {

QString withHomeAbbreviated(const QString &path)
{
    // Only whole components: "/home/ann" abbreviates "/home/ann/x", never "/home/anne".
    const QString home = QDir::homePath();
    // With an empty home the prefix test below would accept any path, and "/etc" would turn into
    // "~/etc".
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The equal case has returned above, so a path that starts with home is longer than it and
    // at(home.size()) is in range.
    if (path.startsWith(home) && path.at(home.size()) == u'/')
        return u'~' + path.mid(home.size());
    return path;
}

bool startsWithCaseless(const QString &s, QLatin1String prefix)
{
    return s.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

const std::array<AllNotesModel::Kind, AllNotesModel::kKindCount> &AllNotesModel::allKinds()
{
    static const std::array<Kind, kKindCount> kinds{Kind::Web, Kind::File, Kind::App, Kind::Today,
                                                    Kind::Desktop};
    return kinds;
}

QString AllNotesModel::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::Web: return QStringLiteral("web");
    case Kind::File: return QStringLiteral("file");
    case Kind::App: return QStringLiteral("app");
    case Kind::Today: return QStringLiteral("today");
    case Kind::Desktop: return QStringLiteral("desktop");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind lacks its case.
    return QString();
}

std::optional<AllNotesModel::Kind> AllNotesModel::kindFromRaw(QStringView raw)
{
    for (Kind kind : allKinds()) {
        // Compared exactly, case included: "web" gives Kind::Web, "Web" gives nothing.
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

QString AllNotesModel::displayName(Kind kind)
{
    switch (kind) {
    case Kind::Web: return QStringLiteral("Web");
    case Kind::File: return QStringLiteral("Files");
    case Kind::App: return QStringLiteral("Apps");
    case Kind::Today: return QStringLiteral("Today");
    case Kind::Desktop: return QStringLiteral("Desktop");
    }
    return QString();
}

AllNotesModel::AllNotesModel(BoardStore &store, AppState &state, QObject *parent)
    : QObject(parent), m_store(store), m_state(state)
{
}

AllNotesModel::Entry AllNotesModel::makeEntry(const QString &key, const Board &board)
{
    // Board number: "#n" with n ≥ 2 at the end of the key.
    QString base = key;
    QString label;
    // "app:Notes#3" becomes base "app:Notes" and label "Board 3". A number below 2 stays part of
    // the base and gives no label.
    if (const auto suffix = numberSuffix(key); suffix && suffix->value && *suffix->value >= 2) {
        base = key.left(suffix->hash);
        label = QStringLiteral("Board ") + QString::number(*suffix->value);
    }
    base = contextName(base);

    Entry entry;
    entry.id = key;
    static const QString dot = QStringLiteral(" \u00B7 ");
    if (base.startsWith(QLatin1String("web:"))) {
        entry.kind = Kind::Web;
        entry.subtitle = base.mid(4);
    } else if (base.startsWith(QLatin1String("site:"))) {
        entry.kind = Kind::Web;
        entry.subtitle = base.mid(5);
        // Keeps the site mark before the number, as in "Whole site · Board 2", so a site's board
        // can be told from a single page's board in the title.
        label = label.isEmpty() ? QStringLiteral("Whole site") : QStringLiteral("Whole site") + dot + label;
    } else if (base.startsWith(QLatin1String("today:"))) {
        entry.kind = Kind::Today;
        entry.subtitle = base.mid(6);
    } else if (base.startsWith(QLatin1String("file:"))) {
        entry.kind = Kind::File;
        entry.subtitle = withHomeAbbreviated(base.mid(5));
    } else if (base.startsWith(QLatin1String("app:"))) {
        entry.kind = Kind::App;
    } else if (base.startsWith(QLatin1String("win:"))) {
        entry.kind = Kind::App;
        // The subtitle is what stands between "win:" and the first bar: in "win:Editor|Draft" the
        // bar is at 10, so six characters from 4 on give "Editor". Without a bar it stays empty.
        const qsizetype bar = base.indexOf(u'|');
        if (bar >= 0)
            entry.subtitle = base.mid(4, bar - 4);
    } else {
        // A key with none of the prefixes above lands here, with no subtitle.
        entry.kind = Kind::Desktop;
    }

    QString title;
    // A custom title is shown as it is, without the site or board-number label.
    if (board.customTitle) {
        title = *board.customTitle;
    } else {
        title = board.title.isEmpty() ? entry.subtitle : board.title;
        if (!label.isEmpty())
            title += dot + label;
    }
    // The last resort is the key without its board number, so a board with neither title nor
    // subtitle can still be recognised.
    entry.title = title.isEmpty() ? base : title;
    entry.board = board;

    // Without shapes the notes are the items themselves, shared rather than copied.
    const bool hasShapes = std::any_of(board.items.cbegin(), board.items.cend(), [](const BoardItem &i) {
        return i.kind == BoardItem::Kind::Shape;
    });
    if (!hasShapes) {
        entry.notes = board.items;
    } else {
        for (const BoardItem &item : board.items) {
            if (item.kind != BoardItem::Kind::Shape)
                entry.notes.append(item);
        }
    }
    return entry;
}

void AllNotesModel::reload()
{
    // Has to come before the store is read, or the entries could lack the latest changes to the
    // open board.
    m_state.save();

    const auto &boards = m_store.boards();
    QList<Entry> built;
    built.reserve(boards.size());
    for (auto it = boards.cbegin(); it != boards.cend(); ++it)
        built.append(makeEntry(it.key(), it.value()));

    // Most items and strokes first, then by title in the user's collation ignoring case (the
    // titles are case-folded too: the C locale's collation ignores the case setting); the key
    // only keeps the order the same from one reload to the next.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct SortKey
    {
        qsizetype count;
        QCollatorSortKey title;
    };
    std::vector<SortKey> keys;
    keys.reserve(size_t(built.size()));
    // The collation keys are made once per entry here, not again at each comparison of the sort.
    // Shapes count towards the size even though they are left out of the notes.
    for (const Entry &e : built)
        keys.push_back({e.board.items.size() + e.board.strokes.size(), collator.sortKey(e.title.toCaseFolded())});
    // Indexes are sorted instead of the entries: order {2, 0, 1} means that built[2] comes first.
    std::vector<int> order(size_t(built.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const SortKey &ka = keys[size_t(a)], &kb = keys[size_t(b)];
        if (ka.count != kb.count)
            return ka.count > kb.count;
        if (const int c = ka.title.compare(kb.title); c != 0)
            return c < 0;
        return built[a].id < built[b].id;
    });

    QList<Entry> entries;
    entries.reserve(built.size());
    QString haystack;
    std::vector<NoteSpan> spans;
    std::array<int, kKindCount> counts{};
    for (int i : order) {
        Entry &e = built[i];
        ++counts[size_t(e.kind)];
        for (int n = 0; n < e.notes.size(); ++n) {
            const BoardItem &item = e.notes[n];
            NoteSpan span;
            // The entry is appended after this loop, so the present size is the index it will get.
            span.entry = int(entries.size());
            span.note = n;
            // A note "Ab" without a file followed by "cd" with file "/x" gives "ab", two
            // separators, "cd", a separator, "/x" and a separator. The first span has text 0, file
            // 3, end 3; the second has text 4, file 7, end 9.
            span.text = haystack.size();
            haystack += item.text.toLower();
            haystack += QChar(0);
            span.file = haystack.size();
            if (item.file)
                haystack += item.file->toLower();
            span.end = haystack.size();
            haystack += QChar(0);
            spans.push_back(span);
        }
        // Moves the entry out of built, which is fine because order holds each index once. The
        // reference e must not be used after this.
        entries.append(std::move(e));
    }
    // Spans and matches hold indexes into the entries, so these members have to be replaced
    // together, before the signal lets listeners read them.
    m_entries = std::move(entries);
    m_haystack = std::move(haystack);
    m_spans = std::move(spans);
    m_counts = counts;
    invalidateVisible();
    emit entriesChanged();

    // Comes after entriesChanged, so its listeners may still see an open key without an entry;
    // opened() returns null then.
    if (m_openKey && !opened())
        setOpenKey(std::nullopt);
}

void AllNotesModel::invalidateVisible()
{
    m_visibleValid = false;
    // The matches are filtered by kind as well, so they go stale together with the visible list.
    m_matchesValid = false;
}

void AllNotesModel::setKind(std::optional<Kind> kind)
{
    m_kind = kind;
    invalidateVisible();
    emit kindChanged(m_kind);
}

void AllNotesModel::setSearch(const QString &search)
{
    m_search = search;
    // The visible list depends on the kind alone and stays valid.
    m_matchesValid = false;
    emit searchChanged(m_search);
}

void AllNotesModel::setOpenKey(std::optional<QString> key)
{
    m_openKey = std::move(key);
    emit openKeyChanged(m_openKey);
}

void AllNotesModel::setWantsSearchFocus(bool wants)
{
    m_wantsSearchFocus = wants;
    emit wantsSearchFocusChanged(wants);
}

const QList<int> &AllNotesModel::visibleIndexes() const
{
    if (!m_visibleValid) {
        m_visible.clear();
        for (int i = 0; i < m_entries.size(); ++i) {
            if (!m_kind || m_entries[i].kind == *m_kind)
                m_visible.append(i);
        }
        m_visibleValid = true;
    }
    return m_visible;
}

QList<AllNotesModel::Entry> AllNotesModel::visible() const
{
    QList<Entry> out;
    for (int i : visibleIndexes())
        out.append(m_entries[i]);
    return out;
}

const AllNotesModel::Entry *AllNotesModel::opened() const
{
    if (!m_openKey)
        return nullptr;
    for (const Entry &e : m_entries) {
        // The pointer leads into m_entries, so it must not be kept across a reload().
        if (e.id == *m_openKey)
            return &e;
    }
    return nullptr;
}

QString AllNotesModel::trimmedSearch(const QString &search)
{
    qsizetype begin = 0, end = search.size();
    while (begin < end && (search.at(begin) == u' ' || search.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (search.at(end - 1) == u' ' || search.at(end - 1) == u'\t'))
        --end;
    return search.mid(begin, end - begin);
}

const QList<AllNotesModel::Match> &AllNotesModel::matches() const
{
    if (m_matchesValid)
        return m_matches;
    m_matches.clear();
    const QString q = trimmedSearch(m_search).toLower();
    if (!q.isEmpty() && !m_spans.empty()) {
        // One pass through all notes: after a note matches, the search goes on at the next.
        const QStringMatcher matcher(q);
        // Both sides are lower-cased already, so a plain case-sensitive search is enough.
        const qsizetype n = q.size();
        const auto find = [&](qsizetype from) {
            return n == 1 ? QStringView(m_haystack).indexOf(q.front(), from) : matcher.indexIn(m_haystack, from);
        };
        // The notes come in order: the one holding the next find is looked for from the last
        // one on, a few steps one by one (a common letter is in nearly every note), then by halves.
        const auto last = std::prev(m_spans.cend());
        auto span = m_spans.cbegin();
        qsizetype from = 0;
        for (qsizetype at; (at = find(from)) >= 0;) {
            // The span never begins after the find, so moving on while the next one begins at or
            // before it ends at the note that holds it.
            for (int step = 0; step < 4 && span != last && std::next(span)->text <= at; ++step)
                ++span;
            // upper_bound gives the first note that begins after the find; the one before it is
            // the holder.
            if (span != last && std::next(span)->text <= at)
                span = std::prev(std::upper_bound(span, m_spans.cend(), at,
                                                  [](qsizetype p, const NoteSpan &s) { return p < s.text; }));
            // The text ends at file - 1, hence the strict comparison: with file 3, "ab" found at 0
            // gives 2 < 3 and counts. A search text that itself contains the separator fails both
            // tests.
            const bool inText = at + n < span->file;
            const bool inFile = at >= span->file && at + n <= span->end;
            if (!inText && !inFile) {
                from = at + 1; // across a separator: not a match of either part
                continue;
            }
            if (!m_kind || m_entries[span->entry].kind == *m_kind)
                m_matches.append({span->entry, span->note});
            // Jumps to where the next note begins, so a note is listed once however often it
            // contains the search text.
            from = span->end + 1;
        }
    }
    m_matchesValid = true;
    return m_matches;
}

int AllNotesModel::count(std::optional<Kind> kind) const
{
    return kind ? m_counts[size_t(*kind)] : int(m_entries.size());
}

void AllNotesModel::edit(const Entry &chosen)
{
    const Entry entry = chosen; // the reference may point into entries(), which may change
    // Boards without a subtitle, such as desktop boards, pass on the name of their kind.
    const QString subtitle = entry.subtitle.isEmpty() ? displayName(entry.kind) : entry.subtitle;
    const QString title = entry.board.title.isEmpty() ? subtitle : entry.board.title;
    m_state.openStored(entry.id, title, subtitle);
    setSearch(QString());
    setOpenKey(std::nullopt);
    if (onOpenBoard)
        onOpenBoard();
}

std::optional<QUrl> AllNotesModel::openURL(const Entry &entry)
{
    switch (entry.kind) {
    case Kind::File: {
        // Taken from the id, because the subtitle may begin with "~", which is not an absolute
        // path.
        QString path = entry.id.mid(5);
        if (const auto suffix = numberSuffix(path); suffix && suffix->value)
            path.truncate(suffix->hash);
        path = contextName(path);
        if (!QDir::isAbsolutePath(path) || !QFileInfo::exists(path))
            return std::nullopt;
        return QUrl::fromLocalFile(path);
    }
    case Kind::Web: {
        QString s = entry.subtitle;
        if (!startsWithCaseless(s, QLatin1String("http://")) && !startsWithCaseless(s, QLatin1String("https://"))) {
            // Any other explicit scheme opens nothing.
            static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
            if (otherScheme.match(s).hasMatch())
                return std::nullopt;
            s.prepend(QLatin1String("https://"));
        }
        const QUrl url(s, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // Checked again after strict parsing, so that what is returned has a host and one of the
        // two schemes.
        if (!url.isValid() || url.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return std::nullopt;
        return url;
    }
    case Kind::App:
    case Kind::Today:
    case Kind::Desktop:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace corkle
