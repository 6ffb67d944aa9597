#pragma once
// System-wide keys: Control+Alt plus a letter, pressed while any application is in front.

#include <QList>
#include <QObject>
#include <QString>

namespace corkle {

class GlobalKeySource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalKeySource() override = default;

    struct Key
    {
        quint32 id = 0;     // reported by pressed()
        quint32 keysym = 0; // the letter's key symbol (lower case), pressed with Control+Alt
        QString label;      // "Ctrl+Alt+P", used in messages
    };

    // False when this desktop offers no global keys (no X11 display, e.g. Wayland).
    virtual bool isAvailable() const = 0;

    // Takes the keys for the whole run, whatever lock keys (Caps, Num, Scroll Lock) are on.
    // Returns the keys that another program holds already: those are left alone entirely.
    virtual QList<Key> grab(const QList<Key> &keys) = 0;

signals:
    // A key was pressed; delivered on the main thread, before any window hears of it.
    void pressed(quint32 id);
};

} // namespace corkle
