/*
 * Runs callbacks from single-shot QTimers, kept in a map by id. The timers are children of one
 * owner object, so destroying the set also ends those still pending.
 */
#include "speech/DictationTimers.h"

#include <QObject>
#include <QTimer>

#include <map>

namespace corkle {

namespace {

class QtTimers final : public DictationTimers
{
public:
    quint64 start(int ms, std::function<void()> fn) override
    {
        const quint64 id = ++m_last;
        auto *timer = new QTimer(&m_owner);
        timer->setSingleShot(true);
        // Dictation's pauses and its idle limit are counted to the millisecond, never early.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &m_owner, [this, id, fn = std::move(fn)] {
            // The id is forgotten before the callback runs, so the callback may start a new timer.
            // deleteLater() keeps this lambda alive until it has returned.
            cancel(id);
            fn();
        });
        m_timers[id] = timer;
        timer->start(ms);
        return id;
    }

    void cancel(quint64 id) override
    {
        const auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        m_timers.erase(it);
    }

private:
    QObject m_owner;
    std::map<quint64, QTimer *> m_timers;
    quint64 m_last = 0;
};

} // namespace

std::unique_ptr<DictationTimers> makeQtTimers()
{
    return std::make_unique<QtTimers>();
}

} // namespace corkle
