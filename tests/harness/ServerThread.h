#pragma once
// A LoopbackServer on a thread of its own: it sends as fast as the client's network thread
// takes, whatever the test's thread is doing. For tests of how much a client holds in memory.

#include "harness/LoopbackServer.h"

#include <QThread>

namespace corkle::test {

class ServerThread
{
public:
    // Plain HTTP, or HTTPS with `tls` when given.
    explicit ServerThread(const TestCertificate *tls = nullptr);
    ~ServerThread();
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    bool listening() const { return m_base.isValid(); }
    QUrl url(const QString &path = QString()) const;
    void setRoute(const QByteArray &path, const HttpReply &reply);

private:
    QThread m_thread;
    LoopbackServer *m_server;
    QUrl m_base;
};

// A figure of this process's memory from /proc/self/status ("VmRSS", "VmHWM"), in bytes; -1
// when the system does not give it.
qint64 memoryFigure(const QByteArray &name);

// Starts the peak (VmHWM) again from the memory in use now, after handing freed memory back to
// the system: what an earlier run freed does not hide the next run's growth. False where the
// system cannot.
bool resetMemoryPeak();

} // namespace corkle::test
