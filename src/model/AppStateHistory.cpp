// Undo, redo and the debounced commit and save of the open board.
#include "model/AppState.h"

namespace corkle {

namespace {

// The automatic title and the fit reference size are never an undo step of their own.
bool sameForUndo(const Board &a, const Board &b)
{
    return a.items == b.items && a.strokes == b.strokes && a.customTitle == b.customTitle;
}

} // namespace

void AppState::boardEdited()
{
    m_saveTimer.start();
    if (!m_longestSaveWait.isActive())
        m_longestSaveWait.start();
}

// The pause after a burst of edits: one undo step for the burst, then the save. The longest
// wait saves in between without a step, so a burst stays one step however long it lasts.
void AppState::onQuietPeriod()
{
    commit();
    save();
}

void AppState::resetHistory()
{
    m_committed = m_board;
    m_undoStack.clear();
    m_redoStack.clear();
}

void AppState::commit()
{
    if (sameForUndo(m_board, m_committed)) {
        m_committed = m_board;
        return;
    }
    if (m_undoStack.size() >= kUndoLimit)
        m_undoStack.removeFirst();
    m_undoStack.append(m_committed);
    m_committed = m_board;
    m_redoStack.clear();
}

void AppState::undo()
{
    commit();
    if (m_undoStack.isEmpty())
        return;
    Board snapshot = m_undoStack.takeLast();
    m_redoStack.append(m_board);
    restoreSnapshot(std::move(snapshot));
}

void AppState::redo()
{
    if (m_redoStack.isEmpty())
        return;
    Board snapshot = m_redoStack.takeLast();
    m_undoStack.append(m_board);
    restoreSnapshot(std::move(snapshot));
}

// A history step becomes the open board; the fit reference size is not part of the history.
void AppState::restoreSnapshot(Board snapshot)
{
    snapshot.refW = m_board.refW;
    snapshot.refH = m_board.refH;
    m_committed = snapshot;
    setBoard(std::move(snapshot));
}

} // namespace corkle
