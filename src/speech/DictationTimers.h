#pragma once
// One-shot timers on the main thread, behind an interface so that tests drive the clock.

#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;

namespace corkle {

class DictationTimers
{
public:
    virtual ~DictationTimers() = default;
    // Runs `fn` once on the main thread after `ms` milliseconds unless cancelled. Returns an id
    // above 0.
    virtual quint64 start(int ms, std::function<void()> fn) = 0;
    // Forgets the timer; unknown or fired ids are ignored.
    virtual void cancel(quint64 id) = 0;
};

// QTimer-based timers. Pending timers end with the object.
std::unique_ptr<DictationTimers> makeQtTimers();

} // namespace corkle
