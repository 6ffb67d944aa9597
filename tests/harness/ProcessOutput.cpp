/*
 * Helpers that start a child process, wait for its log lines or its exit, and read scheduler
 * figures from /proc. The waits block the caller for a limited time and work by polling the
 * QProcess, without needing a running event loop. Stderr is gathered into byte arrays owned by the
 * caller, so successive waits can search the same log.
 */
#include "harness/ProcessOutput.h"

#include <QElapsedTimer>
#include <QFile>

#include <csignal>

#include <unistd.h>

namespace corkle::test {

// Matches anywhere in the gathered text, including what `seen` held before the call.
bool waitForLine(QProcess &process, const QByteArray &line, QByteArray &seen, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        seen += process.readAllStandardError();
        if (seen.contains(line))
            return true;
        // Checked after reading, so the last output of a process that has ended still counts.
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(50);
    }
    return false;
}

// Empty means still running after the wait; -1 stands for a crash or a failed start.
std::optional<int> waitForExit(QProcess &process, int ms)
{
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(ms);
    if (process.state() != QProcess::NotRunning)
        return std::nullopt;
    // A process that never started is also NotRunning, so it has to be told apart from a normal
    // exit.
    if (process.error() == QProcess::FailedToStart)
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::optional<int> endBySignal(QProcess &process, QByteArray &log, qint64 &endMs, int ms)
{
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    // A process that SIGTERM kills outright gives -1; one that handles it and exits gives its exit
    // code.
    const std::optional<int> code = waitForExit(process, ms);
    endMs = clock.elapsed();
    log += process.readAllStandardError();
    return code;
}

std::optional<qint64> mainThreadCpuMs(const QProcess &process)
{
    const qint64 pid = process.processId();
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The name in parentheses may hold spaces; utime and stime are the 12th and 13th fields
    // after it.
    const QByteArray line = stat.readAll();
    // The last parenthesis is used because the name may contain one too. Skipping two characters
    // makes the state field number 0.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    // At 100 ticks a second, 250 ticks give 2500 ms.
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

qint64 runQueueWaitMs()
{
    // Time on a processor, time waiting for one (both in nanoseconds), time slices.
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    // Covers the calling thread only; 0 also stands for figures that cannot be read.
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields.at(1).toLongLong() / 1000000 : 0;
}

std::optional<int> quitByKeys(QProcess &process, const std::function<void()> &press, QByteArray &log)
{
    press();
    // Starts empty so that an older "quitting" in the log is not taken for the answer to these
    // keys.
    QByteArray since;
    if (!waitForLine(process, "quitting", since, 5000) && process.state() != QProcess::NotRunning) {
        qWarning("the quit keys went astray; pressing them once more");
        press();
    }
    const std::optional<int> code = waitForExit(process);
    since += process.readAllStandardError();
    log += since;
    return code;
}

void endAfterFailure(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        waitForExit(process);
    }
}

void startWithLaunchLogs(QProcess &process, const QString &program, const QString &moreRules)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QString rules = QStringLiteral("corkle.launch.debug=true\ncorkle.context.debug=true");
    if (!moreRules.isEmpty())
        rules += QLatin1Char('\n') + moreRules;
    env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    process.setProcessEnvironment(env);
    process.start(program, {});
}

bool startUntilFront(QProcess &process, const QString &program, QByteArray &log, const QByteArray &context,
                     const QString &moreRules)
{
    startWithLaunchLogs(process, program, moreRules);
    if (!waitForLine(process, "icon shown", log))
        return false;
    // Searches the same log, so a context reported before the icon line is found too.
    return context.isEmpty() || waitForLine(process, "front context \"" + context + '"', log);
}

} // namespace corkle::test
