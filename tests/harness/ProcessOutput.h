#pragma once
// Waiting for a child program: for a line on its standard error, or for its end; and the CPU
// time its main thread has used.

#include <QByteArray>
#include <QProcess>

#include <functional>
#include <optional>

namespace corkle::test {

// Reads the process's standard error into `seen` until it holds `line`; false when the process
// ends first or `ms` milliseconds pass.
bool waitForLine(QProcess &process, const QByteArray &line, QByteArray &seen, int ms = 15000);

// Waits up to `ms` milliseconds for the process to end and gives its exit code (-1 when it
// crashed), or nothing while it still runs. A process that has already ended counts as ended:
// QProcess::waitForFinished() alone says false when the event loop saw the end first.
std::optional<int> waitForExit(QProcess &process, int ms = 10000);

// Whether this is the sanitizer build (gcc says so with a macro, clang through __has_feature).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

// What the sanitizer build adds to a program's end once the program's own ending is done: the
// leak check at exit scans the whole heap: with a large picture in memory, 1.3 s measured on a
// machine at twice its cores' load, 2.1 s at three times. Nothing in the normal build. A bound on
// an end timed to the process's exit is the program's promise plus this.
constexpr qint64 kLeakCheckAtExitMs = kSanitizedBuild ? 2000 : 0;

// Sends SIGTERM and waits up to `ms` milliseconds for the end, as waitForExit() does; `endMs`
// gets how long the end took from the signal, `log` what the program wrote meanwhile.
std::optional<int> endBySignal(QProcess &process, QByteArray &log, qint64 &endMs, int ms = 10000);

// The CPU time (user and system) the process's main thread has used so far, in milliseconds
// (counted in the kernel's ticks of 10 ms); nothing when the process is gone.
std::optional<qint64> mainThreadCpuMs(const QProcess &process);

// How long the calling thread has stood ready to run while other work had every processor, in
// milliseconds, from the kernel's scheduler statistics (0 where it keeps none). A gap in a
// thread's timer ticks less this time is the thread's own: work or waiting.
qint64 runQueueWaitMs();

// Quits the program with its quit keys (`press` presses them) and waits for its end, as
// waitForExit() does; what it wrote meanwhile is added to `log`. A key can go astray on a busy
// machine: when the program has not said "quitting" (its launch log) within a few seconds, the
// keys are pressed once more.
std::optional<int> quitByKeys(QProcess &process, const std::function<void()> &press, QByteArray &log);

// Kills the process if it still runs and waits for its end: a test that failed half-way leaves
// no program running.
void endAfterFailure(QProcess &process);

// Starts `program` on the test display (xcb) with its launch and context logs on standard error,
// and the logs that `moreRules` switches on ("corkle.tour.debug=true").
void startWithLaunchLogs(QProcess &process, const QString &program, const QString &moreRules = {});

// Starts Corkle as startWithLaunchLogs() does and waits until its face is shown ("icon shown")
// and, when `context` is given, it has the window in front under that context ("app:Editor").
// False when one of them did not come (`log` tells how far it got).
bool startUntilFront(QProcess &process, const QString &program, QByteArray &log, const QByteArray &context = {},
                     const QString &moreRules = {});

} // namespace corkle::test
