/*
 * Keeps an action for each key id and runs it when the key source reports that id pressed.
 * setSource() has to come before add(), since add() grabs its key at once and a source set later
 * is not asked for keys added earlier. m_taken lists the labels whose latest grab was refused.
 */
#include "app/HotKeys.h"

#include "platform/GlobalKeys.h"

#include <QLoggingCategory>

namespace corkle {

Q_LOGGING_CATEGORY(lcHotKeys, "corkle.hotkeys", QtInfoMsg)

HotKeys &HotKeys::shared()
{
    static HotKeys *instance = new HotKeys;
    return *instance;
}

HotKeys::HotKeys(QObject *parent) : QObject(parent) {}

void HotKeys::setSource(GlobalKeySource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source)
        connect(source, &GlobalKeySource::pressed, this, &HotKeys::onPressed);
}

bool HotKeys::isAvailable() const
{
    return m_source && m_source->isAvailable();
}

bool HotKeys::add(quint32 id, quint32 keysym, const QString &label, std::function<void()> action)
{
    // Stored before the grab, so the action is kept or replaced even when this returns false.
    m_handlers.insert(id, std::move(action));
    if (!isAvailable()) {
        if (!m_loggedUnavailable) {
            m_loggedUnavailable = true;
            qCInfo(lcHotKeys) << "global hot keys need an X11 display; none is available";
        }
        return false;
    }
    const QList<GlobalKeySource::Key> taken = m_source->grab({{id, keysym, label}});
    // A grab that succeeds on a later try takes the label off the list again.
    if (taken.isEmpty()) {
        m_taken.removeAll(label);
        return true;
    }
    if (!m_taken.contains(label))
        m_taken.append(label);
    return false;
}

void HotKeys::onPressed(quint32 id)
{
    // The source already hands presses over on the main thread, after the event's own turn.
    const auto it = m_handlers.constFind(id);
    if (it != m_handlers.cend() && *it)
        (*it)();
}

} // namespace corkle
