#include "notes/AllNotesModel.h"

#include "model/AppState.h"
#include "model/BoardStore.h"

#include <algorithm>

namespace corkle {

AllNotesModel::AllNotesModel(BoardStore &store, AppState &state, QObject *parent)
    : QObject(parent), m_store(store), m_state(state)
{
}

void AllNotesModel::reload()
{
    m_state.save();
    QList<Entry> entries;
    entries.reserve(m_store.boards().size());
    for (auto it = m_store.boards().cbegin(); it != m_store.boards().cend(); ++it) {
        const Board &board = it.value();
        const QString title = board.customTitle && !board.customTitle->isEmpty()
                                  ? *board.customTitle
                                  : board.title;
        entries.append({it.key(), title, int(board.items.size() + board.strokes.size())});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.count != b.count)
            return a.count > b.count;
        const int byTitle = a.title.compare(b.title, Qt::CaseInsensitive);
        if (byTitle != 0)
            return byTitle < 0;
        return a.key < b.key; // keeps the order stable between reloads
    });
    m_entries = std::move(entries);
    emit entriesChanged();
    if (m_openKey && std::none_of(m_entries.begin(), m_entries.end(),
                                  [&](const Entry &e) { return e.key == *m_openKey; }))
        setOpenKey(std::nullopt);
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

} // namespace corkle
