#pragma once
// Stored dates are seconds (with fraction) since 1 January 2001 00:00:00 UTC.

#include <QDateTime>

namespace corkle {

using Date = double;

inline constexpr qint64 kReferenceEpochMSecs = 978307200000LL; // 2001-01-01T00:00:00Z in Unix ms

inline Date dateFromDateTime(const QDateTime &dt)
{
    return double(dt.toMSecsSinceEpoch() - kReferenceEpochMSecs) / 1000.0;
}

inline QDateTime dateTimeFromDate(Date d)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(d * 1000.0) + kReferenceEpochMSecs, Qt::UTC);
}

inline Date nowDate()
{
    return dateFromDateTime(QDateTime::currentDateTimeUtc());
}

} // namespace corkle
