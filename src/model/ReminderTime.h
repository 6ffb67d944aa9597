#pragma once
// Reminder presets and the short label of a reminder time. All times are in the local time
// zone and keep their wall-clock time across daylight-saving changes.

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

namespace corkle {

enum class ReminderTime { Hour, ThreeHours, Evening, Tomorrow, ThreeDays, Monday };

// Every preset in menu order.
const QList<ReminderTime> &allReminderTimes();

// The preset's menu label, e.g. "In 1 hour".
QString reminderTimeLabel(ReminderTime preset);
// The label seen from `now`: once this evening's 18:00 has passed (or is less than 600 s
// away) the evening preset means tomorrow and says so.
QString reminderTimeLabel(ReminderTime preset, const QDateTime &now);

// The moment the preset stands for, seen from `now`.
QDateTime reminderDate(ReminderTime preset, const QDateTime &now);

// The short text of a reminder time: the time alone today, "Tomorrow " and the time tomorrow,
// else weekday, day, month and time.
QString reminderLabel(const QDateTime &when, const QDateTime &now = QDateTime::currentDateTime(),
                      const QLocale &locale = QLocale());

// The local moment with this wall-clock date and time. A time skipped by a daylight-saving
// change gives the first moment after the skip; a time that occurs twice gives the first one.
QDateTime localMoment(QDate date, QTime time);

} // namespace corkle
