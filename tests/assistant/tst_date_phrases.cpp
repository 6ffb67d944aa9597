/*
 * Runs tables of English and Spanish phrases through DatePhrases and compares the times that come
 * out, then does the same for moving a given date to a named day and for parsing whole numbers.
 * The two date tests run their rows once per zone: TZ is set first, then the fixed "now" is turned
 * into local time and handed in, so the machine's own clock and zone play no part. Expected times
 * carry their offset and are compared as instants.
 */
#include "assistant/DatePhrases.h"

#include <QTest>

#include <ctime>

using namespace corkle;

namespace {

// Changes the zone of the whole process. The C library is sure to take up a new TZ only after
// tzset(), so this must run before a row's first toLocalTime().
void useZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

// Keeps the offset written in the text, so the result is a fixed instant in whatever zone the test
// runs.
QDateTime at(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

// Both zones are at +01:00 in winter and +02:00 in summer and change on the same days, so one
// expected column serves both. A zone with other offsets would need rows of its own.
const QByteArrayList kZones{"Europe/Madrid", "Europe/Berlin"};

} // namespace

class TestDatePhrases : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { qunsetenv("TZ"); }

    void when_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("expected"); // empty: none
        // 4 March 2026 is a Wednesday. A named weekday means today only while its time is still
        // ahead: from 10:30, "wednesday 11:00" is today, but 09:00 and 10:30 itself go to 11
        // March.
        const QString wed = QStringLiteral("2026-03-04T10:30:00+01:00");
        struct Row
        {
            const char *name;
            QString now;
            QString phrase;
            QString expected;
        };
        // Days keep the clock time and hours count real time: over the change of 29 March, 25 days
        // end at 10:30 but 600 hours, just as many days of 24 hours, at 11:30. A time in the
        // skipped hour moves to its end, 03:00, and a doubled one means the first pass, still at
        // +02:00. Too large a clock value is held at 23:59, while a count that leaves the range of
        // dates gives nothing.
        const QList<Row> rows{
            {"in 2 hours", wed, "in 2 hours", "2026-03-04T12:30:00+01:00"},
            {"en 3 dias", wed, "en 3 días", "2026-03-07T10:30:00+01:00"},
            {"in 2 weeks", wed, "in 2 weeks", "2026-03-18T10:30:00+01:00"},
            {"in 0 min", wed, "in 0 min", wed},
            {"unknown unit", wed, "in 3 months", ""},
            {"tomorrow 09:00", wed, "tomorrow 09:00", "2026-03-05T09:00:00+01:00"},
            {"tomorrow alone", wed, "tomorrow", "2026-03-05T09:00:00+01:00"},
            {"manana tarde", wed, "Mañana a las 5 de la tarde", "2026-03-05T17:00:00+01:00"},
            {"friday 17:00", wed, "friday 17:00", "2026-03-06T17:00:00+01:00"},
            {"later today", wed, "wednesday 11:00", "2026-03-04T11:00:00+01:00"},
            {"passed today", wed, "wednesday 09:00", "2026-03-11T09:00:00+01:00"},
            {"now exactly is passed", wed, "Wednesday 10:30", "2026-03-11T10:30:00+01:00"},
            {"impossible time today", wed, "wednesday 25:00", "2026-03-11T23:00:00+01:00"},
            {"viernes 8 pm", wed, "viernes 8 pm", "2026-03-06T20:00:00+01:00"},
            {"12 pm stays", wed, "today 12 pm", "2026-03-04T12:00:00+01:00"},
            {"hoy noche", wed, "hoy por la noche", "2026-03-04T21:00:00+01:00"},
            {"clock alone", wed, "17:00", ""},
            {"limits", wed, "today 25:99", "2026-03-04T23:59:00+01:00"},
            {"first day name", wed, "monday or friday 10:00", "2026-03-09T10:00:00+01:00"},
            {"sabado accents", wed, "SÁBADO 8:15", "2026-03-07T08:15:00+01:00"},
            {"days across the change", wed, "en 25 días", "2026-03-29T10:30:00+02:00"},
            {"hours across the change", wed, "in 600 hours", "2026-03-29T11:30:00+02:00"},
            {"skipped hour", "2026-03-27T10:00:00+01:00", "sunday 02:30", "2026-03-29T03:00:00+02:00"},
            {"doubled hour", "2026-10-22T10:00:00+02:00", "sunday 02:30", "2026-10-25T02:30:00+02:00"},
            {"count past the years", wed, "in 9999999999 weeks", ""},
            {"days past the years", wed, "in 5000000 days", ""},
            {"minutes past the years", wed, "in 9000000000000 min", ""},
            {"count past 64 bits", wed, "in 99999999999999999999 days", ""},
            {"count past 64 bits reads as a clock", wed, "in 99999999999999999999 days today",
             "2026-03-04T09:00:00+01:00"},
            {"hour past 64 bits", wed, "today 99999999999999999999:30", "2026-03-04T09:30:00+01:00"},
            {"empty", wed, "", ""},
        };
        for (const QByteArray &zone : kZones) {
            for (const Row &r : rows)
                QTest::addRow("%s %s", zone.constData(), r.name) << zone << r.now << r.phrase << r.expected;
        }
    }
    void when()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        QFETCH(QString, phrase);
        QFETCH(QString, expected);
        // The zone comes before toLocalTime(), as the phrase is read on the wall clock of the
        // "now" passed in.
        useZone(zone);
        const std::optional<QDateTime> got = DatePhrases::when(phrase, at(now).toLocalTime());
        if (expected.isEmpty()) {
            QVERIFY2(!got, qPrintable(got ? got->toString(Qt::ISODate) : QString()));
            return;
        }
        // A failed check returns from the test, so the line below never reads an empty optional.
        QVERIFY(got);
        QCOMPARE(got->toMSecsSinceEpoch(), at(expected).toMSecsSinceEpoch());
    }

    void checkedDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("expected");
        struct Row
        {
            const char *name;
            QString request;
            QString date;
            QString expected;
        };
        // Only the day may move; the clock time of the given date stays. "mañana" alone is
        // tomorrow, but in "hoy por la mañana" it means the morning and the day stays 4 March.
        // "friday or monday" gives Monday although Friday is written first and comes sooner.
        const QList<Row> rows{
            {"moved to friday", "remind me on friday", "2026-03-05T10:00:00+01:00", "2026-03-06T10:00:00+01:00"},
            {"no day named", "remind me to call", "2026-03-05T10:00:00+01:00", "2026-03-05T10:00:00+01:00"},
            {"already that day", "on Friday please", "2026-03-06T17:00:00+01:00", "2026-03-06T17:00:00+01:00"},
            {"manana", "mañana", "2026-03-04T18:00:00+01:00", "2026-03-05T18:00:00+01:00"},
            {"hoy por la manana", "hoy por la mañana", "2026-03-04T18:00:00+01:00", "2026-03-04T18:00:00+01:00"},
            {"check list order", "friday or monday", "2026-03-04T18:00:00+01:00", "2026-03-09T18:00:00+01:00"},
            {"digits split words", "friday5", "2026-03-04T18:00:00+01:00", "2026-03-06T18:00:00+01:00"},
            {"none stays none", "friday", "", ""},
        };
        for (const QByteArray &zone : kZones) {
            for (const Row &r : rows)
                QTest::addRow("%s %s", zone.constData(), r.name) << zone << r.request << r.date << r.expected;
        }
    }
    void checkedDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, request);
        QFETCH(QString, date);
        QFETCH(QString, expected);
        useZone(zone);
        const QDateTime now = at(QStringLiteral("2026-03-04T10:30:00+01:00")).toLocalTime();
        // An empty date column stands for a request without a date; a day named in the text must
        // not create one.
        const std::optional<QDateTime> given = date.isEmpty() ? std::nullopt
                                                              : std::optional(at(date).toLocalTime());
        const std::optional<QDateTime> got = DatePhrases::checkedDay(given, request, now);
        if (expected.isEmpty()) {
            QVERIFY(!got);
            return;
        }
        QVERIFY(got);
        QCOMPARE(got->toMSecsSinceEpoch(), at(expected).toMSecsSinceEpoch());
    }

    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << QStringLiteral("42") << true << qint64(42);
        QTest::newRow("signs") << QStringLiteral("-7") << true << qint64(-7);
        QTest::newRow("plus") << QStringLiteral("+7") << true << qint64(7);
        QTest::newRow("largest") << QStringLiteral("9223372036854775807") << true
                                 << std::numeric_limits<qint64>::max();
        // One more than the largest qint64: it must be refused, not wrapped or held at the limit.
        QTest::newRow("too long") << QStringLiteral("9223372036854775808") << false << qint64(0);
        QTest::newRow("space") << QStringLiteral(" 4") << false << qint64(0);
        QTest::newRow("trailing space") << QStringLiteral("4 ") << false << qint64(0);
        QTest::newRow("sign alone") << QStringLiteral("-") << false << qint64(0);
        QTest::newRow("fraction") << QStringLiteral("2.5") << false << qint64(0);
        QTest::newRow("arabic digits") << QStringLiteral("٤٢") << false << qint64(0);
        QTest::newRow("empty") << QString() << false << qint64(0);
    }
    void wholeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        const std::optional<qint64> got = DatePhrases::wholeNumber(text);
        // The value is compared for valid rows alone; the zeros in the others are filler.
        QCOMPARE(bool(got), valid);
        if (valid)
            QCOMPARE(*got, value);
    }
};

QTEST_APPLESS_MAIN(TestDatePhrases)
#include "tst_date_phrases.moc"
