#include "update/Updater.h"


namespace corkle {

Updater &Updater::shared()
{
    static Updater *instance = new Updater;
    return *instance;
}

Updater::Updater()
{
    m_repeat.setInterval(kCheckIntervalMs);
    // Within 600 s of the planned time is fine.
    m_repeat.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_repeat, &QTimer::timeout, this, [this] { check(false); });
}

void Updater::start()
{
    QTimer::singleShot(kFirstCheckMs, this, [this] { check(false); });
    m_repeat.start();
}

void Updater::check(bool userAsked)
{
    emit checkStarted(userAsked);
}

void Updater::install()
{
    emit installRequested();
}

} // namespace corkle
