#pragma once
// The model of the all-notes view: every stored board as an entry, a kind filter, a search
// over the notes of all boards, the board whose detail is shown, and opening a board on the
// canvas. It stores nothing itself: reload() rebuilds the entries from the board store.
//
// Published properties (kind, search, openKey, wantsSearchFocus) emit on every assignment,
// also of an equal value. Main thread only. No widgets.

#include "model/Board.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace corkle {

class AppState;
class BoardStore;

class AllNotesModel : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Web, File, App, Today, Desktop };
    static constexpr int kKindCount = 5;
    // Every kind in declaration order.
    static const std::array<Kind, kKindCount> &allKinds();
    static QString rawValue(Kind kind);                    // "web", "file", "app", "today", "desktop"
    static std::optional<Kind> kindFromRaw(QStringView raw); // exactly the five raw values
    static QString displayName(Kind kind);                 // "Web", "Files", "Apps", "Today", "Desktop"

    struct Entry
    {
        QString id;       // the full store key, board-number suffix included
        QString title;    // the title shown for the board
        QString subtitle; // page, site, file path, application, date, or nothing
        Kind kind = Kind::Desktop;
        Board board;      // the stored board as it was at the reload
        // The board's items other than shapes, in board order.
        QList<BoardItem> notes;
    };

    // One search result: an entry of entries() and an item of its notes, by index.
    struct Match
    {
        int entry = 0;
        int note = 0;
        bool operator==(const Match &) const = default;
    };

    AllNotesModel(BoardStore &store, AppState &state, QObject *parent = nullptr);

    BoardStore &store() const { return m_store; }
    AppState &state() const { return m_state; }

    // Saves the open board, then lists every stored board: most items and strokes first, ties
    // by title in the user's collation ignoring case. Forgets openKey when no entry has it.
    void reload();

    // The entry of one store key, as the entry rule makes it (no reload needed).
    static Entry makeEntry(const QString &key, const Board &board);

    const QList<Entry> &entries() const { return m_entries; }

    // --- Published ----------------------------------------------------------------------
    const std::optional<Kind> &kind() const { return m_kind; }
    void setKind(std::optional<Kind> kind);
    const QString &search() const { return m_search; }
    void setSearch(const QString &search);
    const std::optional<QString> &openKey() const { return m_openKey; }
    void setOpenKey(std::optional<QString> key);
    bool wantsSearchFocus() const { return m_wantsSearchFocus; }
    void setWantsSearchFocus(bool wants);

    // --- Derived ------------------------------------------------------------------------
    // Indexes into entries() of the entries of the selected kind (all without a kind).
    const QList<int> &visibleIndexes() const;
    QList<Entry> visible() const;
    // The entry whose id is openKey, or nothing.
    const Entry *opened() const;
    // The notes of visible entries whose lower-cased text or file path contains the search
    // text (blanks and tabs at both ends removed, lower-cased); nothing for a blank search.
    const QList<Match> &matches() const;
    const Entry &entryOf(const Match &match) const { return m_entries[match.entry]; }
    const BoardItem &noteOf(const Match &match) const { return m_entries[match.entry].notes[match.note]; }
    // Entries of that kind (all entries without a kind), filter and search not applied.
    int count(std::optional<Kind> kind) const;
    // The search text with blanks and tabs removed at both ends (line breaks stay).
    static QString trimmedSearch(const QString &search);

    // Opens the entry's board on the canvas, clears the search and openKey, calls onOpenBoard.
    void edit(const Entry &entry);
    // The page (http or https only) or the existing file the entry belongs to, or nothing.
    static std::optional<QUrl> openURL(const Entry &entry);

    // Called after a board was opened for editing.
    std::function<void()> onOpenBoard;

signals:
    void entriesChanged();
    void kindChanged(const std::optional<corkle::AllNotesModel::Kind> &kind);
    void searchChanged(const QString &search);
    void openKeyChanged(const std::optional<QString> &key);
    void wantsSearchFocusChanged(bool wants);

private:
    // The lower-cased text and file path of every note of every entry, in order, in one text
    // that a search runs through once: each note is its text, a separator, its file path and a
    // separator. A match counts only within one of those parts.
    struct NoteSpan
    {
        int entry = 0;
        int note = 0;
        qsizetype text = 0; // where its text begins
        qsizetype file = 0; // where its file path begins (the text ends one before)
        qsizetype end = 0;  // where its file path ends
    };
    void invalidateVisible();

    BoardStore &m_store;
    AppState &m_state;
    QList<Entry> m_entries;
    QString m_haystack;
    std::vector<NoteSpan> m_spans;
    std::array<int, kKindCount> m_counts{};
    std::optional<Kind> m_kind;
    QString m_search;
    std::optional<QString> m_openKey;
    bool m_wantsSearchFocus = false;

    mutable bool m_visibleValid = false;
    mutable QList<int> m_visible;
    mutable bool m_matchesValid = false;
    mutable QList<Match> m_matches;
};

} // namespace corkle
