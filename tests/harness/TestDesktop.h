#pragma once
// A private desktop for tests that need X11 or D-Bus: its own Xvfb display, its own
// XDG_RUNTIME_DIR and its own session bus (a dbus-daemon with no service activation), optionally
// a window manager. While it runs, DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS of
// this process point at it; everything is stopped and the variables restored when it goes.
// Each test process gets its own, so tests run in parallel.
//
// Start it before anything connects to the display or the session bus (QDBusConnection caches
// the session bus on first use), typically in initTestCase:
//
//     TestDesktop desktop;                    // member of the test class
//     void initTestCase() { CORKLE_START_DESKTOP(desktop, TestDesktop::All); }

#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/types.h>

namespace corkle::test {

class TestDesktop
{
public:
    enum Part { Display = 1, Bus = 2, All = Display | Bus };

    // `screen`: the display's size.
    explicit TestDesktop(QSize screen = QSize(1280, 800));
    ~TestDesktop();
    TestDesktop(const TestDesktop &) = delete;
    TestDesktop &operator=(const TestDesktop &) = delete;

    // Starts the requested parts. False on failure; see missingProgram() and errorString().
    bool start(int parts = All);
    // Starts openbox on the display and waits until it manages the screen.
    bool startWindowManager();
    // Starts the desktop's accessibility bus (at-spi-bus-launcher, which brings the AT-SPI
    // registry) on the session bus with accessibility switched on, and waits until it answers.
    // Start it before the applications that should expose themselves. Needs the Bus part.
    bool startAccessibility();
    void stop();

    // The program that could not be found when start() failed for that reason, else empty.
    QString missingProgram() const { return m_missing; }
    QString errorString() const { return m_error; }

    QString display() const { return m_display; }      // ":N"
    QString busAddress() const { return m_busAddress; }
    QString runtimeDir() const { return m_runtime.path(); }

private:
    bool startDisplay();
    bool startBus();
    pid_t spawn(const QStringList &args, int keepFd, const QString &logName);
    bool fail(const QString &message);

    QTemporaryDir m_runtime;
    QSize m_screen;
    QString m_display, m_busAddress, m_missing, m_error;
    pid_t m_xvfb = 0, m_bus = 0, m_wm = 0, m_a11y = 0;
    QByteArray m_oldDisplay, m_oldRuntime, m_oldBus;
    bool m_envSaved = false;
};

} // namespace corkle::test

// Starts the desktop or ends the test function: skipped when Xvfb is not installed, failed
// on any other error.
#define CORKLE_START_DESKTOP(desktop, parts)                                                       \
    do {                                                                                           \
        if (!(desktop).start(parts)) {                                                             \
            if ((desktop).missingProgram() == QLatin1String("Xvfb"))                               \
                QSKIP("Xvfb is not installed");                                                    \
            QFAIL(qPrintable((desktop).errorString()));                                            \
        }                                                                                          \
    } while (false)
