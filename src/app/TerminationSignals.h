#pragma once
// Turns SIGTERM (the session ends, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal or session went away) into a Qt signal on the main thread, so that the open board
// is saved before the process ends. The signal handler itself only writes one byte into a pipe.

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace corkle {

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers before the application exists (they only note the signal); the
    // object made later tells it. Main thread.
    static void installEarly();
    // Installs the handlers unless installEarly() did; only one object may exist at a time.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Whether a signal came since the handlers were installed, also one not delivered yet (the
    // main thread waited meanwhile).
    static bool anyReceived();

signals:
    // Delivered on the main thread, once per signal received.
    void received(int signalNumber);

private:
    void drain();

    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace corkle
