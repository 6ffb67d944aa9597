#include "model/BoardJson.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace corkle {

namespace {

using namespace Qt::StringLiterals;

// ---- writing ----

// The file must never hold a number that is not finite (the JSON writer would turn it into
// null and the next start could not read the file): required numbers fall back to 0, optional
// ones are left out, which is what makeFinite() does to a board before it is stored.
QJsonValue required(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

void putOptional(QJsonObject &o, QLatin1StringView key, const std::optional<double> &value)
{
    if (value && std::isfinite(*value))
        o.insert(key, *value);
}

void putOptional(QJsonObject &o, QLatin1StringView key, const std::optional<QString> &value)
{
    if (value)
        o.insert(key, *value);
}

void putOptional(QJsonObject &o, QLatin1StringView key, const std::optional<bool> &value)
{
    if (value)
        o.insert(key, *value);
}

QJsonArray pointToJson(const QPointF &p)
{
    return QJsonArray{required(p.x()), required(p.y())};
}

// ---- reading ----
// Each reader returns false when the member has the wrong type; required members must be
// there, optional members may be missing or null.

bool readRequired(const QJsonObject &o, QLatin1StringView key, double &out)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return false;
    out = v.toDouble();
    return true;
}

bool readRequired(const QJsonObject &o, QLatin1StringView key, QString &out)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readOptional(const QJsonObject &o, QLatin1StringView key, std::optional<double> &out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return false;
    out = v.toDouble();
    return true;
}

bool readOptional(const QJsonObject &o, QLatin1StringView key, std::optional<QString> &out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readOptional(const QJsonObject &o, QLatin1StringView key, std::optional<bool> &out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

bool readId(const QJsonObject &o, QUuid &out)
{
    const QJsonValue v = o.value("id"_L1);
    if (!v.isString())
        return false;
    const auto id = uuidFromText(v.toString());
    if (!id)
        return false;
    out = *id;
    return true;
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}


// ---- the boards file's own writer ----
// Writes exactly the bytes that QJsonDocument::toJson(Indented) gives for boardToJson() (members
// in the JSON object's key order, four spaces per level, the same number and string forms) without
// building the JSON tree first. The file is rewritten on every change, so this is the hot path.
class FileWriter
{
public:
    // Appends to `out`; the bytes are written through a raw cursor and `out` is cut to size
    // when the writer goes away.
    // With `previous`, the text of a stroke it was written from is copied from it; with
    // `strokeText`, where each stroke's text lies in `out` is recorded there.
    explicit FileWriter(QByteArray &out, const EncodedMember *previous = nullptr,
                        std::vector<std::pair<qsizetype, qsizetype>> *strokeText = nullptr)
        : m_out(out), m_previous(previous), m_strokeText(strokeText)
    {
        const qsizetype used = out.size();
        out.resize(std::max(out.capacity(), used + 4096));
        m_p = out.data() + used;
        m_end = out.data() + out.size();
    }
    ~FileWriter() { m_out.resize(m_p - m_out.data()); }
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    void keyAndBoard(QStringView key, const Board &b)
    {
        string(key);
        raw(": ", 2);
        board(b, 1);
    }

    void board(const Board &b, int level)
    {
        open('{');
        if (b.customTitle)
            member(level, "customTitle"), string(*b.customTitle), next();
        member(level, "items"), open('[');
        for (qsizetype i = 0; i < b.items.size(); ++i) {
            indent(level + 2), item(b.items.at(i), level + 2);
            i + 1 < b.items.size() ? next() : lineBreak();
        }
        close(']', level + 1);
        const bool refH = b.refH && std::isfinite(*b.refH);
        const bool refW = b.refW && std::isfinite(*b.refW);
        if (refH)
            next(), member(level, "refH"), number(*b.refH);
        if (refW)
            next(), member(level, "refW"), number(*b.refW);
        next(), member(level, "strokes"), open('[');
        if (m_strokeText) {
            m_strokeText->clear();
            m_strokeText->reserve(size_t(b.strokes.size()));
        }
        qsizetype guess = 0; // strokes mostly stand where they stood
        for (qsizetype i = 0; i < b.strokes.size(); ++i) {
            const Stroke &st = b.strokes.at(i);
            const qsizetype start = m_p - m_out.data();
            const qsizetype before = level == 1 ? previousStroke(st, guess) : -1;
            if (before >= 0) {
                const auto [offset, length] = m_previous->strokeText[size_t(before)];
                raw(m_previous->text.constData() + offset, length);
                guess = before + 1;
            } else {
                indent(level + 2), stroke(st, level + 2);
            }
            if (m_strokeText)
                m_strokeText->emplace_back(start, (m_p - m_out.data()) - start);
            i + 1 < b.strokes.size() ? next() : lineBreak();
        }
        close(']', level + 1);
        next(), member(level, "title"), string(b.title), lineBreak();
        close('}', level);
    }

private:
    // The index of the stroke of `m_previous` whose text is this stroke's, or -1. The text
    // depends only on the stroke; the previous strokes are held, so points that are the very
    // same list (not merely equal) cannot have changed since.
    qsizetype previousStroke(const Stroke &st, qsizetype guess)
    {
        if (!m_previous || st.points.isEmpty())
            return -1;
        const QList<Stroke> &old = m_previous->strokes;
        if (size_t(old.size()) != m_previous->strokeText.size())
            return -1;
        const auto same = [&](qsizetype j) {
            const Stroke &o = old.at(j);
            return o.points.constData() == st.points.constData() && o.points.size() == st.points.size()
                   && o.id == st.id && std::memcmp(&o.created, &st.created, sizeof o.created) == 0
                   && o.color == st.color;
        };
        if (guess < old.size() && same(guess))
            return guess;
        if (m_byId.isEmpty()) {
            m_byId.reserve(old.size());
            for (qsizetype j = 0; j < old.size(); ++j)
                m_byId.insert(old.at(j).id, j);
        }
        const qsizetype j = m_byId.value(st.id, -1);
        return j >= 0 && same(j) ? j : -1;
    }

    // Members of an item in the JSON object's order (sorted by name).
    void item(const BoardItem &it, int level)
    {
        open('{');
        bool first = true;
        auto put = [&](const char *key) {
            if (!first)
                next();
            first = false;
            member(level, key);
        };
        auto optText = [&](const char *key, const std::optional<QString> &v) {
            if (v)
                put(key), string(*v);
        };
        auto optBool = [&](const char *key, const std::optional<bool> &v) {
            if (v)
                put(key), boolean(*v);
        };
        auto optNumber = [&](const char *key, const std::optional<double> &v) {
            if (v && std::isfinite(*v))
                put(key), number(*v);
        };
        optText("align", it.align);
        optText("block", it.block);
        put("color"), string(it.color);
        put("created"), finite(it.created);
        optBool("deco", it.deco);
        optNumber("fh", it.fh);
        optText("file", it.file);
        optText("font", it.font);
        optNumber("fs", it.fs);
        optBool("fx", it.fx);
        optBool("fy", it.fy);
        put("h"), finite(it.h);
        optText("icon", it.icon);
        put("id"), uuid(it.id);
        optText("image", it.image);
        put("kind"), string(kindName(it.kind));
        optBool("open", it.open);
        optNumber("remind", it.remind);
        optBool("remindVisit", it.remindVisit);
        optText("shape", it.shape);
        optText("tc", it.tc);
        put("text"), string(it.text);
        put("w"), finite(it.w);
        put("x"), finite(it.x);
        put("y"), finite(it.y);
        lineBreak();
        close('}', level);
    }

    void stroke(const Stroke &st, int level)
    {
        open('{');
        member(level, "color"), string(st.color), next();
        member(level, "created"), finite(st.created), next();
        member(level, "id"), uuid(st.id), next();
        member(level, "points"), open('[');
        for (qsizetype i = 0; i < st.points.size(); ++i) {
            const QPointF &p = st.points.at(i);
            indent(level + 2), open('[');
            indent(level + 3), finite(p.x()), next();
            indent(level + 3), finite(p.y()), lineBreak();
            close(']', level + 2);
            i + 1 < st.points.size() ? next() : lineBreak();
        }
        close(']', level + 1);
        lineBreak();
        close('}', level);
    }

    // Room for n more bytes at the cursor.
    void ensure(qsizetype n)
    {
        if (m_end - m_p >= n)
            return;
        const qsizetype used = m_p - m_out.data();
        m_out.resize(std::max(m_out.size() * 2, used + n + 4096));
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }
    void raw(const char *data, qsizetype n)
    {
        ensure(n);
        std::memcpy(m_p, data, size_t(n));
        m_p += n;
    }
    void ch(char c)
    {
        ensure(1);
        *m_p++ = c;
    }

    void open(char c)
    {
        const char text[2] = {c, '\n'};
        raw(text, 2);
    }
    void close(char c, int level) { indent(level), ch(c); }
    void next() { raw(",\n", 2); }
    void lineBreak() { ch('\n'); }

    void indent(int level)
    {
        static const char spaces[] = "                                                                ";
        raw(spaces, std::min<qsizetype>(4 * level, sizeof spaces - 1));
    }

    // A member of an object whose own braces are at `level`.
    void member(int level, const char *key)
    {
        indent(level + 1);
        ch('"');
        raw(key, qsizetype(std::strlen(key)));
        raw("\": ", 3);
    }

    void boolean(bool v) { v ? raw("true", 4) : raw("false", 5); }

    void uuid(const QUuid &id)
    {
        const QByteArray text = id.toByteArray(QUuid::WithoutBraces);
        ensure(text.size() + 2);
        *m_p++ = '"';
        for (char c : text)
            *m_p++ = c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c;
        *m_p++ = '"';
    }

    void finite(double v) { number(std::isfinite(v) ? v : 0.0); }

    // The JSON writer's number forms: a whole number within ±2^53 is written as an integer,
    // anything else as the shortest text that reads back exactly, in scientific form only when
    // that is strictly shorter than the plain form.
    void number(double v)
    {
        ensure(64);
        constexpr double kExactLimit = 9007199254740992.0; // 2^53
        if (v >= -kExactLimit && v <= kExactLimit && v == std::trunc(v)) {
            m_p = std::to_chars(m_p, m_end, qint64(v)).ptr;
            return;
        }
        char buf[48];
        const auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific);
        *r.ptr = '\0';
        const char *p = buf;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        const char *e = static_cast<const char *>(std::memchr(p, 'e', r.ptr - p));
        char digits[24];
        int n = 0;
        for (const char *q = p; q < e; ++q) {
            if (*q != '.')
                digits[n++] = *q;
        }
        const int exponent = std::atoi(e + 1);
        const int decpt = exponent + 1; // digits before the decimal point in plain form
        const int absExp = std::abs(exponent);
        const int sciLength = n + (n > 1 ? 1 : 0) + 2 + (absExp >= 100 ? 3 : 2);
        const int plainLength = decpt <= 0 ? 2 - decpt + n : decpt >= n ? decpt : n + 1;
        ensure(std::max(sciLength, plainLength) + 2);
        if (negative)
            *m_p++ = '-';
        if (sciLength < plainLength) {
            *m_p++ = digits[0];
            if (n > 1) {
                *m_p++ = '.';
                std::memcpy(m_p, digits + 1, size_t(n - 1));
                m_p += n - 1;
            }
            *m_p++ = 'e';
            *m_p++ = exponent < 0 ? '-' : '+';
            if (absExp < 10)
                *m_p++ = '0';
            m_p = std::to_chars(m_p, m_end, absExp).ptr;
        } else if (decpt <= 0) {
            *m_p++ = '0';
            *m_p++ = '.';
            for (int i = 0; i < -decpt; ++i)
                *m_p++ = '0';
            std::memcpy(m_p, digits, size_t(n));
            m_p += n;
        } else if (decpt >= n) {
            std::memcpy(m_p, digits, size_t(n));
            m_p += n;
            for (int i = n; i < decpt; ++i)
                *m_p++ = '0';
        } else {
            std::memcpy(m_p, digits, size_t(decpt));
            m_p += decpt;
            *m_p++ = '.';
            std::memcpy(m_p, digits + decpt, size_t(n - decpt));
            m_p += n - decpt;
        }
    }

    static char hexDigit(unsigned v) { return char(v < 10 ? '0' + v : 'a' + v - 10); }

    void escapedUnit(char16_t u)
    {
        *m_p++ = '\\';
        *m_p++ = 'u';
        *m_p++ = hexDigit(u >> 12 & 0xf);
        *m_p++ = hexDigit(u >> 8 & 0xf);
        *m_p++ = hexDigit(u >> 4 & 0xf);
        *m_p++ = hexDigit(u & 0xf);
    }

    // UTF-8 with the JSON writer's escapes; a lone surrogate is written as \uXXXX.
    void string(QStringView s)
    {
        ensure(2 + 6 * s.size()); // no UTF-16 unit takes more than six bytes
        *m_p++ = '"';
        const char16_t *p = s.utf16();
        const char16_t *const end = p + s.size();
        while (p != end) {
            const char16_t u = *p++;
            if (u >= 0x20 && u < 0x80 && u != u'"' && u != u'\\') {
                *m_p++ = char(u);
            } else if (u < 0x80) {
                *m_p++ = '\\';
                switch (u) {
                case u'"': *m_p++ = '"'; break;
                case u'\\': *m_p++ = '\\'; break;
                case u'\b': *m_p++ = 'b'; break;
                case u'\f': *m_p++ = 'f'; break;
                case u'\n': *m_p++ = 'n'; break;
                case u'\r': *m_p++ = 'r'; break;
                case u'\t': *m_p++ = 't'; break;
                default: --m_p, escapedUnit(u);
                }
            } else if (u < 0x800) {
                *m_p++ = char(0xc0 | (u >> 6));
                *m_p++ = char(0x80 | (u & 0x3f));
            } else if (u == 0xfeff) {
                // Written as an escape: JSON readers drop a byte order mark that opens a string.
                escapedUnit(u);
            } else if (!QChar::isSurrogate(u)) {
                *m_p++ = char(0xe0 | (u >> 12));
                *m_p++ = char(0x80 | ((u >> 6) & 0x3f));
                *m_p++ = char(0x80 | (u & 0x3f));
            } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
                const char32_t c = QChar::surrogateToUcs4(u, *p++);
                *m_p++ = char(0xf0 | (c >> 18));
                *m_p++ = char(0x80 | ((c >> 12) & 0x3f));
                *m_p++ = char(0x80 | ((c >> 6) & 0x3f));
                *m_p++ = char(0x80 | (c & 0x3f));
            } else {
                escapedUnit(u);
            }
        }
        *m_p++ = '"';
    }

    QByteArray &m_out;
    const EncodedMember *m_previous;
    std::vector<std::pair<qsizetype, qsizetype>> *m_strokeText;
    QHash<QUuid, qsizetype> m_byId; // the previous strokes by id, made when first needed
    char *m_p = nullptr;
    char *m_end = nullptr;
};

// ---- the boards file's own reader ----
// Reads the file straight into boards, without building a JSON tree first: start-up reads every
// board, and the tree costs several times the file's size in small allocations. It takes on
// strict JSON as this program writes it and gives up (no value) on anything else: a syntax
// error, a form the JSON parser reads in its own way (a byte order mark, "1.", an unknown
// escape, a number out of range, a duplicate member, a key with escapes inside a board), or a
// member of the wrong type. decodeBoards() then leaves the decision to the JSON parser, so
// whatever this reader gives is exactly what the parser and boardFromJson() would give.
class FileReader
{
public:
    explicit FileReader(const QByteArray &bytes)
        : m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
    {
    }

    std::optional<BoardMap> boards()
    {
        BoardMap boards;
        if (!take('{'))
            return std::nullopt;
        if (!take('}')) {
            do {
                Span key;
                QString name;
                Board board;
                if (!string(key) || !take(':') || !decode(key, name, false) || !readBoard(board))
                    return std::nullopt;
                const qsizetype count = boards.size();
                boards.emplace(std::move(name), std::move(board));
                if (boards.size() == count) // the same key twice
                    return std::nullopt;
            } while (take(','));
            if (!take('}'))
                return std::nullopt;
        }
        space();
        if (m_p != m_end)
            return std::nullopt;
        return boards;
    }

private:
    // A string's bytes between its quotes; `plain` when it holds no escape.
    struct Span
    {
        const char *begin = nullptr;
        const char *end = nullptr;
        bool plain = true;
        QByteArrayView view() const { return QByteArrayView(begin, end - begin); }
    };

    static constexpr int kMaxDepth = 64;

    void space()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool take(char c)
    {
        space();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }
    bool takeWord(const char *word, qsizetype n)
    {
        if (m_end - m_p < n || std::memcmp(m_p, word, size_t(n)) != 0)
            return false;
        m_p += n;
        return true;
    }
    bool null()
    {
        space();
        return takeWord("null", 4);
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Length of the well-formed UTF-8 sequence of two to four bytes at p, or 0.
    static int utf8Length(const char *p, const char *end)
    {
        const auto b = [&](int i) { return static_cast<unsigned char>(p[i]); };
        const auto tail = [&](int i) { return b(i) >= 0x80 && b(i) <= 0xbf; };
        const unsigned char lead = b(0);
        if (lead >= 0xc2 && lead <= 0xdf)
            return end - p >= 2 && tail(1) ? 2 : 0;
        if (lead >= 0xe0 && lead <= 0xef) {
            if (end - p < 3 || !tail(2))
                return 0;
            const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
            const unsigned char high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
            return b(1) >= low && b(1) <= high ? 3 : 0;
        }
        if (lead >= 0xf0 && lead <= 0xf4) {
            if (end - p < 4 || !tail(2) || !tail(3))
                return 0;
            const unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xf4 ? 0x8f : 0xbf; // nothing past U+10FFFF
            return b(1) >= low && b(1) <= high ? 4 : 0;
        }
        return 0;
    }

    // A string; leaves the cursor after its closing quote.
    bool string(Span &s)
    {
        if (!take('"'))
            return false;
        s.begin = m_p;
        s.plain = true;
        while (m_p != m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                s.end = m_p++;
                return true;
            }
            if (c < 0x80 && c != '\\') {
                ++m_p;
            } else if (c == '\\') {
                s.plain = false;
                if (m_end - m_p < 2)
                    return false;
                switch (m_p[1]) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    m_p += 2;
                    break;
                case 'u':
                    if (m_end - m_p < 6)
                        return false;
                    for (int i = 2; i < 6; ++i) {
                        if (hexValue(m_p[i]) < 0)
                            return false;
                    }
                    m_p += 6;
                    break;
                default:
                    return false;
                }
            } else {
                const int n = utf8Length(m_p, m_end);
                if (n == 0)
                    return false;
                m_p += n;
            }
        }
        return false;
    }

    // The text of a string read by string(). Short plain texts (colours, fonts, shapes) repeat
    // across the whole file: those share one copy.
    bool decode(const Span &s, QString &out, bool shared)
    {
        if (s.plain) {
            const qsizetype n = s.end - s.begin;
            if (!shared || n > 32) {
                out = QString::fromUtf8(s.begin, n);
                return true;
            }
            for (const auto &known : m_shared) {
                if (known.first.size() == n && std::memcmp(known.first.constData(), s.begin, size_t(n)) == 0) {
                    out = known.second;
                    return true;
                }
            }
            out = QString::fromUtf8(s.begin, n);
            if (m_shared.size() < 64)
                m_shared.emplace_back(QByteArray(s.begin, n), out);
            return true;
        }
        // With escapes: each escape is one UTF-16 unit, as the JSON parser reads it (a lone
        // surrogate stays as it is).
        m_units.clear();
        for (const char *p = s.begin; p != s.end;) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x80 && c != '\\') {
                m_units.push_back(c);
                ++p;
            } else if (c == '\\') {
                char16_t unit = 0;
                switch (p[1]) {
                case 'b': unit = u'\b'; break;
                case 'f': unit = u'\f'; break;
                case 'n': unit = u'\n'; break;
                case 'r': unit = u'\r'; break;
                case 't': unit = u'\t'; break;
                case 'u':
                    unit = char16_t(hexValue(p[2]) << 12 | hexValue(p[3]) << 8 | hexValue(p[4]) << 4
                                    | hexValue(p[5]));
                    p += 4;
                    break;
                default: unit = char16_t(p[1]); // " \ /
                }
                m_units.push_back(unit);
                p += 2;
            } else {
                const int n = utf8Length(p, s.end);
                char32_t code = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
                for (int i = 1; i < n; ++i)
                    code = code << 6 | (static_cast<unsigned char>(p[i]) & 0x3f);
                if (QChar::requiresSurrogates(code)) {
                    m_units.push_back(QChar::highSurrogate(code));
                    m_units.push_back(QChar::lowSurrogate(code));
                } else {
                    m_units.push_back(char16_t(code));
                }
                p += n;
            }
        }
        out = QString(reinterpret_cast<const QChar *>(m_units.data()), qsizetype(m_units.size()));
        return true;
    }

    // A number as the JSON parser reads it: finite, a zero without sign; anything it might read
    // otherwise (out of range, subnormal) is left to it.
    bool number(double &out)
    {
        space();
        const char *start = m_p;
        const bool negative = m_p != m_end && *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return false;
        // The digits as a whole number times a power of ten, while they fit in 64 bits.
        quint64 mantissa = 0;
        int scale = 0;
        bool exact = true;
        const auto digit = [&](char c, bool fraction) {
            if (mantissa < 100000000000000000ULL)
                mantissa = mantissa * 10 + quint64(c - '0');
            else
                exact = false;
            scale -= fraction ? 1 : 0;
        };
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p != m_end && isDigit(*m_p))
                digit(*m_p++, false);
        }
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p != m_end && isDigit(*m_p))
                digit(*m_p++, true);
        }
        const char *mantissaEnd = m_p;
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            const bool negativeExponent = m_p != m_end && *m_p == '-';
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            int exponent = 0;
            while (m_p != m_end && isDigit(*m_p)) {
                exponent = std::min(exponent * 10 + (*m_p++ - '0'), 100000);
            }
            scale += negativeExponent ? -exponent : exponent;
        }
        // A whole number below 2^53 times or divided by a power of ten up to 10^22: both exact,
        // so the one rounding of the product or quotient gives the nearest double.
        static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (exact && mantissa == 0) {
            out = 0.0; // the parser keeps no sign on zero
            return true;
        }
        if (exact && mantissa <= (quint64(1) << 53) && scale >= -22 && scale <= 22) {
            const double m = double(mantissa);
            const double d = scale < 0 ? m / kPowersOfTen[-scale] : m * kPowersOfTen[scale];
            out = negative ? -d : d;
            return true;
        }
        double d = 0;
        const auto r = std::from_chars(start, m_p, d);
        if (r.ec != std::errc() || r.ptr != m_p || !std::isfinite(d)
            || (d != 0 && std::fabs(d) < std::numeric_limits<double>::min()))
            return false;
        if (d == 0) {
            // Zero only from zero digits; anything else underflowed.
            for (const char *p = start; p != mantissaEnd; ++p) {
                if (*p >= '1' && *p <= '9')
                    return false;
            }
            d = 0.0;
        }
        out = d;
        return true;
    }

    // Any value, read and dropped (members this program does not know).
    bool skipValue(int depth)
    {
        space();
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '"': {
            Span s;
            return string(s);
        }
        case '{':
            if (depth >= kMaxDepth)
                return false;
            ++m_p;
            if (take('}'))
                return true;
            do {
                Span key;
                if (!string(key) || !take(':') || !skipValue(depth + 1))
                    return false;
            } while (take(','));
            return take('}');
        case '[':
            if (depth >= kMaxDepth)
                return false;
            ++m_p;
            if (take(']'))
                return true;
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        case 't': return takeWord("true", 4);
        case 'f': return takeWord("false", 5);
        case 'n': return takeWord("null", 4);
        default: {
            double d;
            return number(d);
        }
        }
    }

    // Typed members: a required one must have its type; an optional one may also be null.
    bool readString(QString &out, bool shared = false)
    {
        Span s;
        return string(s) && decode(s, out, shared);
    }
    bool readOptional(std::optional<QString> &out, bool shared = false)
    {
        if (null())
            return true;
        return readString(out.emplace(), shared);
    }
    bool readOptional(std::optional<double> &out)
    {
        if (null())
            return true;
        return number(out.emplace());
    }
    bool readOptional(std::optional<bool> &out)
    {
        space();
        if (takeWord("null", 4))
            return true;
        if (takeWord("true", 4))
            out = true;
        else if (takeWord("false", 5))
            out = false;
        else
            return false;
        return true;
    }
    bool readId(QUuid &out)
    {
        Span s;
        if (!string(s) || !s.plain || s.end - s.begin != 36)
            return false;
        for (int i = 0; i < 36; ++i) {
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen ? s.begin[i] != '-' : hexValue(s.begin[i]) < 0)
                return false;
        }
        out = QUuid::fromString(QLatin1StringView(s.begin, 36));
        return true;
    }
    bool readKind(BoardItem::Kind &out)
    {
        static const std::array<QByteArray, 5> names = [] {
            std::array<QByteArray, 5> n;
            for (int k = 0; k < 5; ++k)
                n[size_t(k)] = kindName(BoardItem::Kind(k)).toLatin1();
            return n;
        }();
        Span s;
        if (!string(s) || !s.plain)
            return false;
        for (int k = 0; k < 5; ++k) {
            if (s.view() == QByteArrayView(names[size_t(k)])) {
                out = BoardItem::Kind(k);
                return true;
            }
        }
        return false;
    }

    // Calls `member(name)` for each member of an object, the cursor on the member's value.
    // Names with escapes are left to the parser.
    template<typename Member>
    bool object(Member &&member)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            Span key;
            if (!string(key) || !key.plain || !take(':') || !member(key.view()))
                return false;
        } while (take(','));
        return take('}');
    }

    template<typename Element>
    bool array(Element &&element)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            if (!element())
                return false;
        } while (take(','));
        return take(']');
    }

    // The number of elements of a board's item or stroke array that starts here, without
    // moving on; 0 when it is no well-formed array or an element is too short to be an item or
    // a stroke (each holds an id of 36 characters): a damaged file never has room made for more
    // elements than its size could hold. Its read then finds the fault.
    qsizetype elementCount()
    {
        constexpr qsizetype kShortest = 40;
        const char *const start = m_p;
        qsizetype count = 0;
        const bool ok = array([&] {
            space();
            const char *const element = m_p;
            return skipValue(2) && m_p - element >= kShortest && ++count;
        });
        m_p = start;
        return ok ? count : 0;
    }

    // Marks a member as read; false when it was read before.
    static bool first(quint32 &seen, int bit)
    {
        const quint32 mask = quint32(1) << bit;
        if (seen & mask)
            return false;
        seen |= mask;
        return true;
    }

    // An item's members, in the order of their bits in readItem().
    static int itemMember(QByteArrayView key)
    {
        static constexpr const char *names[] = {
            "id", "kind", "x", "y", "w", "h", "text", "color", "created", "image", "shape", "fx",
            "fy", "font", "fs", "file", "tc", "block", "open", "icon", "fh", "remind",
            "remindVisit", "deco", "align"};
        for (int i = 0; i < int(std::size(names)); ++i) {
            if (key == QByteArrayView(names[i]))
                return i;
        }
        return -1;
    }

    bool readItem(BoardItem &it)
    {
        constexpr quint32 requiredMembers = (1u << 9) - 1; // id … created
        quint32 seen = 0;
        const bool ok = object([&](QByteArrayView key) {
            const int member = itemMember(key);
            if (member < 0)
                return skipValue(2);
            if (!first(seen, member))
                return false;
            switch (member) {
            case 0: return readId(it.id);
            case 1: return readKind(it.kind);
            case 2: return number(it.x);
            case 3: return number(it.y);
            case 4: return number(it.w);
            case 5: return number(it.h);
            case 6: return readString(it.text);
            case 7: return readString(it.color, true);
            case 8: return number(it.created);
            case 9: return readOptional(it.image);
            case 10: return readOptional(it.shape, true);
            case 11: return readOptional(it.fx);
            case 12: return readOptional(it.fy);
            case 13: return readOptional(it.font, true);
            case 14: return readOptional(it.fs);
            case 15: return readOptional(it.file);
            case 16: return readOptional(it.tc, true);
            case 17: return readOptional(it.block, true);
            case 18: return readOptional(it.open);
            case 19: return readOptional(it.icon, true);
            case 20: return readOptional(it.fh);
            case 21: return readOptional(it.remind);
            case 22: return readOptional(it.remindVisit);
            case 23: return readOptional(it.deco);
            case 24: return readOptional(it.align, true);
            }
            return false;
        });
        return ok && (seen & requiredMembers) == requiredMembers;
    }

    bool readPoint()
    {
        double x = 0, y = 0;
        if (!take('[') || !number(x) || !take(',') || !number(y) || !take(']'))
            return false;
        m_points.emplace_back(x, y);
        return true;
    }

    bool readStroke(Stroke &stroke)
    {
        enum : quint32 { Id, Color, Created, Points };
        constexpr quint32 requiredMembers = 1u << Id | 1u << Color | 1u << Created | 1u << Points;
        quint32 seen = 0;
        const bool ok = object([&](QByteArrayView key) {
            if (key == QByteArrayView("id"))
                return first(seen, Id) && readId(stroke.id);
            if (key == QByteArrayView("color"))
                return first(seen, Color) && readString(stroke.color, true);
            if (key == QByteArrayView("created"))
                return first(seen, Created) && number(stroke.created);
            if (key == QByteArrayView("points")) {
                if (!first(seen, Points))
                    return false;
                m_points.clear();
                if (!array([&] { return readPoint(); }))
                    return false;
                stroke.points = QList<QPointF>(m_points.begin(), m_points.end());
                return true;
            }
            return skipValue(2);
        });
        return ok && (seen & requiredMembers) == requiredMembers;
    }

    bool readBoard(Board &board)
    {
        enum : quint32 { Items, Strokes, Title, CustomTitle, RefW, RefH };
        constexpr quint32 requiredMembers = 1u << Items | 1u << Strokes | 1u << Title;
        quint32 seen = 0;
        const bool ok = object([&](QByteArrayView key) {
            if (key == QByteArrayView("items")) {
                if (!first(seen, Items))
                    return false;
                // Counted first, then read in place into one exact allocation: no item is
                // moved while a large board is read.
                board.items.reserve(elementCount());
                return array([&] { return readItem(board.items.emplaceBack()); });
            }
            if (key == QByteArrayView("strokes")) {
                if (!first(seen, Strokes))
                    return false;
                board.strokes.reserve(elementCount());
                return array([&] { return readStroke(board.strokes.emplaceBack()); });
            }
            if (key == QByteArrayView("title"))
                return first(seen, Title) && readString(board.title);
            if (key == QByteArrayView("customTitle"))
                return first(seen, CustomTitle) && readOptional(board.customTitle);
            if (key == QByteArrayView("refW"))
                return first(seen, RefW) && readOptional(board.refW);
            if (key == QByteArrayView("refH"))
                return first(seen, RefH) && readOptional(board.refH);
            return skipValue(1);
        });
        return ok && (seen & requiredMembers) == requiredMembers;
    }

    const char *m_p;
    const char *const m_end;
    std::vector<QPointF> m_points;    // the stroke being read
    std::vector<char16_t> m_units;    // a string with escapes, decoded
    std::vector<std::pair<QByteArray, QString>> m_shared;
};

} // namespace

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    // Exactly the 36-character form with hyphens, digits in either case; no braces.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text.at(i) != u'-' : !isHexDigit(text.at(i)))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QJsonObject itemToJson(const BoardItem &item)
{
    QJsonObject o;
    o.insert("id"_L1, uuidText(item.id));
    o.insert("kind"_L1, kindName(item.kind));
    o.insert("x"_L1, required(item.x));
    o.insert("y"_L1, required(item.y));
    o.insert("w"_L1, required(item.w));
    o.insert("h"_L1, required(item.h));
    o.insert("text"_L1, item.text);
    o.insert("color"_L1, item.color);
    putOptional(o, "image"_L1, item.image);
    o.insert("created"_L1, required(item.created));
    putOptional(o, "shape"_L1, item.shape);
    putOptional(o, "fx"_L1, item.fx);
    putOptional(o, "fy"_L1, item.fy);
    putOptional(o, "font"_L1, item.font);
    putOptional(o, "fs"_L1, item.fs);
    putOptional(o, "file"_L1, item.file);
    putOptional(o, "tc"_L1, item.tc);
    putOptional(o, "block"_L1, item.block);
    putOptional(o, "open"_L1, item.open);
    putOptional(o, "icon"_L1, item.icon);
    putOptional(o, "fh"_L1, item.fh);
    putOptional(o, "remind"_L1, item.remind);
    putOptional(o, "remindVisit"_L1, item.remindVisit);
    putOptional(o, "deco"_L1, item.deco);
    putOptional(o, "align"_L1, item.align);
    return o;
}

QJsonObject strokeToJson(const Stroke &stroke)
{
    QJsonArray points;
    for (const QPointF &p : stroke.points)
        points.append(pointToJson(p));
    QJsonObject o;
    o.insert("id"_L1, uuidText(stroke.id));
    o.insert("color"_L1, stroke.color);
    o.insert("points"_L1, points);
    o.insert("created"_L1, required(stroke.created));
    return o;
}

QJsonObject boardToJson(const Board &board)
{
    QJsonArray items;
    for (const BoardItem &item : board.items)
        items.append(itemToJson(item));
    QJsonArray strokes;
    for (const Stroke &stroke : board.strokes)
        strokes.append(strokeToJson(stroke));
    QJsonObject o;
    o.insert("items"_L1, items);
    o.insert("strokes"_L1, strokes);
    o.insert("title"_L1, board.title);
    putOptional(o, "customTitle"_L1, board.customTitle);
    putOptional(o, "refW"_L1, board.refW);
    putOptional(o, "refH"_L1, board.refH);
    return o;
}

std::optional<BoardItem> itemFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    BoardItem item;
    QString kind;
    if (!readId(o, item.id) || !readRequired(o, "kind"_L1, kind))
        return std::nullopt;
    const auto k = kindFromName(kind);
    if (!k)
        return std::nullopt;
    item.kind = *k;
    const bool ok = readRequired(o, "x"_L1, item.x) && readRequired(o, "y"_L1, item.y)
                    && readRequired(o, "w"_L1, item.w) && readRequired(o, "h"_L1, item.h)
                    && readRequired(o, "text"_L1, item.text) && readRequired(o, "color"_L1, item.color)
                    && readOptional(o, "image"_L1, item.image)
                    && readRequired(o, "created"_L1, item.created)
                    && readOptional(o, "shape"_L1, item.shape) && readOptional(o, "fx"_L1, item.fx)
                    && readOptional(o, "fy"_L1, item.fy) && readOptional(o, "font"_L1, item.font)
                    && readOptional(o, "fs"_L1, item.fs) && readOptional(o, "file"_L1, item.file)
                    && readOptional(o, "tc"_L1, item.tc) && readOptional(o, "block"_L1, item.block)
                    && readOptional(o, "open"_L1, item.open) && readOptional(o, "icon"_L1, item.icon)
                    && readOptional(o, "fh"_L1, item.fh) && readOptional(o, "remind"_L1, item.remind)
                    && readOptional(o, "remindVisit"_L1, item.remindVisit)
                    && readOptional(o, "deco"_L1, item.deco) && readOptional(o, "align"_L1, item.align);
    if (!ok)
        return std::nullopt;
    return item;
}

std::optional<Stroke> strokeFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Stroke stroke;
    if (!readId(o, stroke.id) || !readRequired(o, "color"_L1, stroke.color)
        || !readRequired(o, "created"_L1, stroke.created))
        return std::nullopt;
    const QJsonValue points = o.value("points"_L1);
    if (!points.isArray())
        return std::nullopt;
    const QJsonArray array = points.toArray();
    stroke.points.reserve(array.size());
    for (const QJsonValue &p : array) {
        if (!p.isArray())
            return std::nullopt;
        const QJsonArray xy = p.toArray();
        if (xy.size() != 2 || !xy.at(0).isDouble() || !xy.at(1).isDouble())
            return std::nullopt;
        const double x = xy.at(0).toDouble();
        const double y = xy.at(1).toDouble();
        if (!std::isfinite(x) || !std::isfinite(y))
            return std::nullopt;
        stroke.points.append(QPointF(x, y));
    }
    return stroke;
}

std::optional<Board> boardFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue items = o.value("items"_L1);
    const QJsonValue strokes = o.value("strokes"_L1);
    if (!items.isArray() || !strokes.isArray())
        return std::nullopt;
    Board board;
    if (!readRequired(o, "title"_L1, board.title) || !readOptional(o, "customTitle"_L1, board.customTitle)
        || !readOptional(o, "refW"_L1, board.refW) || !readOptional(o, "refH"_L1, board.refH))
        return std::nullopt;
    const QJsonArray itemArray = items.toArray();
    board.items.reserve(itemArray.size());
    for (const QJsonValue &v : itemArray) {
        auto item = itemFromJson(v);
        if (!item)
            return std::nullopt;
        board.items.append(std::move(*item));
    }
    const QJsonArray strokeArray = strokes.toArray();
    board.strokes.reserve(strokeArray.size());
    for (const QJsonValue &v : strokeArray) {
        auto stroke = strokeFromJson(v);
        if (!stroke)
            return std::nullopt;
        board.strokes.append(std::move(*stroke));
    }
    return board;
}

namespace {

void encodeInto(const QString &key, const Board &board, QByteArray &out, const EncodedMember *previous,
                std::vector<std::pair<qsizetype, qsizetype>> *strokeText)
{
    out.resize(0); // keeps the allocation when it is not shared
    qsizetype estimate = 256 + key.size() * 3 + board.items.size() * 400;
    for (const Stroke &stroke : board.strokes)
        estimate += 200 + stroke.points.size() * 110;
    if (out.capacity() < estimate)
        out.reserve(estimate);
    out.append("    ", 4);
    FileWriter(out, previous, strokeText).keyAndBoard(key, board);
}

} // namespace

QByteArray encodeBoardMember(const QString &key, const Board &board)
{
    QByteArray out;
    encodeInto(key, board, out, nullptr, nullptr);
    return out;
}

void encodeBoardMember(const QString &key, const Board &board, EncodedMember &member, QByteArray &scratch)
{
    std::vector<std::pair<qsizetype, qsizetype>> strokeText;
    encodeInto(key, board, scratch, &member, &strokeText);
    if (scratch.size() >= scratch.capacity() / 2) {
        // Mostly used: the member takes the buffer, and the old text's becomes the scratch.
        member.text.swap(scratch);
    } else {
        // A member is kept in a buffer of about its size: the scratch buffer takes the growth.
        member.text = QByteArray(scratch.constData(), scratch.size());
    }
    member.strokes = board.strokes;
    member.strokeText = std::move(strokeText);
}

void joinBoardMembers(const EncodedMembers &members, QByteArray &out)
{
    qsizetype size = 4;
    for (const auto &m : members)
        size += m.second.text.size() + 2;
    out.resize(0);
    if (out.capacity() < size)
        out.reserve(size);
    out.append("{\n", 2);
    bool first = true;
    for (const auto &m : members) {
        if (!first)
            out.append(",\n", 2);
        first = false;
        out.append(m.second.text.constData(), m.second.text.size());
    }
    if (!first)
        out.append('\n');
    out.append("}\n", 2);
}

QByteArray joinBoardMembers(const EncodedMembers &members)
{
    QByteArray out;
    joinBoardMembers(members, out);
    return out;
}

QByteArray encodeBoards(const BoardMap &boards)
{
    EncodedMembers members;
    for (auto it = boards.cbegin(); it != boards.cend(); ++it)
        members[it.key()].text = encodeBoardMember(it.key(), it.value());
    return joinBoardMembers(members);
}

std::optional<BoardMap> decodeBoardsFromJsonTree(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    BoardMap boards;
    boards.reserve(root.size());
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        auto board = boardFromJson(it.value());
        if (!board)
            return std::nullopt;
        boards.insert(it.key(), std::move(*board));
    }
    return boards;
}

std::optional<BoardMap> decodeBoards(const QByteArray &bytes)
{
    // A file as this program writes it is read directly; whatever that reader does not take on
    // (a damaged file, or JSON in forms this program never writes) goes through the parser.
    if (auto boards = FileReader(bytes).boards())
        return boards;
    auto boards = decodeBoardsFromJsonTree(bytes);
#ifdef __GLIBC__
    // The tree's small blocks were freed among the boards just read, where the allocator would
    // keep them for the rest of the session: give those pages back.
    malloc_trim(0);
#endif
    return boards;
}

} // namespace corkle
