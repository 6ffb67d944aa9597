/*
 * Turns short English or Spanish phrases into local date-times and checks a reminder time against
 * the day named in a request. when() folds the phrase, splits it into words and tries a count such
 * as "in 3 days" first; otherwise it combines a clock time with a day word. checkedDay() joins one
 * day word of the request to the clock time it was given and sends that back through when(), so
 * both follow the same day rules. If when() can't read a phrase it returns none, and checkedDay()
 * then keeps the time it had.
 */
#include "assistant/DatePhrases.h"

#include "assistant/TextFold.h"
#include "model/ReminderTime.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>

namespace corkle::DatePhrases {

namespace {

struct DayName
{
    QLatin1StringView word;
    int weekday; // 1 = Sunday ... 7 = Saturday
};

// Words are compared exactly with folded text, so spellings here have to be lower case and without
// accents. The numbers count from Sunday, as weekdayNumber() does.
constexpr std::array<DayName, 14> kDayNames{{
    {QLatin1StringView("sunday"), 1},    {QLatin1StringView("domingo"), 1},
    {QLatin1StringView("monday"), 2},    {QLatin1StringView("lunes"), 2},
    {QLatin1StringView("tuesday"), 3},   {QLatin1StringView("martes"), 3},
    {QLatin1StringView("wednesday"), 4}, {QLatin1StringView("miercoles"), 4},
    {QLatin1StringView("thursday"), 5},  {QLatin1StringView("jueves"), 5},
    {QLatin1StringView("friday"), 6},    {QLatin1StringView("viernes"), 6},
    {QLatin1StringView("saturday"), 7},  {QLatin1StringView("sabado"), 7},
}};

// The weekday of a day name, or 0.
int weekdayOf(QStringView word)
{
    for (const DayName &d : kDayNames) {
        if (word == d.word)
            return d.weekday;
    }
    return 0;
}

// Sunday = 1 ... Saturday = 7 (Qt counts Monday = 1 ... Sunday = 7).
int weekdayNumber(QDate day)
{
    return day.dayOfWeek() % 7 + 1;
}

QString folded(const QString &text)
{
    return foldText(text);
}

// Maximal runs of characters accepted by `keep`.
template <typename Keep>
QStringList runs(const QString &text, Keep keep)
{
    QStringList out;
    qsizetype start = -1;
    const qsizetype n = text.size();
    // The extra step at i == n counts as outside, so a run that reaches the end of the text is
    // still closed and added.
    for (qsizetype i = 0; i <= n; ++i) {
        bool inside = false;
        qsizetype width = 1;
        if (i < n) {
            const QChar c = text.at(i);
            char32_t ucs = c.unicode();
            // A surrogate pair is judged as one character and skipped as a whole, so no run is cut
            // between its halves.
            if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                ucs = QChar::surrogateToUcs4(c, text.at(i + 1));
                width = 2;
            }
            inside = keep(ucs);
        }
        if (inside) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            out << text.mid(start, i - start);
            start = -1;
        }
        i += width - 1;
    }
    return out;
}

bool isDigits(QStringView word)
{
    if (word.isEmpty())
        return false;
    return std::all_of(word.begin(), word.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

bool inYearRange(const QDateTime &t)
{
    if (!t.isValid())
        return false;
    const int year = t.date().year();
    return year >= 1 && year <= 9999;
}

// A day plus `days`, or an invalid date when that leaves the years 1...9999.
QDate plusDays(QDate day, qint64 days)
{
    // 1...9999 spans fewer than 3.7 million days; anything larger cannot stay inside.
    if (days > 3700000 || days < -3700000)
        return QDate();
    const QDate out = day.addDays(days);
    if (!out.isValid() || out.year() < 1 || out.year() > 9999)
        return QDate();
    return out;
}

std::optional<QDateTime> relative(qint64 count, QStringView unit, const QDateTime &now)
{
    // Minutes and hours are elapsed time, so the clock reading can shift across a daylight-saving
    // change. Dividing the limit first keeps count * per from overflowing: for hours the largest
    // count let through is 111111111.
    const auto seconds = [&](qint64 per) -> std::optional<QDateTime> {
        // 10,000 years of seconds fit easily; a count beyond that cannot stay in range.
        constexpr qint64 kLimit = 400000000000LL;
        if (count > kLimit / per)
            return std::nullopt;
        const QDateTime out = now.addSecs(count * per);
        if (!inYearRange(out))
            return std::nullopt;
        return out;
    };
    // Days and weeks count calendar days and start from the clock time of `now`: "in 2 weeks" is
    // 14 days on. The check before the product prevents overflow here too.
    const auto days = [&](qint64 per) -> std::optional<QDateTime> {
        if (count > 3700000 / per)
            return std::nullopt;
        const QDate day = plusDays(now.date(), count * per);
        if (!day.isValid())
            return std::nullopt;
        return localMoment(day, now.time());
    };
    // Prefixes cover singular and plural in both languages: "min" takes minutes and minutos.
    // when() tests the same prefixes before it calls, so a new unit has to be added in both
    // places.
    if (unit.startsWith(u"min"))
        return seconds(60);
    if (unit.startsWith(u"hour") || unit.startsWith(u"hora"))
        return seconds(3600);
    if (unit.startsWith(u"day") || unit.startsWith(u"dia"))
        return days(1);
    if (unit.startsWith(u"week") || unit.startsWith(u"semana"))
        return days(7);
    return std::nullopt;
}

} // namespace

std::optional<qint64> wholeNumber(QStringView text)
{
    QStringView digits = text;
    if (!digits.isEmpty() && (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-')))
        digits = digits.mid(1);
    // Checked before the conversion because toLongLong() also accepts surrounding spaces. Only one
    // sign is taken off, so "+-5" fails here.
    if (!isDigits(digits))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QDateTime> when(const QString &phrase, const QDateTime &nowGiven)
{
    if (!nowGiven.isValid())
        return std::nullopt;
    const QDateTime now = nowGiven.toLocalTime();
    const QString text = folded(phrase);
    // The colon belongs to a word so that "17:00" stays whole; dots split, which turns "p.m." into
    // "p" and "m".
    const QStringList words = runs(text, [](char32_t c) {
        return c == U':' || QChar::isLetterOrNumber(c);
    });

    // "in 3 days", "en 2 horas": only the first "in" or "en" is tried.
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] != u"in" && words[i] != u"en")
            continue;
        if (i + 2 < words.size() && isDigits(words[i + 1])) {
            const std::optional<qint64> count = wholeNumber(words[i + 1]);
            const QString &unit = words[i + 2];
            const bool known = unit.startsWith(u"min") || unit.startsWith(u"hour")
                || unit.startsWith(u"hora") || unit.startsWith(u"day") || unit.startsWith(u"dia")
                || unit.startsWith(u"week") || unit.startsWith(u"semana");
            // A count too long for 64 bits is no number: the phrase is read as a clock time.
            if (known && count)
                return relative(*count, unit, now);
        }
        break;
    }

    // Clock time.
    qint64 hour = 9;
    qint64 minute = 0;
    // A word with a colon wins over bare numbers wherever it stands: "friday 3 17:00" gives 17:00.
    const auto colonWord = std::find_if(words.cbegin(), words.cend(),
                                        [](const QString &w) { return w.contains(QLatin1Char(':')); });
    if (colonWord != words.cend()) {
        const QStringList pieces = colonWord->split(QLatin1Char(':'), Qt::SkipEmptyParts);
        hour = pieces.isEmpty() ? 9 : wholeNumber(pieces[0]).value_or(9);
        minute = pieces.size() < 2 ? 0 : wholeNumber(pieces[1]).value_or(0);
    } else {
        for (const QString &w : words) {
            const std::optional<qint64> n = isDigits(w) ? wholeNumber(w) : std::nullopt;
            // Numbers above 24 are passed over: in "friday 30 at 5" the hour is 5.
            if (n && *n <= 24) {
                hour = *n;
                break;
            }
        }
    }
    // Searched in the text, not in the words, because "p.m" has been split there. Hours from 12 up
    // stay as they are: "5 de la tarde" is 17, "12 pm" remains 12. The default hour shifts too, so
    // "noche" without a time gives 21:00.
    if ((text.contains(u"pm") || text.contains(u"p.m") || text.contains(u"tarde")
         || text.contains(u"noche"))
        && hour <= 11)
        hour += 12;

    const QDate today = now.date();
    QDate day;
    const bool tomorrow = words.contains(u"tomorrow") || words.contains(u"manana");
    const auto named = std::find_if(words.cbegin(), words.cend(),
                                    [](const QString &w) { return weekdayOf(w) != 0; });
    if (tomorrow) {
        day = plusDays(today, 1);
    } else if (named != words.cend()) {
        // Days ahead, 0 to 6. On a Wednesday (4), "monday" (2) gives (2 - 4 + 7) % 7 = 5; adding 7
        // keeps the remainder from going negative.
        int offset = (weekdayOf(*named) - weekdayNumber(today) + 7) % 7;
        if (offset == 0) {
            // Today only when that time can be formed and is still ahead.
            const bool formable = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
            if (!formable || localMoment(today, QTime(int(hour), int(minute))) <= now)
                offset = 7;
        }
        day = plusDays(today, offset);
    } else if (words.contains(u"today") || words.contains(u"hoy")) {
        day = today;
    } else {
        return std::nullopt; // a clock time alone names no day
    }
    if (!day.isValid())
        return std::nullopt;
    // Clamping comes before the cast to int, so a huge number can't wrap and QTime gets a valid
    // time: "25:70" becomes 23:59.
    const QTime time(int(std::clamp<qint64>(hour, 0, 23)), int(std::clamp<qint64>(minute, 0, 59)));
    const QDateTime out = localMoment(day, time);
    if (!inYearRange(out))
        return std::nullopt;
    return out;
}

std::optional<QDateTime> checkedDay(const std::optional<QDateTime> &date, const QString &request,
                                    const QDateTime &now)
{
    if (!date || !date->isValid())
        return date;
    // The order matters when a request names several days: the first entry of this list that is
    // found wins, not the first in the request. With "tomorrow" and "monday" the check uses
    // monday.
    static const std::array<QLatin1StringView, 16> kCheck{
        QLatin1StringView("sunday"),    QLatin1StringView("domingo"),  QLatin1StringView("monday"),
        QLatin1StringView("lunes"),     QLatin1StringView("tuesday"),  QLatin1StringView("martes"),
        QLatin1StringView("wednesday"), QLatin1StringView("miercoles"), QLatin1StringView("thursday"),
        QLatin1StringView("jueves"),    QLatin1StringView("friday"),   QLatin1StringView("viernes"),
        QLatin1StringView("saturday"),  QLatin1StringView("sabado"),   QLatin1StringView("tomorrow"),
        QLatin1StringView("manana")};
    const QStringList list = runs(folded(request), [](char32_t c) { return QChar::isLetter(c); });
    const QSet<QString> words(list.cbegin(), list.cend());
    QLatin1StringView word;
    for (QLatin1StringView w : kCheck) {
        if (words.contains(w)) {
            word = w;
            break;
        }
    }
    if (word.isEmpty())
        return date;
    // A request that speaks of both today and tomorrow doesn't settle the day, so the time is left
    // alone.
    if ((word == QLatin1StringView("tomorrow") || word == QLatin1StringView("manana"))
        && (words.contains(QStringLiteral("hoy")) || words.contains(QStringLiteral("today"))))
        return date;
    const QDateTime local = date->toLocalTime();
    // For a time on Thursday at 17:00 and a request with "viernes", the phrase is "viernes 17:00"
    // and when() gives the next Friday 17:00 after `now`.
    const QString phrase = QString(word) + QLatin1Char(' ')
        + QString::asprintf("%02d:%02d", local.time().hour(), local.time().minute());
    const std::optional<QDateTime> d = when(phrase, now);
    // Calendar dates are compared; when they agree, the original goes back with its seconds, which
    // the phrase doesn't carry.
    if (!d || d->toLocalTime().date() == local.date())
        return date;
    return d;
}

} // namespace corkle::DatePhrases
