/*
 * Checks the moments that reminder presets stand for, the texts shown for presets and reminders,
 * and the web or file address behind a board key. Test rows give times as local wall-clock text,
 * which local() parses; computed moments are compared as UTC text from utc(), so an error of one
 * hour around a clock change shows up. All of this depends on main() fixing the time zone before
 * the first conversion.
 */
#include "model/BoardAddress.h"
#include "model/ReminderTime.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <time.h>

using namespace corkle;

namespace {

// A local wall-clock time in the test's fixed zone (Europe/Berlin).
QDateTime local(const char *iso)
{
    // Rows write the date and time with either a T or a space between them; both parse as ISO
    // dates.
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeSpec(Qt::LocalTime);
    return t;
}

// UTC text ends in Z and has whole seconds, so equal strings mean the same moment to the second.
QString utc(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODate);
}

} // namespace

class TestReminderTime : public QObject
{
    Q_OBJECT
private slots:
    void presets_data()
    {
        QTest::addColumn<ReminderTime>("preset");
        QTest::addColumn<QString>("now");      // local wall-clock time
        QTest::addColumn<QString>("expected"); // UTC
        using R = ReminderTime;
        // Winter: Berlin is UTC+1.
        QTest::newRow("evening, 10 min 1 s before") << R::Evening << "2026-12-16T17:49:59" << "2026-12-16T17:00:00Z";
        // At 600 s or less before 18:00 the preset moves on a day: 17:50:00 gives the 17th, while
        // 17:49:59, 601 s before, still gives the 16th.
        QTest::newRow("evening, exactly 600 s before") << R::Evening << "2026-12-16T17:50:00" << "2026-12-17T17:00:00Z";
        QTest::newRow("evening, after 18:00") << R::Evening << "2026-12-16T19:00:00" << "2026-12-17T17:00:00Z";
        // Counted in calendar days, not 24-hour steps: 09:00 the next morning is only 9 h 1 min
        // away.
        QTest::newRow("tomorrow at 23:59") << R::Tomorrow << "2026-12-16T23:59:00" << "2026-12-17T08:00:00Z";
        QTest::newRow("three days at 23:59") << R::ThreeDays << "2026-12-16T23:59:00" << "2026-12-19T08:00:00Z";
        // 10:15:30 in Berlin is 09:15:30 UTC; one hour is added and the seconds stay.
        QTest::newRow("hour") << R::Hour << "2026-12-16T10:15:30" << "2026-12-16T10:15:30Z";
        QTest::newRow("three hours") << R::ThreeHours << "2026-12-16T22:00:00" << "2026-12-17T00:00:00Z";
        // 2026-12-14 is a Monday.
        QTest::newRow("Monday 08:00") << R::Monday << "2026-12-14T08:00:00" << "2026-12-14T08:00:00Z";
        // At 09:00 itself this Monday is used up, so the preset moves on a full week.
        QTest::newRow("Monday 09:00") << R::Monday << "2026-12-14T09:00:00" << "2026-12-21T08:00:00Z";
        QTest::newRow("Sunday night") << R::Monday << "2026-12-20T23:30:00" << "2026-12-21T08:00:00Z";
        // Clocks go forward on Sunday 2026-03-29 at 02:00 (UTC+1 -> UTC+2).
        QTest::newRow("tomorrow over spring change") << R::Tomorrow << "2026-03-28T23:59:00" << "2026-03-29T07:00:00Z";
        // This evening is past, so it is 18:00 the next day, which is already summer time: 16:00
        // UTC, not 17:00.
        QTest::newRow("evening of spring change day") << R::Evening << "2026-03-28T19:00:00" << "2026-03-29T16:00:00Z";
        QTest::newRow("evening on spring change day") << R::Evening << "2026-03-29T17:49:59" << "2026-03-29T16:00:00Z";
        QTest::newRow("three days over spring change") << R::ThreeDays << "2026-03-28T08:00:00" << "2026-03-31T07:00:00Z";
        // The hour presets add elapsed time: 01:30 is 00:30 UTC, and an hour later it is 01:30
        // UTC, which local clocks show as 03:30.
        QTest::newRow("hour across the skip") << R::Hour << "2026-03-29T01:30:00" << "2026-03-29T01:30:00Z";
        // Clocks go back on Sunday 2026-10-25 at 03:00 (UTC+2 -> UTC+1).
        QTest::newRow("Monday over autumn change") << R::Monday << "2026-10-24T12:00:00" << "2026-10-26T08:00:00Z";
        // 09:00 on the 25th is winter time again, so 08:00 UTC: 13 hours later on the clock but 14
        // in elapsed time.
        QTest::newRow("tomorrow on autumn change eve") << R::Tomorrow << "2026-10-24T20:00:00" << "2026-10-25T08:00:00Z";
    }
    void presets()
    {
        QFETCH(ReminderTime, preset);
        QFETCH(QString, now);
        QFETCH(QString, expected);
        QCOMPARE(utc(reminderDate(preset, local(now.toLatin1().constData()))), expected);
    }

    // The labels are asked for without a moment, so the evening one must read the same at whatever
    // hour the test runs. The list also fixes the order of the menu.
    void menuOrderAndLabels()
    {
        QStringList labels;
        for (ReminderTime preset : allReminderTimes())
            labels << reminderTimeLabel(preset);
        QCOMPARE(labels, QStringList({"In 1 hour", "In 3 hours", "This evening (6 PM)", "Tomorrow morning",
                                      "In 3 days", "Next week (Monday)"}));
    }

    // Seen from the moment the menu shows: once this evening's 18:00 is less than 600 s away
    // the preset means tomorrow, and its label says so; the others keep theirs.
    void eveningLabelSaysTomorrowAfterSix_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("label");
        QTest::newRow("afternoon") << "2024-03-04 14:00:00" << "This evening (6 PM)";
        QTest::newRow("17:49:59") << "2024-03-04 17:49:59" << "This evening (6 PM)";
        QTest::newRow("17:50") << "2024-03-04 17:50:00" << "Tomorrow evening (6 PM)";
        QTest::newRow("19:24") << "2024-03-04 19:24:00" << "Tomorrow evening (6 PM)";
        // Past midnight, 18:00 of the new day is ahead again, so the label goes back to this
        // evening.
        QTest::newRow("just after midnight") << "2024-03-05 00:10:00" << "This evening (6 PM)";
    }
    void eveningLabelSaysTomorrowAfterSix()
    {
        QFETCH(QString, now);
        QFETCH(QString, label);
        const QDateTime at = local(now.toLatin1().constData());
        QCOMPARE(reminderTimeLabel(ReminderTime::Evening, at), label);
        QCOMPARE(reminderTimeLabel(ReminderTime::Tomorrow, at), QStringLiteral("Tomorrow morning"));
    }

    void skippedAndDoubledTimes()
    {
        // 02:30 does not exist on the spring change day: the first moment after the skip.
        QCOMPARE(utc(localMoment(QDate(2026, 3, 29), QTime(2, 30))), QStringLiteral("2026-03-29T01:00:00Z"));
        // 02:30 happens twice on the autumn change day: the first one, still in summer time.
        QCOMPARE(utc(localMoment(QDate(2026, 10, 25), QTime(2, 30))), QStringLiteral("2026-10-25T00:30:00Z"));
        // Well after the change the offset is winter's UTC+1, so 09:00 is 08:00 UTC.
        QCOMPARE(utc(localMoment(QDate(2026, 10, 25), QTime(9, 0))), QStringLiteral("2026-10-25T08:00:00Z"));
    }

    // The day part depends on the calendar day as seen from now: none for today, a word for
    // tomorrow, weekday and date for other days. The locale decides the clock format and the day
    // and month names.
    void labels_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QLocale de(QLocale::German, QLocale::Germany);
        QTest::newRow("later today") << "2026-12-16T10:00:00" << "2026-12-16T15:30:00" << us << "3:30 PM";
        QTest::newRow("earlier today") << "2026-12-16T10:00:00" << "2026-12-16T00:05:00" << us << "12:05 AM";
        // Midnight belongs to the day it begins, so 14 hours ahead is already tomorrow; the next
        // row is still tomorrow at almost 38 hours.
        QTest::newRow("tomorrow midnight") << "2026-12-16T10:00:00" << "2026-12-17T00:00:00" << us << "Tomorrow 12:00 AM";
        QTest::newRow("tomorrow late") << "2026-12-16T10:00:00" << "2026-12-17T23:59:00" << us << "Tomorrow 11:59 PM";
        // There is no word for yesterday; a past day gets its date like a later one.
        QTest::newRow("yesterday") << "2026-12-16T10:00:00" << "2026-12-15T09:05:00" << us << "Tue, Dec 15, 9:05 AM";
        QTest::newRow("next week") << "2026-12-16T10:00:00" << "2026-12-21T18:00:00" << us << "Mon, Dec 21, 6:00 PM";
        QTest::newRow("24-hour locale") << "2026-12-16T10:00:00" << "2026-12-21T18:00:00" << de << "Mo. 21 Dez. 18:00";
        // The word for tomorrow does not follow the locale passed in, only the time does.
        QTest::newRow("tomorrow, 24-hour") << "2026-12-16T10:00:00" << "2026-12-17T09:00:00" << de << "Tomorrow 09:00";
        // The C locale's short time carries seconds; a reminder's label never does.
        QTest::newRow("today, C locale") << "2026-12-16T10:00:00" << "2026-12-16T19:26:44" << QLocale::c() << "19:26";
        QTest::newRow("tomorrow, C locale") << "2026-12-16T10:00:00" << "2026-12-17T09:00:30" << QLocale::c() << "Tomorrow 09:00";
        // Only 10 hours pass between these two times because of the skipped hour, yet the day is
        // still tomorrow.
        QTest::newRow("tomorrow is the spring change") << "2026-03-28T22:00:00" << "2026-03-29T09:00:00" << us << "Tomorrow 9:00 AM";
    }
    void labels()
    {
        QFETCH(QString, now);
        QFETCH(QString, when);
        QFETCH(QLocale, locale);
        QFETCH(QString, expected);
        QCOMPARE(reminderLabel(local(when.toLatin1().constData()), local(now.toLatin1().constData()), locale),
                 expected);
    }

    // An empty expected text means the key has no address to open: urlForBoardKey() then returns
    // an empty URL, whose text is empty.
    void boardAddresses_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("page") << "web:example.com/a?b=1" << "https://example.com/a?b=1";
        // A number after the last # marks a further tab of the same page and is dropped; other
        // text after # stays as the page's fragment.
        QTest::newRow("page, second tab") << "web:example.com/a#2" << "https://example.com/a";
        QTest::newRow("page, fragment is no tab") << "web:example.com/a#top" << "https://example.com/a#top";
        QTest::newRow("page, only the last # is a tab") << "web:example.com/a#x#3" << "https://example.com/a#x";
        QTest::newRow("page with port") << "web:example.com:8080/x" << "https://example.com:8080/x";
        QTest::newRow("site") << "site:example.com" << "https://example.com";
        QTest::newRow("site, third tab") << "site:example.com#3" << "https://example.com";
        QTest::newRow("web without host") << "web:" << "";
        QTest::newRow("web with a space in the host") << "web:exa mple.com/" << "";
        // A file key gives an address only while the file exists, and only for an absolute path.
        QTest::newRow("deleted file") << "file:/nonexistent/corkle/x.txt" << "";
        QTest::newRow("relative file") << "file:x.txt" << "";
        QTest::newRow("window") << "win:Editor/notes.txt" << "";
        QTest::newRow("application") << "app:Editor" << "";
        QTest::newRow("today") << "today:2026-12-16" << "";
        QTest::newRow("desktop") << "desktop" << "";
        QTest::newRow("desktop, tab") << "desktop#2" << "";
        QTest::newRow("empty") << "" << "";
    }
    void boardAddresses()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(urlForBoardKey(key).toString(), expected);
    }

    void fileAddresses()
    {
        QTemporaryDir dir;
        // The # in the name is followed by more than a number, so it must not be taken for a tab
        // mark and cut the path.
        const QString path = dir.filePath(QStringLiteral("plan #1.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(urlForBoardKey(QStringLiteral("file:") + path), QUrl::fromLocalFile(path));
        // Only the final #2 goes; the # within the file name stays.
        QCOMPARE(urlForBoardKey(QStringLiteral("file:") + path + QStringLiteral("#2")), QUrl::fromLocalFile(path));
        // A folder is as good as a file here.
        QCOMPARE(urlForBoardKey(QStringLiteral("file:") + dir.path()), QUrl::fromLocalFile(dir.path()));
        QVERIFY(QFile::remove(path));
        // The same key gave an address a moment ago, so existence has to be looked up on each
        // call, not remembered.
        QVERIFY(urlForBoardKey(QStringLiteral("file:") + path).isEmpty());
    }
};

// Written out instead of using a QTest main macro, so that the zone is set before the test object
// exists.
int main(int argc, char **argv)
{
    // A fixed zone with daylight-saving changes, set before anything reads the local time.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take up the new TZ value.
    tzset();
    TestReminderTime test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reminder_time.moc"
