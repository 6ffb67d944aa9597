#pragma once
// Every thread of the global thread pool held busy, as on a machine whose shared pool is taken:
// work started meanwhile waits in the pool's queue until release().
//
//     BusyPool busy;
//     QVERIFY(busy.hold());
//     … start the work that has to wait for a worker …
//     QVERIFY(busy.release());

#include <QSemaphore>
#include <QThreadPool>

namespace corkle::test {

class BusyPool
{
public:
    BusyPool() = default;
    // A test that failed half-way lets the pool go: the held tasks use this object.
    ~BusyPool()
    {
        if (m_held > 0)
            release(-1);
    }
    BusyPool(const BusyPool &) = delete;
    BusyPool &operator=(const BusyPool &) = delete;

    // Starts a task on every thread of the pool that waits for release(); true once all of them
    // run, within `ms`.
    bool hold(int ms = 10000)
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        m_held += threads;
        for (int i = 0; i < threads; ++i) {
            pool->start([this] {
                m_started.release();
                m_gate.acquire();
            });
        }
        return m_started.tryAcquire(threads, ms);
    }

    // Lets the held tasks end and waits until the pool has done all its work, also what waited
    // behind them; false when that takes longer than `ms` (-1: no limit).
    bool release(int ms = 10000)
    {
        m_gate.release(m_held);
        m_held = 0;
        return QThreadPool::globalInstance()->waitForDone(ms);
    }

private:
    QSemaphore m_started, m_gate;
    int m_held = 0;
};

} // namespace corkle::test
