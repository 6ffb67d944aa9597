#include "harness/ProcessOutput.h"

#include <QElapsedTimer>

namespace corkle::test {

bool waitForLine(QProcess &process, const QByteArray &line, QByteArray &seen, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        seen += process.readAllStandardError();
        if (seen.contains(line))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(50);
    }
    return false;
}

} // namespace corkle::test
