#pragma once
// Waiting for a child program to say something on its standard error.

#include <QByteArray>
#include <QProcess>

namespace corkle::test {

// Reads the process's standard error into `seen` until it holds `line`; false when the process
// ends first or `ms` milliseconds pass.
bool waitForLine(QProcess &process, const QByteArray &line, QByteArray &seen, int ms = 15000);

// Starts `program` on the test display (xcb) with its launch and context logs on standard error,
// and the logs that `moreRules` switches on ("corkle.tour.debug=true").
void startWithLaunchLogs(QProcess &process, const QString &program, const QString &moreRules = {});

} // namespace corkle::test
