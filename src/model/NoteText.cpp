/*
 * Parses and rewrites note text held as one plain string, where list prefixes and bold or
 * highlight markers are ordinary characters. Small scanners for blanks, boxes and number runs feed
 * listKind, and stripList and the list toggles build on its answer. The toggles split the text at
 * line breaks, decide from the lines together whether to add or remove, then join it again.
 * wrapEdit, listEdit and continuation leave their input alone and return an Edit for the caller to
 * apply, with positions counted in the text after the replacement for the selection. The only
 * shared state is a pair of patterns built on first use.
 */
#include "model/NoteText.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace corkle::NoteText {

namespace {

// A marker other than kHighlight gets the bold pattern. The content excludes the marker's own
// character, so a match ends at the first closing pair and cannot swallow a second span.
const QRegularExpression &pattern(QStringView marker)
{
    // \S in the Unicode sense: the content may not start with any kind of white space.
    static const QRegularExpression bold(QStringLiteral("\\*\\*(?=\\S)([^\\n*]+?)\\*\\*"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression highlight(QStringLiteral("==(?=\\S)([^\\n=]+?)=="),
                                              QRegularExpression::UseUnicodePropertiesOption);
    return marker == kHighlight ? highlight : bold;
}

bool isBox(QChar c)
{
    return c == kOpenBox || c == kDoneBox;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The length of the run of number characters (by code point) at the start of the text.
qsizetype numberPrefixLength(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size()) {
        char32_t cp = text[at].unicode();
        qsizetype units = 1;
        if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[at], text[at + 1]);
            units = 2;
        }
        if (!QChar::isNumber(cp))
            break;
        at += units;
    }
    return at;
}

// Empty parts are kept, so n breaks give n + 1 lines and joining with "\n" restores the same
// breaks.
QStringList splitLines(const QString &text)
{
    return text.split(QLatin1Char('\n'));
}

} // namespace

QList<Span> spans(QStringView text, QStringView marker)
{
    QList<Span> out;
    // A cheap search first, so that text without the marker never reaches the regular expression.
    if (!text.contains(marker))
        return out;
    auto it = pattern(marker).globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append(Span{m.capturedStart(0), m.capturedLength(0)});
    }
    return out;
}

// A plain substring test: an unpaired "**" counts too, so true does not promise that spans() finds
// anything.
bool hasMarkers(QStringView text)
{
    return text.contains(kBold) || text.contains(kHighlight) || text.contains(kDoneBox);
}

QString visibleText(QStringView text)
{
    if (text.size() >= kPlainFrom || !(text.contains(kBold) || text.contains(kHighlight)))
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    for (;;) {
        // Lines are cut at QChar::LineSeparator as well as "\n", because the patterns themselves
        // stop only at "\n" and would let a span run across the separator.
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != QChar::LineSeparator)
            ++end;
        // The markers of one line, as the note's formats hide them.
        const QStringView line = text.sliced(start, end - start);
        QList<qsizetype> hidden;
        for (const QString &marker : {kBold, kHighlight})
            for (const Span &s : spans(line, marker))
                hidden << s.start << s.start + 1 << s.start + s.length - 2 << s.start + s.length - 1;
        // Bold and highlight spans are found separately and may cross, so their marker positions
        // must be sorted before the copy. In "**a ==b** c==" bold gives 0, 1, 7, 8 and highlight
        // 4, 5, 11, 12; copying what lies between them in order gives "a b c".
        std::sort(hidden.begin(), hidden.end());
        qsizetype from = 0;
        for (const qsizetype at : std::as_const(hidden)) {
            if (at > from)
                out += line.sliced(from, at - from);
            from = std::max(from, at + 1);
        }
        out += line.sliced(from);
        if (end >= text.size())
            break;
        out += text[end];
        start = end + 1;
    }
    return out;
}

bool isDoneLine(QStringView line)
{
    const QStringView t = trimBlanks(line);
    return !t.isEmpty() && t.front() == kDoneBox;
}

QStringView trimBlanks(QStringView text)
{
    qsizetype a = 0, b = text.size();
    while (a < b && isBlank(text[a]))
        ++a;
    while (b > a && isBlank(text[b - 1]))
        --b;
    return text.sliced(a, b - a);
}

QStringView leadingSpaces(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && line[n] == u' ')
        ++n;
    return line.first(n);
}

// Only U+0020 counts as indent here, so a line that starts with a tab has no kind, although
// isDoneLine looks past tabs.
QString listKind(QStringView line)
{
    const QStringView r = line.sliced(leadingSpaces(line).size());
    if (r.isEmpty())
        return {};
    const QChar first = r.front();
    if (isBox(first))
        return kCheckKind;
    // A bullet needs a following space, so "**bold**" and "-5" are not list items. A box above
    // needs none.
    if (first == kBullet || first == u'-' || first == u'*')
        return r.size() >= 2 && r[1] == u' ' ? kBulletKind : QString();
    const qsizetype digits = numberPrefixLength(r);
    if (digits > 0 && r.size() >= digits + 2 && (r[digits] == u'.' || r[digits] == u')') && r[digits + 1] == u' ')
        return kNumberKind;
    return {};
}

QString stripList(QStringView line)
{
    const QString kind = listKind(line);
    if (kind.isEmpty())
        return line.toString();
    const QStringView spaces = leadingSpaces(line);
    QStringView rest = line.sliced(spaces.size());
    // listKind has already made sure that a "." or ")" follows the number, so the extra unit is
    // there to cut. "  12. milk" loses "12." and then one space, which leaves "  milk".
    if (kind == kNumberKind)
        rest = rest.sliced(numberPrefixLength(rest) + 1);
    else
        rest = rest.sliced(1);
    if (rest.startsWith(u' '))
        rest = rest.sliced(1);
    return spaces.toString() + rest.toString();
}

QString toggledList(const QString &text, const QString &kind)
{
    const QStringList lines = splitLines(text);
    // Blank lines have no say, so text with nothing but blank lines keeps this true and comes back
    // unchanged.
    bool same = true;
    for (const QString &line : lines) {
        if (!trimBlanks(line).isEmpty() && listKind(line) != kind) {
            same = false;
            break;
        }
    }
    QStringList out;
    out.reserve(lines.size());
    qint64 count = 0;
    for (const QString &line : lines) {
        if (trimBlanks(line).isEmpty()) {
            out << line;
            continue;
        }
        // The old prefix goes first, so changing kind replaces it instead of stacking a second
        // one. "- a", a blank line and "b" turned into numbers give "1. a", the blank line and "2.
        // b".
        const QString s = stripList(line);
        if (same) {
            out << s;
            continue;
        }
        ++count;
        const QStringView spaces = leadingSpaces(s);
        QString prefix;
        if (kind == kBulletKind)
            prefix = QStringLiteral("\u2022 ");
        else if (kind == kNumberKind)
            prefix = QString::number(count) + QStringLiteral(". ");
        else
            prefix = QStringLiteral("\u2610 ");
        out << spaces.toString() + prefix + QStringView(s).sliced(spaces.size()).toString();
    }
    return out.join(QLatin1Char('\n'));
}

QString toggledWrap(const QString &text, const QString &marker)
{
    const QStringList lines = splitLines(text);
    const qsizetype m = marker.size();
    bool any = false, allWrapped = true;
    for (const QString &line : lines) {
        const QStringView t = trimBlanks(line);
        if (t.isEmpty())
            continue;
        any = true;
        // The length test keeps the two markers from overlapping: "***" starts and ends with "**",
        // but unwrapping it would ask for a slice of length -1.
        if (!(t.size() >= 2 * m && t.startsWith(marker) && t.endsWith(marker)))
            allWrapped = false;
    }
    if (!any)
        return text;
    QStringList out;
    out.reserve(lines.size());
    for (const QString &line : lines) {
        const QStringView t = trimBlanks(line);
        if (t.isEmpty()) {
            out << line;
            continue;
        }
        const QString i = leadingSpaces(line).toString();
        if (allWrapped) {
            out << i + t.sliced(m, t.size() - 2 * m).toString();
        } else if (isBox(t.front())) {
            // The box stays in front of the marker, so that listKind and isDoneLine still find it
            // as the first character. A box with no text has nothing to wrap and is kept as it is.
            const QStringView c = trimBlanks(t.sliced(1));
            if (c.isEmpty())
                out << line;
            else
                out << i + t.front() + QLatin1Char(' ') + marker + c.toString() + marker;
        } else {
            out << i + marker + t.toString() + marker;
        }
    }
    return out.join(QLatin1Char('\n'));
}

QString toggledChecklist(const QString &text)
{
    QStringList lines = splitLines(text);
    // Open and done boxes both count. Empty text splits into one empty line, which is not boxed,
    // so it becomes a single open box.
    bool allBoxed = true;
    for (const QString &line : std::as_const(lines)) {
        const QStringView t = trimBlanks(line);
        if (t.isEmpty() || !isBox(t.front())) {
            allBoxed = false;
            break;
        }
    }
    for (QString &line : lines) {
        if (allBoxed) {
            QStringView rest = QStringView(line).sliced(leadingSpaces(line).size()).sliced(1);
            if (rest.startsWith(u' '))
                rest = rest.sliced(1);
            line = rest.toString();
        } else {
            const QStringView t = trimBlanks(line);
            if (t.isEmpty() || !isBox(t.front()))
                line.prepend(QStringLiteral("\u2610 "));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

std::pair<qsizetype, qsizetype> paragraphRange(QStringView text, qsizetype start, qsizetype length)
{
    const qsizetype n = text.size();
    start = std::clamp<qsizetype>(start, 0, n);
    length = std::clamp<qsizetype>(length, 0, n - start);
    const qsizetype from = start == 0 ? 0 : text.first(start).lastIndexOf(u'\n') + 1;
    // The line that holds the selection's last character (or the caret).
    const qsizetype last = length > 0 ? start + length - 1 : start;
    const qsizetype brk = last < n ? text.indexOf(u'\n', last) : -1;
    const qsizetype to = brk < 0 ? n : brk + 1;
    return {from, to - from};
}

Edit wrapEdit(QStringView text, qsizetype p, qsizetype n, QStringView marker)
{
    const qsizetype m = marker.size();
    const qsizetype len = text.size();
    p = std::clamp<qsizetype>(p, 0, len);
    n = std::clamp<qsizetype>(n, 0, len - p);
    // Unwrapping looks just outside the selection. In "**hi**" with "hi" selected (p = 2, n = 2)
    // all 6 units are replaced by "hi", which stays selected at 0.
    if (p >= m && len >= p + n + m && text.sliced(p - m, m) == marker && text.sliced(p + n, m) == marker)
        return Edit{p - m, n + 2 * m, text.sliced(p, n).toString(), p - m, n};
    // Trailing breaks stay outside the closing marker, since a span cannot hold one. An empty
    // selection yields the two markers with the caret between them, and a second call there takes
    // them off again.
    qsizetype g = n;
    while (g > 0 && text[p + g - 1] == u'\n')
        --g;
    const QString replacement = marker.toString() + text.sliced(p, g).toString() + marker.toString();
    return Edit{p, g, replacement, p + m, g};
}

Edit listEdit(QStringView text, qsizetype start, qsizetype length, const QString &kind)
{
    const auto [from, count] = paragraphRange(text, start, length);
    QString t = text.sliced(from, count).toString();
    const bool hadBreak = t.endsWith(QLatin1Char('\n'));
    // The final break is set aside, or splitting would see an extra empty line after it and
    // toggledChecklist would give that line a box.
    if (hadBreak)
        t.chop(1);
    QString result;
    if (kind == kCheckKind)
        result = toggledChecklist(t);
    else if (!trimBlanks(t).isEmpty())
        result = toggledList(t, kind);
    else
        result = kind == kNumberKind ? QStringLiteral("1. ") : QStringLiteral("\u2022 ");
    if (hadBreak)
        result += QLatin1Char('\n');
    const qsizetype newLength = text.size() - count + result.size();
    // The caret goes to the end of the last changed line, before its break: "a\n" turned into "•
    // a\n" puts it at 3.
    const qsizetype caret = std::min(from + result.size() - (hadBreak ? 1 : 0), newLength);
    return Edit{from, count, result, caret, 0};
}

qint64 leadingNumber(QStringView line)
{
    const QStringView r = line.sliced(leadingSpaces(line).size());
    const QStringView digits = r.first(numberPrefixLength(r));
    if (digits.isEmpty())
        return 0;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        const int d = c.unicode() - u'0';
        // Tested before multiplying, so the value cannot overflow. After 922337203685477580 a
        // final 7 just fits the 64-bit maximum, while an 8 returns 0.
        if (value > (std::numeric_limits<qint64>::max() - d) / 10)
            return 0; // does not fit: not read as a number
        value = value * 10 + d;
    }
    return value;
}

std::optional<Edit> continuation(QStringView text, qsizetype caret)
{
    if (caret < 0 || caret > text.size())
        return std::nullopt;
    const qsizetype lineStart = caret == 0 ? 0 : text.first(caret).lastIndexOf(u'\n') + 1;
    qsizetype lineEnd = text.indexOf(u'\n', caret);
    if (lineEnd < 0)
        lineEnd = text.size();
    const QStringView line = text.sliced(lineStart, lineEnd - lineStart);
    const QString spaces = leadingSpaces(line).toString();
    const QString kind = listKind(line);

    // Bullets and numbers.
    if (!kind.isEmpty() && kind != kCheckKind) {
        const QString s = stripList(line);
        const qsizetype prefixLength = line.size() - s.size();
        if (caret < lineStart + prefixLength)
            return std::nullopt;
        // The whole line's content decides, not just the part before the caret, so Return in
        // mid-item moves the rest of the text behind the new prefix. "9. milk" with the caret at
        // its end inserts a break and "10. ".
        if (!trimBlanks(s).isEmpty()) {
            QString prefix;
            if (kind == kBulletKind) {
                prefix = spaces + QStringLiteral("\u2022 ");
            } else {
                const qint64 number = leadingNumber(line);
                if (number == std::numeric_limits<qint64>::max())
                    return Edit{caret, 0, QStringLiteral("\n"), caret + 1, 0}; // no next number
                prefix = spaces + QString::number(number + 1) + QStringLiteral(". ");
            }
            const QString inserted = QLatin1Char('\n') + prefix;
            return Edit{caret, 0, inserted, caret + inserted.size(), 0};
        }
        // An item without text ends the list: the line shrinks to its indent and no break is
        // added.
        return Edit{lineStart, line.size(), spaces, lineStart + spaces.size(), 0};
    }

    // To-do boxes.
    const QStringView rest = line.sliced(spaces.size());
    if (rest.isEmpty() || !isBox(rest.front()))
        return std::nullopt;
    if (caret <= lineStart + spaces.size())
        return std::nullopt;
    // The next item starts with an open box even when this one is done.
    if (!trimBlanks(rest.sliced(1)).isEmpty()) {
        const QString inserted = QLatin1Char('\n') + spaces + QStringLiteral("\u2610 ");
        return Edit{caret, 0, inserted, caret + inserted.size(), 0};
    }
    // Unlike an empty bullet, an empty to-do line loses its indent too.
    return Edit{lineStart, line.size(), QString(), lineStart, 0};
}

} // namespace corkle::NoteText
