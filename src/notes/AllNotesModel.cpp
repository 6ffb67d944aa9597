#include "notes/AllNotesModel.h"

#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/StoreKeys.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace corkle {

namespace {

QString withHomeAbbreviated(const QString &path)
{
    // Only whole components: "/home/ann" abbreviates "/home/ann/x", never "/home/anne".
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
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
    return QString();
}

std::optional<AllNotesModel::Kind> AllNotesModel::kindFromRaw(QStringView raw)
{
    for (Kind kind : allKinds()) {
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
        const qsizetype bar = base.indexOf(u'|');
        if (bar >= 0)
            entry.subtitle = base.mid(4, bar - 4);
    } else {
        entry.kind = Kind::Desktop;
    }

    QString title;
    if (board.customTitle) {
        title = *board.customTitle;
    } else {
        title = board.title.isEmpty() ? entry.subtitle : board.title;
        if (!label.isEmpty())
            title += dot + label;
    }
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
    for (const Entry &e : built)
        keys.push_back({e.board.items.size() + e.board.strokes.size(), collator.sortKey(e.title.toCaseFolded())});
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
    QList<NoteIndex> index;
    index.reserve(built.size());
    std::array<int, kKindCount> counts{};
    for (int i : order) {
        Entry &e = built[i];
        ++counts[size_t(e.kind)];
        NoteIndex ni;
        ni.text.reserve(e.notes.size());
        ni.file.reserve(e.notes.size());
        for (const BoardItem &item : std::as_const(e.notes)) {
            ni.text.append(item.text.toLower());
            ni.file.append(item.file ? item.file->toLower() : QString());
        }
        index.append(std::move(ni));
        entries.append(std::move(e));
    }
    m_entries = std::move(entries);
    m_index = std::move(index);
    m_counts = counts;
    invalidateVisible();
    emit entriesChanged();

    if (m_openKey && !opened())
        setOpenKey(std::nullopt);
}

void AllNotesModel::invalidateVisible()
{
    m_visibleValid = false;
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
    if (!q.isEmpty()) {
        for (int e : visibleIndexes()) {
            const NoteIndex &ni = m_index[e];
            for (int n = 0; n < ni.text.size(); ++n) {
                if (ni.text[n].contains(q) || ni.file[n].contains(q))
                    m_matches.append({e, n});
            }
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
