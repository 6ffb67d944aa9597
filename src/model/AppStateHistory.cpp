// Undo, redo and the debounced commit and save of the open board.
#include "model/AppState.h"

#include "model/BoardStore.h"

#include <algorithm>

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
    // A change still on its way belongs to every state of the new history.
    for (PendingStep &step : m_pendingSteps)
        step.at = 0;
}

void AppState::pushStep(const Board &before)
{
    if (m_undoStack.size() >= kUndoLimit) {
        m_undoStack.removeFirst();
        for (PendingStep &step : m_pendingSteps)
            step.at = std::max(0, step.at - 1);
    }
    // Changes taken back and still on their way leave with the redo history.
    for (PendingStep &step : m_pendingSteps) {
        if (step.at > m_undoStack.size())
            step.gone = true;
    }
    m_undoStack.append(before);
    m_redoStack.clear();
}

void AppState::commit()
{
    if (sameForUndo(m_board, m_committed)) {
        m_committed = m_board;
        return;
    }
    pushStep(m_committed);
    m_committed = m_board;
}

quint64 AppState::beginPendingStep()
{
    commit();
    QList<Board> redoBefore = m_redoStack;
    // The board as it is now is the state before the change; the open board stands for the
    // state with it, which it becomes when the change lands.
    pushStep(m_committed);
    const quint64 id = ++m_lastStep;
    m_pendingSteps.insert(id, PendingStep{openStoreKey(), int(m_undoStack.size()), false, std::move(redoBefore)});
    return id;
}

void AppState::landStep(quint64 id, const QList<BoardItem> &items)
{
    const auto found = m_pendingSteps.constFind(id);
    if (found == m_pendingSteps.constEnd())
        return;
    const PendingStep step = *found;
    m_pendingSteps.erase(found);
    const int current = int(m_undoStack.size());
    // The redo snapshot at index j stands at this position.
    const auto redoAt = [this, current](qsizetype j) { return current + int(m_redoStack.size() - j); };

    if (items.isEmpty()) {
        // Nothing came: the step's two states are the same; one of them goes, not the open board.
        if (step.gone || step.at == 0 || step.key != openStoreKey())
            return;
        int removed = step.at;
        if (current >= step.at) {
            removed = step.at - 1;
            m_undoStack.removeAt(removed);
            // Nothing happened since the step was begun (a paste that found nothing): the redo
            // history it cleared comes back.
            if (current == step.at && m_redoStack.isEmpty() && m_pendingSteps.isEmpty()
                && sameForUndo(m_board, m_committed))
                m_redoStack = step.redoBefore;
        } else {
            for (qsizetype j = 0; j < m_redoStack.size(); ++j) {
                if (redoAt(j) == step.at) {
                    m_redoStack.removeAt(j);
                    break;
                }
            }
        }
        for (PendingStep &other : m_pendingSteps) {
            if (other.at > removed)
                --other.at;
        }
        return;
    }
    if (step.gone)
        return; // taken back for good; its pictures stay in the folder, as every picture does
    if (step.key != openStoreKey()) {
        Board board = m_store.board(step.key);
        board.items.append(items);
        m_store.set(board, step.key);
        return;
    }
    for (qsizetype i = step.at; i < current; ++i)
        m_undoStack[i].items.append(items);
    for (qsizetype j = 0; j < m_redoStack.size(); ++j) {
        if (redoAt(j) >= step.at)
            m_redoStack[j].items.append(items);
    }
    if (current >= step.at) {
        // Also in the recorded state, so that the quiet period makes no step of it.
        m_committed.items.append(items);
        updateBoard([&](Board &b) { b.items.append(items); });
    }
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
