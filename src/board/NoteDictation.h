#pragma once
// Dictation into one note or text box of the open board. A session is bound to the item's id
// and the open board's store key when it starts; results replace that item's text only while
// it is on the open board under that key. The session ends, stopping the microphone, when the
// item stops being edited, another board opens, the item goes, the user changes its text
// (typing, undo), or dictation stops on its own.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUuid>

namespace corkle {

class AppState;
class BoardUI;
class VoiceInput;

class NoteDictation : public QObject
{
    Q_OBJECT
public:
    NoteDictation(AppState &state, BoardUI &ui, VoiceInput &voice, QObject *parent = nullptr);
    ~NoteDictation() override;

    // Starts dictation into the item (stopping any dictation that runs), with its current text
    // as the base. False when the item is not on the open board or carries no text, or when
    // dictation cannot start here.
    bool start(const QUuid &id);
    // Ends the session; stops the microphone when this session started it.
    void stop();
    bool active() const { return !m_item.isNull(); }
    QUuid item() const { return m_item; }
    QString storeKey() const { return m_key; }

signals:
    void activeChanged(bool active);
    // Dictation into the item could not start (no microphone, no dictation here); its alert
    // says why.
    void couldNotStart(const QUuid &id);

private:
    void onText(const QString &text);
    void failed();
    void check();
    const QString *itemText() const;

    AppState &m_state;
    BoardUI &m_ui;
    VoiceInput &m_voice;
    QUuid m_item;
    QString m_key;
    QString m_written; // the item's text as this session last left it
    quint64 m_session = 0;
    QMetaObject::Connection m_boardConn, m_editingConn, m_listeningConn, m_micConn,
        m_unavailableConn;
};

} // namespace corkle
