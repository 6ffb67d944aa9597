#include "assistant/AnswerParsers.h"

#include "assistant/TextTrim.h"
#include "model/ReminderTime.h"
#include "model/TextCut.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTextBoundaryFinder>

#include <array>
#include <cmath>
#include <vector>

namespace corkle::answer {

namespace {

constexpr char16_t kBox = u'\u2610';       // ☐
constexpr char16_t kBullet = u'\u2022';    // •
constexpr char16_t kEllipsis = u'\u2026';  // …

// Calls `use` with every non-empty piece of the text between line feeds, in order; stops when
// `use` returns false.
template <typename Use>
void forEachLine(QStringView text, Use use)
{
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (end > start && !use(text.sliced(start, end - start)))
            return;
        start = end + 1;
    }
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// More than `n` user-visible characters. Looks at a short prefix first: boundaries inside a
// prefix are boundaries of the whole text, so enough of them there settles it.
bool hasMoreGraphemesThan(QStringView text, int n)
{
    if (text.size() <= n)
        return false;
    // Fast path: a first character that never joins what follows (printable ASCII or the to-do
    // box), followed by printable ASCII or Latin letters and signs, which never join what comes
    // before: every one of them starts a new character.
    auto startsAlone = [](char16_t u) { return (u >= 0x20 && u <= 0x7e) || u == kBox; };
    auto neverJoins = [](char16_t u) { return (u >= 0x20 && u <= 0x7e) || (u >= 0xa0 && u <= 0x24f); };
    bool simple = startsAlone(text[0].unicode());
    for (qsizetype i = 1; simple && i <= n; ++i)
        simple = neverJoins(text[i].unicode());
    if (simple)
        return true;

    constexpr qsizetype kPrefix = 64;
    const qsizetype length = std::min(text.size(), kPrefix);
    std::array<unsigned char, kPrefix + 1> buffer{};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), length, buffer.data(),
                               qsizetype(buffer.size()));
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen > n)
            return true;
    }
    if (length == text.size())
        return false;
    QTextBoundaryFinder whole(QTextBoundaryFinder::Grapheme, text.toString());
    seen = 0;
    while (whole.toNextBoundary() != -1) {
        if (++seen > n)
            return true;
    }
    return false;
}

// A run of ASCII digits read as a whole number; none on overflow or any other character.
std::optional<qint64> readDigits(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        const int d = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// Leading list markers ("-", "•", "*", or digits followed by "." or ")"), each followed by
// white space or the end of the text, removed with that white space, as often as they come.
QStringView withoutListMarkers(QStringView text)
{
    qsizetype at = 0;
    const qsizetype n = text.size();
    while (at < n) {
        qsizetype end = at;
        const QChar c = text[at];
        if (c == u'-' || c == kBullet || c == u'*') {
            end = at + 1;
        } else {
            qsizetype k = at;
            while (k < n && isAsciiDigit(text[k]))
                ++k;
            if (k == at || k >= n || (text[k] != u'.' && text[k] != u')'))
                break;
            end = k + 1;
        }
        if (end < n && !isWhiteSpace(text[end]))
            break;
        while (end < n && isWhiteSpace(text[end]))
            ++end;
        at = end;
    }
    return text.sliced(at);
}

bool isGroupTitleMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'-' || u == kBullet || u == u'*' || u == u'#' || u == u'"';
}

// What a group title neither starts nor ends with: its marks and any blank (a tab after a list
// mark, a blank before the colon).
bool isGroupTitleEdge(QChar c)
{
    return isGroupTitleMark(c) || isWhiteSpace(c);
}

// A JSON number with a whole value, as a double (never converted unchecked).
std::optional<double> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d)
        return std::nullopt;
    return d;
}

// A text holding a decimal integer: an optional sign and ASCII digits, nothing else.
std::optional<double> integerText(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    QStringView digits = text;
    bool negative = false;
    if (!digits.isEmpty() && (digits[0] == u'+' || digits[0] == u'-')) {
        negative = digits[0] == u'-';
        digits = digits.sliced(1);
    }
    const std::optional<qint64> read = readDigits(digits);
    if (!read)
        return std::nullopt;
    return negative ? -double(*read) : double(*read);
}

// An array whose elements are all objects; none otherwise.
std::optional<QJsonArray> arrayOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

// "yyyy-MM-dd" at the start of the text, exactly that long.
std::optional<QDate> readDay(QStringView text)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    const auto year = readDigits(text.sliced(0, 4));
    const auto month = readDigits(text.sliced(5, 2));
    const auto day = readDigits(text.sliced(8, 2));
    if (!year || !month || !day)
        return std::nullopt;
    const QDate date{int(*year), int(*month), int(*day)};
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// "yyyy-MM-dd HH:mm", the whole text.
std::optional<QDateTime> readMoment(QStringView text)
{
    if (text.size() != 16 || text[10] != u' ' || text[13] != u':')
        return std::nullopt;
    const std::optional<QDate> day = readDay(text.sliced(0, 10));
    const auto hour = readDigits(text.sliced(11, 2));
    const auto minute = readDigits(text.sliced(14, 2));
    if (!day || !hour || !minute)
        return std::nullopt;
    const QTime time{int(*hour), int(*minute)};
    if (!time.isValid())
        return std::nullopt;
    // A time skipped by a daylight-saving change reads as the first moment after it.
    return localMoment(*day, time);
}

} // namespace

QList<Group> parseGroups(const QString &answer, int count)
{
    count = std::max(count, 0);
    QList<Group> groups;
    std::vector<char> used(size_t(count), 0);
    std::vector<int> seenOnLine(size_t(count), -1);
    int lineNumber = 0;

    forEachLine(answer, [&](QStringView raw) {
        ++lineNumber;
        const QStringView line = trimWhite(raw);
        const qsizetype colon = line.lastIndexOf(u':');
        if (colon < 0)
            return true;
        const QStringView title = trimmedBy(line.first(colon), isGroupTitleEdge);
        const QStringView numbers = line.sliced(colon + 1);

        QList<int> kept;
        qsizetype i = 0;
        const qsizetype n = numbers.size();
        while (i < n) {
            // A maximal run of characters of a numeric type (surrogate pairs included).
            const qsizetype start = i;
            while (i < n) {
                char32_t code = numbers[i].unicode();
                qsizetype width = 1;
                if (QChar::isHighSurrogate(code) && i + 1 < n && numbers[i + 1].isLowSurrogate()) {
                    code = QChar::surrogateToUcs4(numbers[i], numbers[i + 1]);
                    width = 2;
                }
                if (!QChar::isNumber(code))
                    break;
                i += width;
            }
            if (i == start) {
                ++i;
                continue;
            }
            const std::optional<qint64> number = readDigits(numbers.sliced(start, i - start));
            if (!number || *number < 1 || *number > count)
                continue;
            const int index = int(*number - 1);
            if (used[size_t(index)] || seenOnLine[size_t(index)] == lineNumber)
                continue;
            seenOnLine[size_t(index)] = lineNumber;
            kept.append(index);
        }
        if (title.isEmpty() || kept.isEmpty())
            return true;
        for (int index : kept)
            used[size_t(index)] = 1;
        QString cut = leftGraphemes(title.toString(), 40);
        if (cut.size() < title.size()) {
            // A cut can end the title in a blank or an opening quote: those go too. The title
            // starts with neither, so something always stays.
            qsizetype end = cut.size();
            while (end > 0 && isGroupTitleEdge(cut[end - 1]))
                --end;
            cut.truncate(end);
        }
        groups.append({cut, kept});
        return true;
    });

    if (!groups.isEmpty()) {
        QList<int> leftovers;
        for (int index = 0; index < count; ++index) {
            if (!used[size_t(index)])
                leftovers.append(index);
        }
        if (!leftovers.isEmpty())
            groups.append({QString(QChar(kEllipsis)), leftovers});
    }
    return groups;
}

std::optional<QJsonObject> json(const QString &text)
{
    const qsizetype first = text.indexOf(u'{');
    const qsizetype last = text.lastIndexOf(u'}');
    if (first < 0 || last < 0 || last <= first)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QStringView(text).sliced(first, last - first + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

const QStringList &visualPalette()
{
    static const QStringList palette = {QStringLiteral("9CD3F5"), QStringLiteral("F7A8C4"),
                                        QStringLiteral("A7E3B5"), QStringLiteral("F5C84C")};
    return palette;
}

std::optional<VisualMap> parseVisual(const QString &answer, int count)
{
    const std::optional<QJsonObject> object = json(answer);
    if (!object)
        return std::nullopt;
    const std::optional<QJsonArray> branches = arrayOfObjects(object->value(QLatin1String("branches")));
    if (!branches || branches->isEmpty())
        return std::nullopt;

    const QJsonValue centerValue = object->value(QLatin1String("center"));
    const QString center = centerValue.isString()
                               ? trimWhiteAndBreaks(centerValue.toString()).toString()
                               : QStringLiteral("Ideas");

    const QStringList &palette = visualPalette();
    QSet<QString> usedColours;
    VisualMap map;
    const qsizetype branchCount = std::min<qsizetype>(branches->size(), 8);
    for (qsizetype i = 0; i < branchCount; ++i) {
        const QJsonObject branch = branches->at(i).toObject();
        const QJsonValue titleValue = branch.value(QLatin1String("title"));
        const QString title =
            titleValue.isString() ? trimWhiteAndBreaks(titleValue.toString()).toString() : QString();
        const QJsonValue colorValue = branch.value(QLatin1String("color"));
        QString colour = colorValue.isString() ? colorValue.toString().toUpper() : QString();
        colour.remove(QLatin1Char('#'));
        if (!palette.contains(colour) || (usedColours.contains(colour) && usedColours.size() < 4)) {
            colour.clear();
            for (const QString &candidate : palette) {
                if (!usedColours.contains(candidate)) {
                    colour = candidate;
                    break;
                }
            }
            if (colour.isEmpty())
                colour = palette.at(i % 4);
        }
        usedColours.insert(colour);

        QList<VisualMap::Note> notes;
        const std::optional<QJsonArray> noteObjects = arrayOfObjects(branch.value(QLatin1String("notes")));
        if (noteObjects) {
            for (const QJsonValue &value : *noteObjects) {
                const QJsonObject note = value.toObject();
                // Numbers from the answer stay doubles until they are known to be in range.
                std::optional<double> from = wholeNumber(note.value(QLatin1String("from")));
                if (!from)
                    from = wholeNumber(note.value(QLatin1String("i")));
                if (!from)
                    from = integerText(note.value(QLatin1String("from")));
                if (!from || *from < 1 || *from > double(count))
                    continue;
                const QJsonValue textValue = note.value(QLatin1String("text"));
                notes.append({int(*from), textValue.isString() ? leftGraphemes(textValue.toString(), 400)
                                                               : QString()});
                if (notes.size() == 8)
                    break;
            }
        }
        if (title.isEmpty() || notes.isEmpty())
            continue;
        map.branches.append({leftGraphemes(title, 32), colour, notes});
    }
    if (map.branches.isEmpty())
        return std::nullopt;
    map.center = leftGraphemes(center, 48);
    return map;
}

QStringList checklistLines(const QString &answer)
{
    QStringList lines;
    forEachLine(answer, [&](QStringView raw) {
        const QStringView line = trimWhite(raw);
        if (line.isEmpty())
            return true;
        QString todo;
        if (line.startsWith(kBox))
            todo = line.toString();
        else
            todo = QStringLiteral("\u2610 ") + withoutListMarkers(line).toString();
        if (hasMoreGraphemesThan(todo, 2))
            lines.append(todo);
        return true;
    });
    return lines;
}

SplitList parseSplit(const QString &answer, const QDateTime &now)
{
    SplitList result;
    forEachLine(answer, [&](QStringView line) {
        // Split at the first "|" that has text before it; leading "|" marks are passed over.
        qsizetype start = 0;
        while (start < line.size() && line[start] == u'|')
            ++start;
        const qsizetype bar = line.indexOf(u'|', start);
        const QStringView first = bar < 0 ? line.sliced(start) : line.sliced(start, bar - start);
        const std::optional<QStringView> second =
            bar < 0 || bar + 1 >= line.size() ? std::nullopt
                                               : std::optional<QStringView>(line.sliced(bar + 1));

        const QStringView text = withoutListMarkers(trimWhite(first));
        if (!hasMoreGraphemesThan(text, 1))
            return true;

        std::optional<QDateTime> date;
        if (second) {
            const QStringView piece = trimWhite(*second);
            date = readMoment(piece);
            if (!date) {
                const QString head = leftGraphemes(piece.toString(), 10);
                if (const std::optional<QDate> day = readDay(head))
                    date = localMoment(*day, QTime(9, 0));
            }
            if (date && (!date->isValid() || *date < now))
                date.reset(); // never a reminder in the past
        }

        if (result.notes.size() == 12) {
            result.cut = true;
            return false;
        }
        result.notes.append({leftGraphemes(text.toString(), 400), date});
        return true;
    });
    return result;
}

} // namespace corkle::answer
