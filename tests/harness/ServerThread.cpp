/*
 * Runs a LoopbackServer on a thread of its own and reaches it through blocking queued calls, so a
 * call has taken effect when it returns; two helpers read and reset this process's memory figures.
 */
#include "harness/ServerThread.h"

#include <QFile>

#include <malloc.h>

namespace corkle::test {

ServerThread::ServerThread(const TestCertificate *tls)
    : m_server(new LoopbackServer)
{
    m_server->moveToThread(&m_thread);
    m_thread.start();
    // m_base is written on the server's thread while the constructor waits, so later reads need no
    // lock; it stays invalid when listening fails.
    QMetaObject::invokeMethod(m_server, [this, tls] {
        if (tls ? m_server->listenTls(*tls) : m_server->listen())
            m_base = m_server->url();
    }, Qt::BlockingQueuedConnection);
}

ServerThread::~ServerThread()
{
    // The server is deleted on the thread it lives on, so this must come before quit() ends the
    // event loop that runs the call.
    QMetaObject::invokeMethod(m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl ServerThread::url(const QString &path) const
{
    return m_base.resolved(QUrl(path));
}

void ServerThread::setRoute(const QByteArray &path, const HttpReply &reply)
{
    QMetaObject::invokeMethod(m_server, [this, path, reply] { m_server->setRoute(path, reply); },
                              Qt::BlockingQueuedConnection);
}

qint64 memoryFigure(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon keeps a name from matching a longer one; "VmRSS: 20 kB" gives 20 * 1024 =
        // 20480.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

bool resetMemoryPeak()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace corkle::test
