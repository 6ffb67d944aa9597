#pragma once
// Global keys on X11: passive grabs on the root window, on the application's own X connection,
// so that the press is seen by the application's event handling as well (its time stamp then
// counts as the latest user action, which lets a window shown in answer take the keyboard).
// The keys are grabbed for every combination of the lock modifiers present, and grabbed again
// when the keyboard mapping changes.

#include "platform/GlobalKeys.h"

#include <QAbstractNativeEventFilter>
#include <QHash>

#include <memory>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace corkle {

class X11GlobalKeys final : public GlobalKeySource, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // Uses the application's X connection; unavailable when the application does not run on X11.
    X11GlobalKeys();
    ~X11GlobalKeys() override;

    bool isAvailable() const override { return m_connection != nullptr; }
    QList<Key> grab(const QList<Key> &keys) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab
    {
        Key key;
        QList<quint8> keycodes;
        QList<quint16> modifiers; // Control+Alt with each combination of lock modifiers
    };
    QList<quint16> lockCombinations();
    bool grabOne(const Key &key, const QList<quint16> &locks, _XCBKeySymbols *symbols);
    void grabAll();
    void ungrab(const Grab &g);
    void ungrabAll();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    quint8 m_xkbEvent = 0; // first event code of the keyboard extension, 0 when absent
    QList<Key> m_wanted;
    QList<Grab> m_grabs;   // keys held now
    bool m_regrabQueued = false;
};

} // namespace corkle
