// Mark-up stripping: PageReader::plainText, one pass over the text.

#include "assistant/PageReader.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <vector>

namespace corkle {

namespace {

// Elements dropped with everything inside them, in the order they are dropped.
constexpr std::array<QLatin1StringView, 10> kDropped{
    QLatin1StringView("script"), QLatin1StringView("style"),    QLatin1StringView("noscript"),
    QLatin1StringView("svg"),    QLatin1StringView("nav"),      QLatin1StringView("footer"),
    QLatin1StringView("header"), QLatin1StringView("form"),     QLatin1StringView("template"),
    QLatin1StringView("iframe"),
};
constexpr int kNone = -1;

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'_';
}

char16_t lower(char16_t u)
{
    return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
}

// Whether `name` (lower case) stands at `pos`, letters in either case.
bool nameAt(const QChar *s, qsizetype n, qsizetype pos, QLatin1StringView name)
{
    if (pos + name.size() > n)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (lower(s[pos + i].unicode()) != char16_t(name.at(i).unicode()))
            return false;
    }
    return true;
}

// A word boundary after a name that ends in a word character.
bool boundaryAt(const QChar *s, qsizetype n, qsizetype pos)
{
    return pos >= n || !isWordChar(s[pos]);
}

bool isSpaceSeparator(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

class Scanner
{
public:
    explicit Scanner(const QString &html) : m_s(html.constData()), m_n(html.size())
    {
        indexClosings();
    }

    QString run();

private:
    void indexClosings();
    // Index in kDropped of the element opened at `pos` ("<name" and a word boundary), or kNone.
    int droppedAt(qsizetype pos) const;
    // Position of the first '>' at or after `from`, or -1. Asked with rising positions.
    qsizetype nextGt(qsizetype from);
    // Position of the first "-->" at or after `from`, or -1. Asked with rising positions.
    qsizetype nextCommentEnd(qsizetype from);
    // The end (one past "</name>") of the element of kDropped[k] whose opening tag ends before
    // `from`: its first closing tag that an element dropped before it does not swallow.
    // -1 when there is none.
    qsizetype dropEnd(int k, qsizetype from);
    qsizetype firstClosing(int k, qsizetype from) const;

    void put(QChar c);
    void putSpace();
    void endLine();

    const QChar *m_s;
    qsizetype m_n;
    std::array<std::vector<qint32>, kDropped.size()> m_closings;
    std::array<qsizetype, kDropped.size()> m_noMatchFrom{}; // 0: unknown
    qsizetype m_gtAsked = -1, m_gtFound = -1;
    qsizetype m_commentAsked = -1, m_commentFound = -1;

    QString m_out;
    QString m_line;
    bool m_lastSpace = false;
    bool m_first = true;
};

void Scanner::indexClosings()
{
    for (qsizetype i = 0; i + 3 < m_n; ++i) {
        if (m_s[i] != u'<' || m_s[i + 1] != u'/')
            continue;
        for (size_t k = 0; k < kDropped.size(); ++k) {
            const qsizetype end = i + 2 + kDropped[k].size();
            if (end < m_n && m_s[end] == u'>' && nameAt(m_s, m_n, i + 2, kDropped[k])) {
                m_closings[k].push_back(qint32(i));
                break;
            }
        }
    }
}

int Scanner::droppedAt(qsizetype pos) const
{
    for (size_t k = 0; k < kDropped.size(); ++k) {
        if (nameAt(m_s, m_n, pos + 1, kDropped[k])
            && boundaryAt(m_s, m_n, pos + 1 + kDropped[k].size()))
            return int(k);
    }
    return kNone;
}

qsizetype Scanner::nextGt(qsizetype from)
{
    // The last answer holds for every position between the last question and that answer.
    if (m_gtAsked >= 0 && from >= m_gtAsked && (m_gtFound < 0 || from <= m_gtFound))
        return m_gtFound;
    qsizetype i = from;
    while (i < m_n && m_s[i] != u'>')
        ++i;
    m_gtAsked = from;
    m_gtFound = i < m_n ? i : -1;
    return m_gtFound;
}

qsizetype Scanner::nextCommentEnd(qsizetype from)
{
    if (m_commentAsked >= 0 && from >= m_commentAsked
        && (m_commentFound < 0 || from <= m_commentFound))
        return m_commentFound;
    qsizetype i = from;
    while (i + 2 < m_n && !(m_s[i] == u'-' && m_s[i + 1] == u'-' && m_s[i + 2] == u'>'))
        ++i;
    m_commentAsked = from;
    m_commentFound = i + 2 < m_n ? i : -1;
    return m_commentFound;
}

qsizetype Scanner::firstClosing(int k, qsizetype from) const
{
    const auto &v = m_closings[size_t(k)];
    const auto it = std::lower_bound(v.begin(), v.end(), from,
                                     [](qint32 a, qsizetype b) { return qsizetype(a) < b; });
    return it == v.end() ? -1 : qsizetype(*it);
}

qsizetype Scanner::dropEnd(int k, qsizetype from)
{
    if (m_noMatchFrom[size_t(k)] > 0 && from >= m_noMatchFrom[size_t(k)])
        return -1;
    qsizetype pos = from;
    for (;;) {
        const qsizetype close = firstClosing(k, pos);
        if (close < 0)
            break;
        // Elements dropped before this one that open before its closing tag are gone by the
        // time it is looked for, with whatever closing tags they hold.
        qsizetype i = pos;
        qsizetype resume = -1;
        for (; i < close; ++i) {
            if (m_s[i] != u'<')
                continue;
            const int j = droppedAt(i);
            if (j == kNone || j >= k)
                continue;
            const qsizetype gt = nextGt(i + 1 + kDropped[size_t(j)].size());
            if (gt < 0)
                break;
            const qsizetype end = dropEnd(j, gt + 1);
            if (end < 0)
                continue;
            resume = end;
            break;
        }
        if (resume < 0)
            return close + 3 + kDropped[size_t(k)].size();
        pos = resume;
    }
    m_noMatchFrom[size_t(k)] = std::max<qsizetype>(from, 1);
    return -1;
}

void Scanner::put(QChar c)
{
    if (c == u' ' || c == u'\t') {
        if (!m_lastSpace)
            m_line.append(u' ');
        m_lastSpace = true;
        return;
    }
    if (c == u'\n') {
        endLine();
        return;
    }
    m_line.append(c);
    m_lastSpace = false;
}

void Scanner::putSpace()
{
    put(QChar(u' '));
}

void Scanner::endLine()
{
    qsizetype b = 0, e = m_line.size();
    while (b < e && isSpaceSeparator(m_line.at(b)))
        ++b;
    while (e > b && isSpaceSeparator(m_line.at(e - 1)))
        --e;
    bool keep = e - b >= 2;
    if (keep) {
        // At least two characters as a user sees them: a boundary inside the line.
        const QStringView line = QStringView(m_line).mid(b, qMin<qsizetype>(e - b, 64));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line.data(), line.size());
        finder.toNextBoundary();
        keep = finder.position() > 0 && finder.position() < e - b;
    }
    if (keep) {
        if (!m_first)
            m_out.append(u'\n');
        m_out.append(QStringView(m_line).mid(b, e - b));
        m_first = false;
    }
    m_line.clear();
    m_lastSpace = false;
}

QString Scanner::run()
{
    static constexpr std::array<QLatin1StringView, 5> kBreaks{
        QLatin1StringView("br"), QLatin1StringView("/p"), QLatin1StringView("/div"),
        QLatin1StringView("/li"), QLatin1StringView("/tr")};
    struct Entity
    {
        QLatin1StringView name;
        char16_t value;
    };
    static constexpr std::array<Entity, 8> kEntities{{
        {QLatin1StringView("&nbsp;"), u' '},
        {QLatin1StringView("&amp;"), u'&'},
        {QLatin1StringView("&lt;"), u'<'},
        {QLatin1StringView("&gt;"), u'>'},
        {QLatin1StringView("&quot;"), u'"'},
        {QLatin1StringView("&#39;"), u'\''},
        {QLatin1StringView("&apos;"), u'\''},
        {QLatin1StringView("&#x27;"), u'\''},
    }};

    m_out.reserve(m_n / 2);
    qsizetype i = 0;
    while (i < m_n) {
        const QChar c = m_s[i];
        if (c == u'<') {
            // Elements dropped whole.
            const int k = droppedAt(i);
            if (k != kNone) {
                const qsizetype gt = nextGt(i + 1 + kDropped[size_t(k)].size());
                if (gt >= 0) {
                    const qsizetype end = dropEnd(k, gt + 1);
                    if (end >= 0) {
                        putSpace();
                        i = end;
                        continue;
                    }
                }
            }
            // Comments.
            if (i + 3 < m_n && m_s[i + 1] == u'!' && m_s[i + 2] == u'-' && m_s[i + 3] == u'-') {
                const qsizetype end = nextCommentEnd(i + 4);
                if (end >= 0) {
                    putSpace();
                    i = end + 3;
                    continue;
                }
            }
            // Line breaks and the ends of blocks.
            qsizetype nameEnd = -1;
            for (const QLatin1StringView name : kBreaks) {
                if (nameAt(m_s, m_n, i + 1, name) && boundaryAt(m_s, m_n, i + 1 + name.size())) {
                    nameEnd = i + 1 + name.size();
                    break;
                }
            }
            if (nameEnd < 0 && i + 3 < m_n && m_s[i + 1] == u'/' && lower(m_s[i + 2].unicode()) == u'h'
                && m_s[i + 3] >= u'1' && m_s[i + 3] <= u'6' && boundaryAt(m_s, m_n, i + 4))
                nameEnd = i + 4;
            if (nameEnd >= 0) {
                const qsizetype gt = nextGt(nameEnd);
                if (gt >= 0) {
                    put(QChar(u'\n'));
                    i = gt + 1;
                    continue;
                }
            }
            // Every other tag.
            if (i + 1 < m_n && m_s[i + 1] != u'>') {
                const qsizetype gt = nextGt(i + 1);
                if (gt >= 0) {
                    putSpace();
                    i = gt + 1;
                    continue;
                }
            }
            put(c);
            ++i;
            continue;
        }
        if (c == u'&') {
            bool decoded = false;
            for (const Entity &e : kEntities) {
                if (i + e.name.size() <= m_n
                    && QStringView(m_s + i, e.name.size()) == e.name) {
                    put(QChar(e.value));
                    i += e.name.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded)
                continue;
        }
        put(c);
        ++i;
    }
    endLine();
    return m_out;
}

} // namespace

QString PageReader::plainText(const QString &html)
{
    Scanner scanner(html);
    return scanner.run();
}

} // namespace corkle
