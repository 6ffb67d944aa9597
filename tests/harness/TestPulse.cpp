/*
 * Runs a private PulseAudio server as a child process and feeds its fake microphone through a
 * FIFO. start() launches the server in a temporary folder, waits until its socket and FIFO exist
 * and only then redirects PULSE_SERVER; speak() then writes samples from a thread. stop() ends the
 * server before it joins that thread, and puts the variable back. NoServer redirects the same
 * variable to a path where nothing listens.
 */
#include "harness/TestPulse.h"
#include "harness/ProcessOutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace corkle::test {

TestPulse::TestPulse() = default;

TestPulse::~TestPulse()
{
    stop();
}

QString TestPulse::serverAddress() const
{
    return QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/native");
}

bool TestPulse::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        m_missing = QStringLiteral("pulseaudio");
        m_error = QStringLiteral("pulseaudio is not installed");
        return false;
    }
    const QString dir = m_dir.path();
    // The child gets a changed copy of the environment: its folders lie in the temporary one, and
    // without the bus and display variables it is not pointed at the desktop's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    m_server.setProcessEnvironment(env);
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.setStandardErrorFile(dir + QStringLiteral("/server.log"));
    // -n skips the default startup script, so only the modules given with -L are loaded, and the
    // negative idle time keeps the server alive while no client is connected.
    m_server.start(program,
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--log-level=warning"),
                    QStringLiteral("-L"),
                    QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1/native").arg(dir),
                    QStringLiteral("-L"),
                    QStringLiteral("module-pipe-source file=%1/mic format=s16le rate=16000 channels=1 "
                                   "source_name=mic")
                        .arg(dir)});
    if (!m_server.waitForStarted(5000)) {
        m_error = m_server.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // A started process is not yet a usable server, so both files are awaited, for up to 10
    // seconds or until the process ends.
    while (!QFile::exists(dir + QStringLiteral("/native")) || !QFile::exists(dir + QStringLiteral("/mic"))) {
        if (m_server.state() != QProcess::Running || clock.elapsed() > 10000) {
            QFile log(dir + QStringLiteral("/server.log"));
            log.open(QIODevice::ReadOnly);
            m_error = QStringLiteral("pulseaudio did not start: ") + QString::fromLocal8Bit(log.readAll());
            stop();
            return false;
        }
        QThread::msleep(10);
    }
    ::signal(SIGPIPE, SIG_IGN); // a write into the FIFO after the server ended fails instead
    // Changed only after every failure return, so a failed start leaves the caller's environment
    // as it was.
    m_oldServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", serverAddress().toLocal8Bit());
    m_running = true;
    return true;
}

void TestPulse::speak(const QByteArray &samples)
{
    // Assigning to a joinable std::thread would terminate the program. The wait also keeps two
    // utterances from mixing, so a second call blocks until the first is written.
    if (m_writer.joinable())
        m_writer.join();
    const QByteArray path = QFile::encodeName(m_dir.path() + QStringLiteral("/mic"));
    m_writer = std::thread([path, samples] {
        // Without a reader (the server gone) the open fails rather than blocking.
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The descriptor is blocking again by now, so the server's reading sets the pace: 32000
        // bytes are one second of sound. A partial write just moves `at` on.
        qsizetype at = 0;
        while (at < samples.size()) {
            const ssize_t n = ::write(fd, samples.constData() + at, std::size_t(samples.size() - at));
            if (n <= 0)
                break;
            at += n;
        }
        ::close(fd);
    });
}

void TestPulse::stop()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        // Up to 3 seconds to end by itself, then it is killed.
        if (!waitForExit(m_server, 3000)) {
            m_server.kill();
            waitForExit(m_server, 3000);
        }
    }
    if (m_writer.joinable())
        m_writer.join(); // the writer fails once the server, which holds the FIFO, is gone
    // Keeps a second stop(), or one after a failed start, from touching the variable.
    if (m_running) {
        if (m_oldServer.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_oldServer);
        m_running = false;
    }
}

TestPulse::NoServer::NoServer() : m_old(qgetenv("PULSE_SERVER"))
{
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/none")).toLocal8Bit());
}

TestPulse::NoServer::~NoServer()
{
    if (m_old.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", m_old);
}

} // namespace corkle::test
