/*
 * Builds the usage report's JSON from plain values handed in; it reads no clock, file or setting
 * itself.
 */
#include "update/UsagePing.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cmath>

namespace corkle {

using namespace Qt::StringLiterals;

qint64 usageDays(double nowSeconds, double firstOpenSeconds)
{
    const double days = (nowSeconds - firstOpenSeconds) / 86400.0;
    constexpr double limit = 9007199254740992.0; // 2^53
    // NaN fails both comparisons, so the finite test is needed; 90000 seconds apart gives 1.04
    // days, reported as 1.
    if (!std::isfinite(days) || days < 1 || days > limit)
        return 0;
    return qint64(std::trunc(days));
}

QByteArray usageBody(const QString &installID, qint64 build, qint64 days)
{
    const QJsonObject body{{u"i"_s, installID},
                           {u"v"_s, build},
                           {u"os"_s, u"linux"_s},
                           {u"d"_s, days}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString newInstallID()
{
    // Dashes go before the cut, leaving 16 digits.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(u'-').toLower().left(16);
}

} // namespace corkle
