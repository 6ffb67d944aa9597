#pragma once
// The self-updater's one instance. For now it only keeps the schedule on which the shell asks
// it to check: the version feed, the download and the installation come with the updater itself.

#include <QObject>
#include <QTimer>

namespace corkle {

class Updater : public QObject
{
    Q_OBJECT
public:
    // Made on first use, on the main thread; lives until the process ends.
    static Updater &shared();

    static constexpr int kFirstCheckMs = 8000;
    static constexpr int kCheckIntervalMs = 6 * 60 * 60 * 1000;

    // First check 8 s later, then every 6 hours. Called once at launch.
    void start();
    // Looks for a newer version; `userAsked` is true when the user chose the menu command.
    void check(bool userAsked);
    // Installs the offered update; nothing happens while none is offered.
    void install();

    const QTimer &repeatTimer() const { return m_repeat; }

signals:
    // A check began (for the user or on the schedule).
    void checkStarted(bool userAsked);
    // install() was called (by the update notification, its banner or the menu).
    void installRequested();

private:
    Updater();
    QTimer m_repeat;
};

} // namespace corkle
