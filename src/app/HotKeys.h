#pragma once
// The global hot keys: Control+Alt+P (board), Control+Alt+K (search), Control+Alt+C (capture).
// Each registered key runs its action on the main thread when pressed in any application.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace corkle {

class GlobalKeySource;

class HotKeys : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 kBoard = 1;
    static constexpr quint32 kSearch = 2;
    static constexpr quint32 kCapture = 3;

    // Made on first use; lives until the process ends.
    static HotKeys &shared();
    explicit HotKeys(QObject *parent = nullptr);

    // The desktop's key source (the launch hands in the platform's).
    void setSource(GlobalKeySource *source);

    // Registers Control+Alt and the letter's key symbol; a later registration of the same id
    // replaces its action. Returns false when the key could not be had: another program holds
    // it (taken() names it) or the desktop has no global keys.
    bool add(quint32 id, quint32 keysym, const QString &label, std::function<void()> action);

    // The keys that other programs hold, as "Ctrl+Alt+K".
    const QStringList &taken() const { return m_taken; }
    bool isAvailable() const;

private:
    void onPressed(quint32 id);

    QPointer<GlobalKeySource> m_source;
    QHash<quint32, std::function<void()>> m_handlers;
    QStringList m_taken;
    bool m_loggedUnavailable = false;
};

} // namespace corkle
