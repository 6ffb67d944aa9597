#pragma once
// The daily anonymous usage report: what it carries and how its day count is made. Pure.

#include <QByteArray>
#include <QString>

namespace corkle {

// Whole days between first use and now (seconds since 1970); 0 below one day, for a first
// use in the future, and for anything outside 0…2^53.
qint64 usageDays(double nowSeconds, double firstOpenSeconds);

// The report's JSON body: {"i": installID, "v": build, "os": "linux", "d": days}.
QByteArray usageBody(const QString &installID, qint64 build, qint64 days);

// A fresh anonymous installation code: 16 lower-case hexadecimal digits.
QString newInstallID();

} // namespace corkle
