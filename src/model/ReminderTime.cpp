/*
 * Turns a reminder preset and a given current moment into a local date and time, and words presets
 * and finished times for display. Presets tied to a calendar day go through localMoment(), which
 * settles times that a daylight-saving change skips or doubles; the hour presets add elapsed
 * seconds instead. The label that depends on the current moment asks reminderDate() for its
 * answer, so the menu text and the resulting moment follow one rule.
 */
#include "model/ReminderTime.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace corkle {

namespace {

// Wall-clock seconds since the epoch of a date and time, as if the zone were UTC.
qint64 wallSeconds(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

} // namespace

QDateTime localMoment(QDate date, QTime time)
{
    // Look for a daylight-saving change near that day whose skipped or doubled wall-clock span
    // holds the time.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (zone.isValid()) {
        // Counting the wall clock as if it were UTC lets it be compared directly with a change's
        // UTC second plus an offset. The days around the date leave room for the zone's distance
        // from UTC.
        const qint64 wall = wallSeconds(date, time);
        const QDateTime from = QDateTime(date.addDays(-2), QTime(0, 0), Qt::UTC);
        const QDateTime to = QDateTime(date.addDays(3), QTime(0, 0), Qt::UTC);
        for (const QTimeZone::OffsetData &change : zone.transitions(from, to)) {
            const qint64 at = change.atUtc.toSecsSinceEpoch();
            const int after = change.offsetFromUtc;
            // One second before the change the old offset still holds; at the change itself the
            // new one does.
            const int before = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(at - 1, Qt::UTC));
            // Going from +1 h to +2 h at 01:00 UTC skips 02:00 to 03:00, so 02:30 gives the change
            // itself, 03:00 local.
            if (after > before && wall >= at + before && wall < at + after) // skipped
                return QDateTime::fromSecsSinceEpoch(at, Qt::UTC).toLocalTime();
            // Going from +2 h to +1 h at 01:00 UTC doubles 02:00 to 03:00; 02:30 less the old
            // offset is 00:30 UTC, its first occurrence.
            if (after < before && wall >= at + after && wall < at + before) // doubled
                return QDateTime::fromSecsSinceEpoch(wall - before, Qt::UTC).toLocalTime();
        }
    }
    return QDateTime(date, time, Qt::LocalTime);
}

const QList<ReminderTime> &allReminderTimes()
{
    static const QList<ReminderTime> all{ReminderTime::Hour,     ReminderTime::ThreeHours,
                                         ReminderTime::Evening,  ReminderTime::Tomorrow,
                                         ReminderTime::ThreeDays, ReminderTime::Monday};
    return all;
}

QString reminderTimeLabel(ReminderTime preset)
{
    switch (preset) {
    case ReminderTime::Hour:
        return QStringLiteral("In 1 hour");
    case ReminderTime::ThreeHours:
        return QStringLiteral("In 3 hours");
    case ReminderTime::Evening:
        return QStringLiteral("This evening (6 PM)");
    case ReminderTime::Tomorrow:
        return QStringLiteral("Tomorrow morning");
    case ReminderTime::ThreeDays:
        return QStringLiteral("In 3 days");
    case ReminderTime::Monday:
        return QStringLiteral("Next week (Monday)");
    }
    return QString();
}

QString reminderTimeLabel(ReminderTime preset, const QDateTime &now)
{
    if (preset == ReminderTime::Evening
        && reminderDate(preset, now).toLocalTime().date() != now.toLocalTime().date())
        return QStringLiteral("Tomorrow evening (6 PM)");
    return reminderTimeLabel(preset);
}

QDateTime reminderDate(ReminderTime preset, const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    switch (preset) {
    case ReminderTime::Hour:
        return local.addSecs(3600);
    case ReminderTime::ThreeHours:
        return local.addSecs(10800);
    case ReminderTime::Evening: {
        const QDateTime evening = localMoment(today, QTime(18, 0));
        // At 17:49 today's 18:00 is still taken; at exactly 17:50 the strict comparison fails and
        // tomorrow's is used.
        if (evening > local.addSecs(600))
            return evening;
        return localMoment(today.addDays(1), QTime(18, 0));
    }
    case ReminderTime::Tomorrow:
        return localMoment(today.addDays(1), QTime(9, 0));
    case ReminderTime::ThreeDays:
        return localMoment(today.addDays(3), QTime(9, 0));
    case ReminderTime::Monday:
        // Day 7 matters when today is Monday: at 08:00 the loop gives today's 09:00, but from
        // 09:00 on it needs the Monday a week later.
        for (int days = 0; days <= 7; ++days) {
            const QDate day = today.addDays(days);
            if (day.dayOfWeek() != Qt::Monday)
                continue;
            const QDateTime candidate = localMoment(day, QTime(9, 0));
            if (candidate > local)
                return candidate;
        }
        return local.addSecs(604800);
    }
    return local;
}

QString reminderLabel(const QDateTime &when, const QDateTime &now, const QLocale &locale)
{
    const QDateTime local = when.toLocalTime();
    const QDate today = now.toLocalTime().date();
    // Hours and minutes: some locales' short form (the C locale's) also has seconds.
    static const QRegularExpression seconds(QStringLiteral("[:.]?s+(?:[.,]z+)?"));
    // For example, "HH:mm:ss" becomes "HH:mm", and an AM/PM marker after the seconds stays.
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat).remove(seconds);
    if (local.date() == today)
        return locale.toString(local.time(), shortTime);
    if (local.date() == today.addDays(1))
        return QStringLiteral("Tomorrow ") + locale.toString(local.time(), shortTime);

    // Weekday, day, month, then hours and minutes in the locale's 12- or 24-hour form.
    const bool twelveHour = shortTime.contains(QLatin1String("AP"), Qt::CaseInsensitive);
    const bool padHour = shortTime.contains(QLatin1String("HH")) || shortTime.contains(QLatin1String("hh"));
    QString time = twelveHour ? QStringLiteral("h:mm AP") : QStringLiteral("H:mm");
    // Doubles the leading hour letter: "H:mm" becomes "HH:mm", "h:mm AP" becomes "hh:mm AP".
    if (padHour)
        time.insert(0, time.at(0));
    const QString dateOrder = locale.dateFormat(QLocale::ShortFormat);
    // "M/d/yy" puts the month first, "dd.MM.yy" the day; a year-first "yyyy-MM-dd" counts as month
    // first.
    const bool monthFirst = dateOrder.indexOf(QLatin1Char('M')) < dateOrder.indexOf(QLatin1Char('d'));
    const QString format = monthFirst ? QStringLiteral("ddd, MMM d, ") + time
                                      : QStringLiteral("ddd d MMM ") + time;
    return locale.toString(local, format);
}

} // namespace corkle
