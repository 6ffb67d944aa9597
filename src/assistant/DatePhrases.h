#pragma once
// Short English and Spanish date phrases of reminders ("friday 17:00", "in 2 hours",
// "mañana a las 5 de la tarde"), read in the local time zone, and the check of a reminder time
// against the day the user's own request names. Pure functions.

#include <QDateTime>
#include <QString>

#include <optional>

namespace corkle::DatePhrases {

// The moment the phrase names, seen from `now`; none when it names no day or the moment lies
// outside the years 1...9999. Wall-clock times skipped by a daylight-saving change move to the
// first moment after the change; a time that occurs twice is the first of the two.
std::optional<QDateTime> when(const QString &phrase, const QDateTime &now);

// The time moved to the day the request names ("friday", "mañana", ...) when the two disagree,
// keeping its clock time; none when no time was given.
std::optional<QDateTime> checkedDay(const std::optional<QDateTime> &date, const QString &request,
                                    const QDateTime &now);

// A whole decimal number made of an optional sign and the digits 0-9 only; none when the text
// is anything else or does not fit 64 bits.
std::optional<qint64> wholeNumber(QStringView text);

} // namespace corkle::DatePhrases
