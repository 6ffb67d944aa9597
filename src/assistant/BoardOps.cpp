// The board-operation language: the JSON operation list of a typed command, applied to one
// working copy of the open board.

#include "assistant/BoardOps.h"

#include "assistant/DatePhrases.h"
#include "assistant/TextFold.h"
#include "model/AppState.h"
#include "model/ReminderTime.h"
#include "model/TextCut.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corkle::BoardOps {

namespace {

// The limit is passed to leftGraphemes, so a long text is cut between graphemes and not inside
// one.
constexpr qsizetype kMaxText = 2000;
// The text colour given to notes whose background counts as dark.
const QString kLightInk = QStringLiteral("F3F0E6");

// Spaces and tabs only (a line break is content here).
QString trimSpacesTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// A whole number: an integer as it is, a fraction truncated toward zero, a string of an optional
// sign and digits. Numbers outside the 64-bit range (and strings too long for it) are none.
std::optional<qint64> num(const QJsonValue &value)
{
    // An integer is read through the variant so that it keeps its full 64-bit value; a detour
    // through double would round large ones. Fractions go through the double path: 2.9 gives 2 and
    // -2.9 gives -2.
    if (value.isDouble()) {
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return v.toLongLong();
        const double d = value.toDouble();
        // [-2^63, 2^63): every double in it converts exactly after truncation.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            return std::nullopt;
        return qint64(std::trunc(d));
    }
    if (value.isString())
        return DatePhrases::wholeNumber(value.toString());
    return std::nullopt;
}

// Lower-cased text of a mode word; a missing or non-text value gives the default.
QString modeWord(const QJsonObject &op, QLatin1StringView key, const QString &fallback)
{
    const QJsonValue v = op.value(key);
    if (!v.isString())
        return fallback;
    return v.toString().toLower();
}

// Six upper-case hexadecimal digits from op[key], or none.
std::optional<QString> colorValue(const QJsonObject &op, QLatin1StringView key)
{
    // "#f5c84c" gives "F5C84C", while the short form "#fff" leaves three digits and gives none.
    // Callers treat none as no colour given.
    const QJsonValue v = op.value(key);
    if (!v.isString())
        return std::nullopt;
    QString hex = v.toString().toUpper();
    hex.remove(QLatin1Char('#'));
    if (hex.size() != 6)
        return std::nullopt;
    for (QChar c : std::as_const(hex)) {
        const bool digit = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit)
            return std::nullopt;
    }
    return hex;
}

// Dark by the 0.299/0.587/0.114 weights; a text that does not read as hexadecimal counts as
// white.
bool dark(const QString &hex)
{
    // A leading sign is accepted and set aside, since the digits are checked and converted without
    // it.
    QStringView digits(hex);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    bool ok = !digits.isEmpty();
    for (QChar c : digits) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            ok = false;
            break;
        }
    }
    // White is the starting value, and it also returns when the digits overflow 64 bits.
    quint64 value = 0xFFFFFF;
    if (ok) {
        value = digits.toULongLong(&ok, 16);
        if (!ok)
            value = 0xFFFFFF;
        else if (negative)
            value = quint64(0) - value;
    }
    const double r = double((value >> 16) & 0xFF);
    const double g = double((value >> 8) & 0xFF);
    const double b = double(value & 0xFF);
    // The limit is exclusive at half brightness: 7F7F7F gives 127 / 255 = 0.498 and is dark,
    // 808080 gives 0.502 and is not. Pure blue, 0000FF, gives 0.114 and is dark.
    return (0.299 * r + 0.587 * g + 0.114 * b) / 255.0 < 0.5;
}

// List prefixes stay outside marks.
std::pair<QString, QString> splitLead(const QString &line)
{
    for (const char16_t *lead : {u"☐ ", u"☑ ", u"• ", u"- "}) {
        const QStringView l(lead);
        if (line.startsWith(l))
            return {l.toString(), line.mid(l.size())};
    }
    // Numbered lines count as list lines too: "12. Milk" splits into "12. " and "Milk". The dot
    // and the space must both follow the digits, so "3.5 litres" has no prefix.
    qsizetype i = 0;
    while (i < line.size() && line.at(i) >= QLatin1Char('0') && line.at(i) <= QLatin1Char('9'))
        ++i;
    if (i > 0 && i + 1 < line.size() && line.at(i) == QLatin1Char('.') && line.at(i + 1) == QLatin1Char(' '))
        return {line.left(i + 2), line.mid(i + 2)};
    return {QString(), line};
}

// Puts the marker around the first match of the given words, or, without usable words, around
// whole lines: the first non-blank one for a title, otherwise each non-blank one.
QString mark(const QString &text, const QString &marker, bool title, const std::optional<QString> &words)
{
    if (words) {
        const QString w = trimSpacesTabs(*words);
        if (!w.isEmpty()) {
            // The search ignores case and takes the first match. If the words do not occur, the
            // text comes back unchanged rather than being marked as a whole.
            const qsizetype at = text.indexOf(w, 0, Qt::CaseInsensitive);
            if (at < 0)
                return text;
            QString out = text;
            // The closing marker goes in first so that the start index still holds: "Buy milk
            // today" with "milk" at 4 becomes "Buy **milk** today".
            out.insert(at + w.size(), marker);
            out.insert(at, marker);
            return out;
        }
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // Earlier markers of the same sort are removed before the line is wrapped, so marking
        // twice does not nest them: "- **Milk** now" becomes "- **Milk now**".
        QString bare = line;
        bare.remove(marker);
        bare = trimSpacesTabs(bare);
        if (bare.isEmpty())
            continue;
        const auto [lead, body] = splitLead(bare);
        line = lead + marker + body + marker;
        if (title)
            break;
    }
    return lines.join(QLatin1Char('\n'));
}

// Applies the operations in order to its own copy of the board, so a list that is stopped halfway
// leaves the application state untouched. Item numbers resolve through m_ids to an id, and from
// there through m_position to a place in the item list. Deletions wait in m_pending, which keeps
// those places valid between operations.
class Executor
{
public:
    // The time is read once, so every operation of the list reckons with the same moment.
    Executor(AppState &state, const QList<QUuid> &ids, double width, const QString &request)
        : m_ids(ids), m_width(width), m_request(request),
          m_board(state.board()), m_now(state.now())
    {
        double lowest = 0;
        bool any = false;
        for (const BoardItem &item : std::as_const(m_board.items)) {
            const double bottom = item.y + item.h;
            lowest = any ? std::max(lowest, bottom) : bottom;
            any = true;
        }
        // New items start 24 below the lowest bottom edge on the board, or at (24, 24) on an empty
        // one.
        m_nextX = 24;
        m_nextY = any ? lowest + 24 : 24;
        rebuildPositions();
    }

    // An entry that is not an object reads as an empty one, has no name and is skipped. False
    // means a limit was passed, and the caller must then discard the working copy.
    bool run(const QJsonArray &ops)
    {
        for (const QJsonValue &value : ops) {
            const QJsonObject op = value.toObject();
            const QString name = op.value(QLatin1StringView("op")).toString().toLower();
            if (!apply(name, op))
                return false;
        }
        finishDeletions();
        return true;
    }

    // Moves the board out, so the executor must not be used for further operations afterwards.
    Board takeBoard() { return std::move(m_board); }
    const std::optional<QString> &followUp() const { return m_followUp; }

private:
    // --- Working state -----------------------------------------------------------------------
    void rebuildPositions()
    {
        // Walking backwards lets the first item with a given id overwrite later ones. Needed after
        // each removal, since the items behind a removed one move up.
        m_position.clear();
        m_position.reserve(m_board.items.size());
        for (int i = int(m_board.items.size()) - 1; i >= 0; --i)
            m_position.insert(m_board.items[i].id, i);
    }

    void finishDeletions()
    {
        if (m_pending.isEmpty())
            return;
        // Removal goes by id, so all items sharing a pending id disappear together.
        m_board.items.removeIf([&](const BoardItem &item) { return m_pending.contains(item.id); });
        m_pending.clear();
        rebuildPositions();
    }

    void append(BoardItem item)
    {
        // The size before appending is the new item's position, and the id is read here before the
        // item is moved away.
        m_position.insert(item.id, int(m_board.items.size())); // a fresh id: no earlier item has it
        m_board.items.append(std::move(item));
    }

    // The id that an item number names, or none.
    std::optional<QUuid> uuid(const QJsonValue &value) const
    {
        const std::optional<qint64> n = num(value);
        // Numbers count from 1 and index m_ids. Zero, negative numbers and those past the end name
        // nothing.
        if (!n || *n < 1 || *n > m_ids.size())
            return std::nullopt;
        return m_ids[qsizetype(*n - 1)];
    }

    // Positions of the targets named by "i"; false when the list grows past the target limit.
    bool targets(const QJsonObject &op, QList<int> &out)
    {
        out.clear();
        const QJsonValue i = op.value(QLatin1StringView("i"));
        QList<QUuid> named;
        // The word "all" covers the ids known so far, including items added earlier in the same
        // list. Copies made by a duplicate operation are not among them, as they get no number.
        if (i.isString() && i.toString().toLower() == u"all") {
            named = m_ids;
        } else if (i.isArray()) {
            const QJsonArray list = i.toArray();
            // An array is charged by its full length before it is read, so entries that name
            // nothing count towards the limit as well.
            if (!count(list.size()))
                return false;
            for (const QJsonValue &v : list) {
                if (const std::optional<QUuid> id = uuid(v))
                    named.append(*id);
            }
        } else if (!i.isUndefined()) {
            if (const std::optional<QUuid> id = uuid(i))
                named.append(*id);
        }
        // The array was charged above; charging here too would count its targets twice.
        if (!i.isArray() && !count(named.size()))
            return false;
        out.reserve(named.size());
        for (const QUuid &id : std::as_const(named)) {
            // An id may no longer have an item, for instance when an arrange has carried out a
            // deletion; it is dropped here.
            const auto found = m_position.constFind(id);
            if (found != m_position.constEnd())
                out.append(*found);
        }
        return true;
    }

    bool count(qsizetype targets)
    {
        // The sum runs over the whole operation list, so many small operations reach the limit
        // just as one large one does.
        m_targets += targets;
        return m_targets <= kMaxTargets;
    }

    bool made(qsizetype items)
    {
        // Additions and duplicates draw on the same running total.
        m_made += items;
        return m_made <= kMaxNewItems;
    }

    // Raises the height until the text fits and does not lower it, so room that an item already
    // has is kept. Call it after a change to text, font, size or width.
    void fit(int pos)
    {
        BoardItem &item = m_board.items[pos];
        if (!item.carriesText())
            return;
        item.h = std::max(item.h, neededHeight(item.text, item.w, item.kind, item.fontChoice(), item.fontSize()));
    }

    // --- Operations ---------------------------------------------------------------------------
    // False stops the whole list (a limit was passed).
    bool apply(const QString &name, const QJsonObject &op)
    {
        if (name == u"add")
            return add(op);
        // Nothing happens on the board here. The name is handed back to the caller, and if several
        // such operations occur the last one stands.
        if (name == u"organize" || name == u"visual") {
            m_followUp = name;
            return true;
        }
        if (name == u"arrange")
            return arrange(op);

        // Everything else acts on targets.
        static const QSet<QString> targeted{
            QStringLiteral("edit"),   QStringLiteral("delete"),    QStringLiteral("duplicate"),
            QStringLiteral("color"),  QStringLiteral("textcolor"), QStringLiteral("highlight"),
            QStringLiteral("bold"),   QStringLiteral("plain"),     QStringLiteral("font"),
            QStringLiteral("textsize"), QStringLiteral("align"),   QStringLiteral("resize"),
            QStringLiteral("check"),  QStringLiteral("remind"),    QStringLiteral("move")};
        // Unknown names are skipped before their targets are read, so they use up nothing of the
        // target limit.
        if (!targeted.contains(name))
            return true;
        QList<int> at;
        if (!targets(op, at))
            return false;
        // An operation whose targets all fall away does nothing, and the list goes on.
        if (at.isEmpty())
            return true;

        if (name == u"edit")
            edit(op, at);
        else if (name == u"delete") {
            // Items are marked by id and stay on the working board for now, so later operations
            // may still reach them until an arrange or the end of the run removes them.
            for (int pos : std::as_const(at))
                m_pending.insert(m_board.items[pos].id);
        } else if (name == u"duplicate") {
            // The limit is checked before the first copy is made.
            if (!made(at.size()))
                return false;
            for (int pos : std::as_const(at)) {
                // Works on a full copy, since appending may reallocate the list and would leave a
                // reference into it dangling.
                BoardItem copy = m_board.items[pos];
                copy.id = QUuid::createUuid();
                copy.x += 24;
                copy.y += 24;
                // The copy starts without a reminder, so one reminder does not become two.
                copy.remind.reset();
                copy.remindVisit.reset();
                append(std::move(copy));
            }
        } else if (name == u"color")
            recolor(op, at);
        else if (name == u"textcolor") {
            if (const std::optional<QString> c = colorValue(op, QLatin1StringView("color"))) {
                for (int pos : std::as_const(at)) {
                    if (m_board.items[pos].carriesText())
                        m_board.items[pos].tc = *c;
                }
            }
        } else if (name == u"highlight" || name == u"bold")
            markText(name, op, at);
        else if (name == u"plain")
            plain(op, at);
        else if (name == u"font") {
            // A missing font word becomes an empty string and goes through the same name check as
            // a misspelt one; a name that fails it changes nothing.
            const QString font = modeWord(op, QLatin1StringView("font"), QString());
            if (fontChoiceFromName(font))
                forText(at, [&](BoardItem &item, int pos) {
                    item.font = font;
                    fit(pos);
                });
        } else if (name == u"textsize") {
            if (const std::optional<qint64> size = num(op.value(QLatin1StringView("size"))))
                forText(at, [&](BoardItem &item, int pos) {
                    // Sizes outside 10 to 60 are pulled to the nearer end: 4 becomes 10 and 200
                    // becomes 60.
                    item.fs = double(std::clamp<qint64>(*size, 10, 60));
                    fit(pos);
                });
        } else if (name == u"align") {
            const QString align = modeWord(op, QLatin1StringView("align"), QStringLiteral("left"));
            forText(at, [&](BoardItem &item, int) {
                // Left is stored as no alignment at all, and an unknown word is treated as left.
                if (align == u"center" || align == u"right")
                    item.align = align;
                else
                    item.align.reset();
            });
        } else if (name == u"resize")
            resize(op, at);
        else if (name == u"check")
            check(op, at);
        else if (name == u"remind")
            remind(op, at);
        else if (name == u"move")
            BoardOps::move(m_board, at, modeWord(op, QLatin1StringView("to"), QStringLiteral("top")));
        return true;
    }

    // Runs the change on the targets that carry text and passes over the rest, so an operation on
    // mixed targets does not fail. The change must not add or remove items, because it holds a
    // reference into the list.
    template <typename F>
    void forText(const QList<int> &at, F change)
    {
        for (int pos : at) {
            BoardItem &item = m_board.items[pos];
            if (item.carriesText())
                change(item, pos);
        }
    }

    bool add(const QJsonObject &op)
    {
        const QJsonValue textValue = op.value(QLatin1StringView("text"));
        // Blank or missing text adds nothing and takes up no item number, so the numbers of items
        // added later in the list depend on it.
        if (!textValue.isString() || trimSpacesTabs(textValue.toString()).isEmpty())
            return true;
        if (!made(1))
            return false;
        BoardItem item;
        item.id = QUuid::createUuid();
        item.created = dateFromDateTime(m_now);
        item.kind = modeWord(op, QLatin1StringView("kind"), QString()) == u"text" ? BoardItem::Kind::Text
                                                                               : BoardItem::Kind::Note;
        const bool text = item.kind == BoardItem::Kind::Text;
        item.x = m_nextX;
        item.y = m_nextY;
        item.w = text ? 240 : 200;
        // Line break signs are converted before the cut, so the limit applies to the text as it
        // will be stored.
        item.text = leftGraphemes(aiText(textValue.toString()), kMaxText);
        item.color = QStringLiteral("F5C84C");
        if (const std::optional<qint64> size = num(op.value(QLatin1StringView("size"))))
            item.fs = double(std::clamp<qint64>(*size, 10, 60));
        if (const std::optional<QString> c = colorValue(op, QLatin1StringView("color"))) {
            // For a text item the colour means the ink; for a note it means the background, and a
            // dark background brings light ink with it.
            if (text) {
                item.tc = *c;
            } else {
                item.color = *c;
                if (dark(*c))
                    item.tc = kLightInk;
            }
        }
        item.h = std::max(text ? 40.0 : 70.0,
                          neededHeight(item.text, item.w, item.kind, item.fontChoice(), item.fontSize()));
        // The new item takes the next number: with five ids given, the first added item can be
        // addressed as 6 by later operations. The id must be read before the item is moved away in
        // the next step.
        m_ids.append(item.id);
        append(std::move(item));
        // Items go three to a row: x runs 24, 244, 464, and the next value, 684, is past 680, so x
        // returns to 24 and y moves down by 190.
        m_nextX += 220;
        if (m_nextX > 680) {
            m_nextX = 24;
            m_nextY += 190;
        }
        return true;
    }

    void edit(const QJsonObject &op, const QList<int> &at)
    {
        const QJsonValue textValue = op.value(QLatin1StringView("text"));
        if (!textValue.isString())
            return;
        const QString text = aiText(textValue.toString());
        forText(at, [&](BoardItem &item, int pos) {
            // Identical text is left alone, so neither the cut nor the height adjustment touches
            // such an item.
            if (item.text == text)
                return;
            item.text = leftGraphemes(text, kMaxText);
            fit(pos);
        });
    }

    void recolor(const QJsonObject &op, const QList<int> &at)
    {
        const std::optional<QString> c = colorValue(op, QLatin1StringView("color"));
        if (!c)
            return;
        // The "text" key holds an ink colour in this operation, not content, and it matters for
        // notes alone.
        const std::optional<QString> ink = colorValue(op, QLatin1StringView("text"));
        for (int pos : at) {
            BoardItem &item = m_board.items[pos];
            switch (item.kind) {
            case BoardItem::Kind::Shape:
                item.color = *c;
                break;
            case BoardItem::Kind::Text:
                item.tc = *c;
                break;
            case BoardItem::Kind::Note:
                // A given ink wins. Otherwise a dark background gets light ink, and a light
                // background drops an ink that is itself light, as that would be hard to read on
                // it. A dark ink of the item's own survives on a light background.
                item.color = *c;
                if (ink)
                    item.tc = *ink;
                else if (dark(*c))
                    item.tc = kLightInk;
                else if (item.tc && !dark(*item.tc))
                    item.tc.reset();
                break;
            case BoardItem::Kind::Image:
            case BoardItem::Kind::File:
                break;
            }
        }
    }

    void markText(const QString &name, const QJsonObject &op, const QList<int> &at)
    {
        const QString marker = name == u"bold" ? QStringLiteral("**") : QStringLiteral("==");
        const bool title = modeWord(op, QLatin1StringView("part"), QStringLiteral("title")) != u"all";
        const QJsonValue w = op.value(QLatin1StringView("words"));
        // Words that are not a string count as absent, so the whole-line rule of mark applies.
        const std::optional<QString> words = w.isString() ? std::optional<QString>(w.toString()) : std::nullopt;
        forText(at, [&](BoardItem &item, int pos) {
            item.text = mark(item.text, marker, title, words);
            fit(pos);
        });
    }

    void plain(const QJsonObject &op, const QList<int> &at)
    {
        const QString which = modeWord(op, QLatin1StringView("mark"), QStringLiteral("all"));
        // The test is by exclusion: "bold" spares the highlights, "highlight" spares the bold, and
        // any other word removes both. The height needs no new fit, because neededHeight ignores
        // these marks.
        forText(at, [&](BoardItem &item, int) {
            if (which != u"bold")
                item.text.remove(QLatin1String("=="));
            if (which != u"highlight")
                item.text.remove(QLatin1String("**"));
        });
    }

    void resize(const QJsonObject &op, const QList<int> &at)
    {
        std::optional<double> factor;
        const QJsonValue scale = op.value(QLatin1StringView("scale"));
        // The scale must be a positive number and is held between 0.25 and 4, so 10 acts as 4. A
        // scale written as a string is ignored, whereas w and h may be strings of digits.
        if (scale.isDouble() && scale.toDouble() > 0)
            factor = std::clamp(scale.toDouble(), 0.25, 4.0);
        const std::optional<qint64> w = num(op.value(QLatin1StringView("w")));
        const std::optional<qint64> h = num(op.value(QLatin1StringView("h")));
        for (int pos : at) {
            BoardItem &item = m_board.items[pos];
            if (factor) {
                item.w = std::clamp(item.w * *factor, 60.0, 1600.0);
                item.h = std::clamp(item.h * *factor, 40.0, 1600.0);
                // The font follows the scale in whole steps: size 16 at scale 1.5 becomes 24.
                if (item.carriesText())
                    item.fs = std::clamp(std::round(item.fontSize() * *factor), 10.0, 60.0);
            }
            // An explicit width or height comes after the scale and replaces its result.
            if (w)
                item.w = double(std::clamp<qint64>(*w, 60, 1600));
            if (h)
                item.h = double(std::clamp<qint64>(*h, 40, 1600));
            // Comes last, so a requested height too small for the text is raised again.
            fit(pos);
        }
    }

    void check(const QJsonObject &op, const QList<int> &at)
    {
        const QJsonValue done = op.value(QLatin1StringView("done"));
        // Ticking is the default; a box is cleared when "done" is exactly false.
        const QString box = done.isBool() && !done.toBool() ? QStringLiteral("☐") : QStringLiteral("☑");

        std::optional<QSet<qint64>> filter;
        const QJsonValue lines = op.value(QLatin1StringView("lines"));
        if (lines.isArray()) {
            // An array sets a filter even if it holds no usable number, and then no line matches.
            // Without an array all box lines qualify.
            filter.emplace();
            for (const QJsonValue &v : lines.toArray()) {
                if (const std::optional<qint64> n = num(v))
                    filter->insert(*n);
            }
        }

        QStringList words;
        const QJsonValue w = op.value(QLatin1StringView("words"));
        if (w.isArray()) {
            for (const QJsonValue &v : w.toArray()) {
                if (v.isString())
                    words << foldText(v.toString());
            }
        } else if (w.isString()) {
            words << foldText(w.toString());
        }
        // Empty words would match each line. If none remain after folding, the word test is
        // skipped.
        words.removeAll(QString());

        forText(at, [&](BoardItem &item, int) {
            QStringList textLines = item.text.split(QLatin1Char('\n'));
            qint64 number = 0;
            for (QString &line : textLines) {
                qsizetype lead = 0;
                while (lead < line.size() && line.at(lead) == QLatin1Char(' '))
                    ++lead;
                // The box may be indented by spaces. Lines without one are left as they are and
                // get no number.
                if (lead >= line.size() || (line.at(lead) != u'☐' && line.at(lead) != u'☑'))
                    continue;
                ++number;
                if (filter && !filter->contains(number))
                    continue;
                if (!words.isEmpty()) {
                    const QString content = foldText(QStringView(line).mid(lead));
                    // One matching word is enough. Both sides were folded with the same function,
                    // so they compare alike.
                    const bool found = std::any_of(words.cbegin(), words.cend(),
                                                   [&](const QString &word) { return content.contains(word); });
                    if (!found)
                        continue;
                }
                line.replace(lead, 1, box);
            }
            item.text = textLines.join(QLatin1Char('\n'));
        });
    }

    void remind(const QJsonObject &op, const QList<int> &at)
    {
        const QJsonValue atValue = op.value(QLatin1StringView("at"));
        // A missing or non-text "at" clears both kinds of reminder.
        if (!atValue.isString()) {
            forText(at, [](BoardItem &item, int) {
                item.remind.reset();
                item.remindVisit.reset();
            });
            return;
        }
        const QString phrase = atValue.toString();
        // A phrase containing "visit" sets a reminder tied to a visit instead of a time. The two
        // kinds exclude each other, so setting one resets the other.
        if (phrase.toLower().contains(u"visit")) {
            forText(at, [](BoardItem &item, int) {
                item.remind.reset();
                item.remindVisit = true;
            });
            return;
        }
        const std::optional<QDateTime> time = DatePhrases::checkedDay(exactOrPhrase(phrase), m_request, m_now);
        // An unreadable time, or one not later than now, leaves the existing reminders in place.
        if (!time || !time->isValid() || *time <= m_now)
            return;
        const Date date = dateFromDateTime(*time);
        forText(at, [&](BoardItem &item, int) {
            item.remind = date;
            item.remindVisit.reset();
        });
    }

    // "yyyy-MM-dd HH:mm" in the local time zone, else a date phrase.
    std::optional<QDateTime> exactOrPhrase(const QString &phrase) const
    {
        // Sixteen characters hold a form such as "2031-05-04 09:30", with the space at index 10;
        // whatever follows them is ignored. If the day or time is invalid, the whole phrase goes
        // to the phrase reader.
        const QString head = phrase.left(16);
        if (head.size() == 16 && head.at(10) == QLatin1Char(' ')) {
            const QDate day = QDate::fromString(head.left(10), QStringLiteral("yyyy-MM-dd"));
            const QTime time = QTime::fromString(head.mid(11), QStringLiteral("HH:mm"));
            if (day.isValid() && time.isValid())
                return localMoment(day, time);
        }
        return DatePhrases::when(phrase, m_now);
    }

    bool arrange(const QJsonObject &op)
    {
        QList<QUuid> order;
        const QJsonValue orderValue = op.value(QLatin1StringView("order"));
        if (orderValue.isArray()) {
            const QJsonArray list = orderValue.toArray();
            // The order draws on the same target limit as the targets of other operations, counted
            // by its full length.
            if (!count(list.size()))
                return false;
            for (const QJsonValue &v : list) {
                if (const std::optional<QUuid> id = uuid(v))
                    order.append(*id);
            }
        }
        // Pending deletions must be carried out first, or the items about to vanish would take up
        // slots and leave holes in the layout. The order is kept as ids, so it survives the
        // changed positions.
        finishDeletions();
        BoardOps::layout(m_board, m_width, modeWord(op, QLatin1StringView("layout"), QStringLiteral("columns")),
                         order);
        return true;
    }

    QList<QUuid> m_ids;
    double m_width;
    QString m_request;
    Board m_board;
    QDateTime m_now;
    QHash<QUuid, int> m_position; // first position of each id on the working board
    // Ids marked for deletion whose items are still on the working board.
    QSet<QUuid> m_pending;
    double m_nextX = 24;
    double m_nextY = 24;
    std::optional<QString> m_followUp;
    qsizetype m_targets = 0;
    qsizetype m_made = 0;
};

} // namespace

// Either the whole list takes effect as one undo step or nothing does: an overlong list is refused
// before any work, and a list that passes a limit midway is dropped along with its working copy.
OpsResult applyOps(AppState &state, const QJsonArray &ops, const QList<QUuid> &ids, double width,
                   const QString &request)
{
    OpsResult result;
    if (ops.size() > kMaxOps) {
        result.refused = true;
        return result;
    }
    Executor executor(state, ids, width, request);
    if (!executor.run(ops)) {
        result.refused = true;
        return result;
    }
    // The undo point before the one assignment: the working copy started from the board as it is
    // now, which the undo point records.
    state.commit();
    state.setBoard(executor.takeBoard());
    result.followUp = executor.followUp();
    return result;
}

} // namespace corkle::BoardOps
