#pragma once
// The model of the all-notes panel: every stored board as an entry. For now the shell's side
// of it: the entry list, the board the panel shows, the search focus request and the callback
// after a board was opened from it.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corkle {

class AppState;
class BoardStore;

class AllNotesModel : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString key;
        QString title;
        int count = 0; // items plus strokes
        bool operator==(const Entry &) const = default;
    };

    AllNotesModel(BoardStore &store, AppState &state, QObject *parent = nullptr);

    // Saves the open board, then lists every stored board: most items and strokes first, ties
    // by title ignoring case. Forgets openKey when no entry has it.
    void reload();

    const QList<Entry> &entries() const { return m_entries; }

    const std::optional<QString> &openKey() const { return m_openKey; }
    void setOpenKey(std::optional<QString> key);

    bool wantsSearchFocus() const { return m_wantsSearchFocus; }
    void setWantsSearchFocus(bool wants);

    // Called by the panel after it opened a stored board on the canvas.
    std::function<void()> onOpenBoard;

signals:
    void entriesChanged();
    void openKeyChanged(const std::optional<QString> &key);
    void wantsSearchFocusChanged(bool wants);

private:
    BoardStore &m_store;
    AppState &m_state;
    QList<Entry> m_entries;
    std::optional<QString> m_openKey;
    bool m_wantsSearchFocus = false;
};

} // namespace corkle
