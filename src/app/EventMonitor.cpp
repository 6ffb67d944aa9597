#include "app/EventMonitor.h"

namespace corkle {

EventMonitor::EventMonitor(QSet<QEvent::Type> types, QObject *parent)
    : QObject(parent), m_types(std::move(types))
{
}

bool EventMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // Each event is seen once, as it arrives at its window, before any view gets it.
    if (!m_handler || !m_types.contains(event->type()) || !watched->isWindowType())
        return false;
    if (m_pass && m_pass())
        return false;
    return m_handler(watched, event);
}

} // namespace corkle
