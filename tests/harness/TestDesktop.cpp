/*
 * Builds a private desktop out of real programs: an X server, a session bus, a window manager and
 * the accessibility bus. start() comes first, because the window manager needs its display and the
 * accessibility bus its session bus; both addresses go into this process's environment, where
 * later children find them. Each program is launched by spawn() with its output in a log file, and
 * its starter returns only once the program has shown that it is ready. A failure goes through
 * fail(), which takes the whole desktop down; stop() also puts the saved environment back.
 */
#include "harness/TestDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corkle::test {

namespace {

// Bounds one wait, not a whole start: a display and a bus together may take up to twice this.
constexpr int kStartTimeoutMs = 15000;

// Reads one line from fd within the time-out; empty on time-out or end of file.
QByteArray readLine(int fd, int timeoutMs)
{
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.endsWith('\n')) {
        // Worked out anew in each round, so the time-out covers the whole line and not each read.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return {};
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // End of file before the line is complete: the program at the other end has closed the
        // pipe or died.
        if (n <= 0)
            return line.endsWith('\n') ? line : QByteArray();
        line.append(buf, n);
    }
    return line.trimmed();
}

void terminate(pid_t &pid)
{
    // Guards against a fork that failed (-1) and a program not started (0): kill() with these
    // would reach every process it may signal, or the test's own group.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    // waitpid() gives 0 while the child runs. Both other results, the child's id once it is reaped
    // and -1 on an error, end the loop.
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (clock.elapsed() > 3000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        QThread::msleep(5);
    }
    // Makes a second call for the same program do nothing, and keeps a reused process id from
    // being signalled.
    pid = 0;
}

void restoreEnv(const char *name, const QByteArray &value)
{
    // Null stands for a variable that was not set before, so it is removed and not left behind
    // with an empty value.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

TestDesktop::TestDesktop(QSize screen) : m_screen(screen) {}

TestDesktop::~TestDesktop()
{
    stop();
}

bool TestDesktop::fail(const QString &message)
{
    // stop() leaves m_error and m_missing alone, so both can still be read after the desktop is
    // gone.
    m_error = message;
    stop();
    return false;
}

// Starts args[0], which has to be a full path as execv() does not search PATH. `keepFd` is a
// descriptor the child inherits, -1 for none. The result is -1 when the fork fails; a program that
// cannot be executed shows up as a child that ends with 127.
pid_t TestDesktop::spawn(const QStringList &args, int keepFd, const QString &logName)
{
    // Everything the child needs is prepared before fork: only exec-safe calls after it.
    QList<QByteArray> bytes;
    for (const QString &a : args)
        bytes.append(QFile::encodeName(a));
    std::vector<char *> argv;
    // The pointers lead into `bytes`, which therefore has to stay unchanged until the child has
    // called execv().
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray logPath = QFile::encodeName(m_runtime.filePath(logName));
    // Close-on-exec applies to this descriptor but not to the copies dup2() makes, so the program
    // keeps its standard streams and nothing else.
    const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    // The death signal set in the child is tied to the thread that forks here: when that thread
    // ends, the child gets SIGTERM even if the test goes on.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive the test
        if (devnull >= 0)
            ::dup2(devnull, 0);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        // The pipe was made close-on-exec; lifting that in the child alone lets this program write
        // to it, while programs started by others do not inherit it.
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (log >= 0)
        ::close(log);
    if (devnull >= 0)
        ::close(devnull);
    return pid;
}

bool TestDesktop::start(int parts)
{
    m_missing.clear();
    m_error.clear();
    if (!m_runtime.isValid())
        return fail(QStringLiteral("cannot make a runtime folder"));
    // A runtime folder has to be open to its owner alone; programs may refuse one that others can
    // enter.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Saved once until stop() restores them, so a second start() does not take the test desktop's
    // own values for the old ones.
    if (!m_envSaved) {
        m_oldDisplay = qgetenv("DISPLAY");
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_envSaved = true;
    }
    // Set before anything is spawned, as the children inherit the environment of this moment.
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    if ((parts & Display) && !startDisplay())
        return false;
    if ((parts & Bus) && !startBus())
        return false;
    return true;
}

bool TestDesktop::startDisplay()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_missing = QStringLiteral("Xvfb");
        return fail(QStringLiteral("Xvfb is not installed"));
    }
    int fds[2];
    // With -displayfd the server picks a free display number itself and writes it to the pipe once
    // it accepts clients. So desktops running side by side do not collide, and the line doubles as
    // the sign that it is ready.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_xvfb = spawn({xvfb, QStringLiteral("-displayfd"), QString::number(fds[1]),
                    QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(m_screen.width()).arg(m_screen.height()),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")},
                   fds[1], QStringLiteral("xvfb.log"));
    ::close(fds[1]);
    // Our copy of the write end is closed by now, so a server that dies gives end of file at once
    // instead of the full time-out.
    const QByteArray number = readLine(fds[0], kStartTimeoutMs);
    ::close(fds[0]);
    if (m_xvfb <= 0 || number.isEmpty()) {
        QFile log(m_runtime.filePath(QStringLiteral("xvfb.log")));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("Xvfb did not start: %1").arg(QString::fromLocal8Bit(log.readAll())));
    }
    // The server writes the bare number: "99" becomes ":99".
    m_display = QLatin1Char(':') + QString::fromLatin1(number);
    qputenv("DISPLAY", m_display.toUtf8());
    return true;
}

bool TestDesktop::startBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_missing = QStringLiteral("dbus-daemon");
        return fail(QStringLiteral("dbus-daemon is not installed"));
    }
    // No service directories: nothing is started on demand, a test provides every peer.
    const QString config = m_runtime.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write %1").arg(config));
    // The socket lies in the runtime folder, which gives each desktop its own. The path is escaped
    // because it stands inside XML, where a bare & would make the file unreadable.
    f.write(QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
                "  <type>session</type>\n"
                "  <listen>unix:path=%1</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n")
                .arg(m_runtime.filePath(QStringLiteral("bus")).toHtmlEscaped())
                .toUtf8());
    // Closing writes the buffered text out, which has to happen before the daemon reads the file.
    f.close();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // --nofork keeps the daemon in the process spawn() returned, so stop() can end it by that id.
    // The address line it prints tells that it is listening.
    m_bus = spawn({daemon, QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=") + QString::number(fds[1])},
                  fds[1], QStringLiteral("bus.log"));
    ::close(fds[1]);
    const QByteArray address = readLine(fds[0], kStartTimeoutMs);
    ::close(fds[0]);
    if (m_bus <= 0 || address.isEmpty()) {
        QFile log(m_runtime.filePath(QStringLiteral("bus.log")));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("dbus-daemon did not start: %1")
                        .arg(QString::fromLocal8Bit(log.readAll())));
    }
    m_busAddress = QString::fromUtf8(address);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}

bool TestDesktop::startWindowManager()
{
    if (m_display.isEmpty())
        return fail(QStringLiteral("no display to manage"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        m_missing = QStringLiteral("openbox");
        return fail(QStringLiteral("openbox is not installed"));
    }
    m_wm = spawn({openbox, QStringLiteral("--sm-disable")}, -1, QStringLiteral("wm.log"));
    // Ready once it has taken over the screen and manages a new window: openbox can leave a
    // request that arrives during its start-up unhandled until the next one wakes it, so probe
    // windows are mapped until one of them is listed as managed.
    xcb_connection_t *c = xcb_connect(m_display.toUtf8().constData(), nullptr);
    // A connection that failed is still an object of its own and has to be released like a good
    // one.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return fail(QStringLiteral("cannot connect to %1").arg(m_display));
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto intern = [c](const char *name) {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    };
    const xcb_atom_t clientList = intern("_NET_CLIENT_LIST");
    // Looks for the window in the list the window manager keeps on the root window. The value's
    // length is in bytes and an id takes four, so 12 bytes hold 3 windows; a list that does not
    // exist yet has length 0 and gives false.
    auto listed = [&](xcb_window_t w) {
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        bool found = false;
        if (r) {
            const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
                found |= ids[i] == w;
        }
        std::free(r);
        return found;
    };
    bool managed = false;
    QElapsedTimer clock;
    clock.start();
    // Each round maps a new probe and looks for it ten times, 10 ms apart, so a probe that went
    // unhandled is replaced after about 100 ms.
    while (!managed && clock.elapsed() < kStartTimeoutMs) {
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        for (int i = 0; i < 10 && !managed; ++i) {
            QThread::msleep(10);
            managed = listed(probe);
        }
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        // Waits up to about a second for the destroyed probe to leave the list, so that a test
        // does not count it among its own windows.
        if (managed) {
            for (int i = 0; i < 100 && listed(probe); ++i)
                QThread::msleep(10);
        }
    }
    xcb_disconnect(c);
    return managed ? true : fail(QStringLiteral("openbox did not start"));
}

bool TestDesktop::startAccessibility()
{
    if (m_busAddress.isEmpty())
        return fail(QStringLiteral("no session bus for the accessibility bus"));
    QString launcher;
    // Distributions install the launcher in different folders outside PATH; the first one found is
    // taken.
    for (const char *dir : {"/usr/libexec", "/usr/lib/at-spi2-core", "/usr/lib/at-spi2"}) {
        const QString path = QString::fromLatin1(dir) + QStringLiteral("/at-spi-bus-launcher");
        if (QFile::exists(path)) {
            launcher = path;
            break;
        }
    }
    if (launcher.isEmpty()) {
        m_missing = QStringLiteral("at-spi-bus-launcher");
        return fail(QStringLiteral("at-spi-bus-launcher is not installed"));
    }
    m_a11y = spawn({launcher, QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")},
                   -1, QStringLiteral("a11y.log"));
    // A connection of our own: the process's shared session bus connection is left to the test.
    const QString name = QStringLiteral("test-desktop-a11y");
    bool ready = false;
    {
        // The block ends the life of this connection object before disconnectFromBus(), which
        // cannot close the connection while an object still refers to it.
        QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, name);
        QElapsedTimer clock;
        clock.start();
        while (!ready && clock.elapsed() < kStartTimeoutMs) {
            // Nothing is started on demand on this bus, so the call fails until the launcher has
            // taken its name; it is tried again every 50 ms until an address comes back.
            const QDBusMessage reply = bus.call(
                QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                               QStringLiteral("/org/a11y/bus"),
                                               QStringLiteral("org.a11y.Bus"),
                                               QStringLiteral("GetAddress")),
                QDBus::Block, 1000);
            ready = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                && !reply.arguments().constFirst().toString().isEmpty();
            if (!ready)
                QThread::msleep(50);
        }
        if (ready) {
            QDBusMessage set = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
            // Applications look at this property to decide whether to expose their widgets. Set
            // takes a variant, hence the value wrapped in a QDBusVariant.
            set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
                << QVariant::fromValue(QDBusVariant(true));
            bus.call(set, QDBus::Block, 2000);
        }
    }
    QDBusConnection::disconnectFromBus(name);
    if (!ready) {
        QFile log(m_runtime.filePath(QStringLiteral("a11y.log")));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("the accessibility bus did not start: %1")
                        .arg(QString::fromLocal8Bit(log.readAll())));
    }
    return true;
}

void TestDesktop::stop()
{
    // Ended in reverse order, so the programs that use the bus or the display go before the
    // servers they are connected to.
    terminate(m_a11y);
    terminate(m_wm);
    terminate(m_bus);
    terminate(m_xvfb);
    // With these empty, startWindowManager() and startAccessibility() refuse to run until start()
    // has succeeded again.
    m_display.clear();
    m_busAddress.clear();
    if (m_envSaved) {
        restoreEnv("DISPLAY", m_oldDisplay);
        restoreEnv("XDG_RUNTIME_DIR", m_oldRuntime);
        restoreEnv("DBUS_SESSION_BUS_ADDRESS", m_oldBus);
        m_envSaved = false;
    }
}

} // namespace corkle::test
