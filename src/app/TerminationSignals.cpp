#include "app/TerminationSignals.h"

#include "model/SettingsWriter.h"

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corkle {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The handler may run on any thread of the process (Qt's own threads, the picture loaders), so
// the descriptor is shared through a lock-free atomic, which is also safe in a signal handler.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> g_received{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onSignal(int signalNumber)
{
    const int saved = errno;
    g_received = true;
    // A start waiting for the settings' first read (a slow disk) goes on to its end at once.
    endSettingsReadWaits();
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // send() rather than write(): a descriptor closed by the destructor meanwhile gives an
    // error, never SIGPIPE, and a number reused for a file is refused (not a socket).
    if (const int fd = g_writeFd.load(); fd >= 0)
        [[maybe_unused]] ssize_t sent = ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    errno = saved;
}

// The pair the handler writes into, made once: [0] written by the handler, [1] read here.
int g_fds[2] = {-1, -1};

bool installHandlers()
{
    if (g_fds[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        g_fds[0] = g_fds[1] = -1;
        qWarning("cannot watch for termination signals");
        return false;
    }
    g_writeFd = g_fds[0];
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
    return true;
}

} // namespace

void TerminationSignals::installEarly()
{
    installHandlers();
}

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    Q_ASSERT(!m_notifier);
    if (!installHandlers())
        return;
    m_fds[0] = g_fds[0];
    m_fds[1] = g_fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
    // A signal that came before (while the application was made) is told on the first turn.
    if (g_received)
        QMetaObject::invokeMethod(this, &TerminationSignals::drain, Qt::QueuedConnection);
}

TerminationSignals::~TerminationSignals()
{
    if (m_fds[0] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
    g_writeFd = -1;
    m_notifier.reset();
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
    g_fds[0] = g_fds[1] = -1;
}

bool TerminationSignals::anyReceived()
{
    return g_received;
}

void TerminationSignals::drain()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(m_fds[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit received(bytes[i]);
    }
}

} // namespace corkle
