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
    // Dates come from files and the clipboard: range-check before converting
    // (about ±100 million years; NaN reads as the reference date).
    constexpr double kLimitMSecs = 3.2e18;
    double ms = d * 1000.0;
    if (!(ms >= -kLimitMSecs && ms <= kLimitMSecs))
        ms = ms > 0 ? kLimitMSecs : (ms < 0 ? -kLimitMSecs : 0.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms) + kReferenceEpochMSecs, Qt::UTC);
}

inline Date nowDate()
{
    return dateFromDateTime(QDateTime::currentDateTimeUtc());
}

} // namespace corkle
