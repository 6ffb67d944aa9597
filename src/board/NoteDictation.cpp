/*
 * Runs one dictation session at a time and writes its results into the bound item. start() records
 * the item, store key and text and connects the signals; onText() writes through updateBoard(),
 * and check() ends the session once the board or the editing state no longer matches the record. A
 * non-null m_item is what marks a session as active.
 */
#include "board/NoteDictation.h"

#include "model/AppState.h"
#include "model/BoardUI.h"
#include "speech/VoiceInput.h"

namespace corkle {

NoteDictation::NoteDictation(AppState &state, BoardUI &ui, VoiceInput &voice, QObject *parent)
    : QObject(parent), m_state(state), m_ui(ui), m_voice(voice)
{
}

NoteDictation::~NoteDictation()
{
    stop();
}

// The pointer leads into the board's own list, so use it before the board changes. Null means the
// item is gone.
const QString *NoteDictation::itemText() const
{
    for (const BoardItem &item : m_state.board().items) {
        if (item.id == m_item)
            return &item.text;
    }
    return nullptr;
}

bool NoteDictation::start(const QUuid &id)
{
    stop();
    const BoardItem *found = nullptr;
    for (const BoardItem &item : m_state.board().items) {
        if (item.id == id)
            found = &item;
    }
    if (id.isNull() || !found || !found->carriesText())
        return false;
    m_voice.stop(); // another dictation (the assistant's input, say) gives way
    m_item = id;
    m_key = m_state.openStoreKey();
    m_written = found->text;
    const quint64 session = ++m_session;
    // Connected after m_voice.stop() above, or the end of the earlier dictation could end this
    // session as well.
    m_boardConn = connect(&m_state, &AppState::boardChanged, this, &NoteDictation::check);
    m_editingConn = connect(&m_ui, &BoardUI::editingChanged, this, &NoteDictation::check);
    m_listeningConn = connect(&m_voice, &VoiceInput::listeningChanged, this, [this](bool on) {
        if (!on)
            stop();
    });
    // It could not start: its own notice says why.
    m_micConn = connect(&m_voice, &VoiceInput::microphoneAlertRequested, this, &NoteDictation::failed);
    m_unavailableConn = connect(&m_voice, &VoiceInput::unavailableAlertRequested, this, &NoteDictation::failed);
    m_voice.toggle(found->text, [this, session](const QString &text) {
        if (session == m_session && active())
            onText(text);
    });
    // toggle() can fail at once; the slots above have then already run stop() and cleared m_item.
    if (!active())
        return false;
    emit activeChanged(true);
    return true;
}

void NoteDictation::stop()
{
    if (!active())
        return;
    // Cleared before the microphone stops, so a nested call to stop() returns at the test above.
    m_item = QUuid();
    m_key.clear();
    // A late result of this session carries the old number and is dropped, even when a new session
    // is running.
    ++m_session;
    disconnect(m_boardConn);
    disconnect(m_editingConn);
    disconnect(m_listeningConn);
    disconnect(m_micConn);
    disconnect(m_unavailableConn);
    m_voice.stop();
    emit activeChanged(false);
}

void NoteDictation::failed()
{
    // Copied first, since stop() clears m_item.
    const QUuid id = m_item;
    stop();
    if (!id.isNull())
        emit couldNotStart(id);
}

void NoteDictation::check()
{
    if (!active())
        return;
    const QString *text = itemText();
    if (m_state.openStoreKey() != m_key || !text || *text != m_written || m_ui.editing() != m_item)
        stop();
}

void NoteDictation::onText(const QString &text)
{
    check();
    if (!active() || text == m_written)
        return;
    // Recorded before the write: check() runs on boardChanged and would otherwise take the
    // session's own text for an edit by the user.
    m_written = text;
    const QUuid id = m_item;
    m_state.updateBoard([&](Board &board) {
        for (BoardItem &item : board.items) {
            if (item.id == id)
                item.text = text;
        }
    });
}

} // namespace corkle
