// The mind map: a centre note, the branches as blocks in a left and a right column, an arrow
// from the centre to each branch title, and the rest of the board below.

#include "assistant/BoardOps.h"

#include "model/AppState.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>

namespace corkle::BoardOps {

namespace {

constexpr double kBlockWidth = 220;
constexpr double kCentreWidth = 250;
constexpr double kTitleHeight = 42;
// Title height 42 plus a gap of 6.
constexpr double kTitleToNotes = 48;
constexpr double kNoteGap = 12;
// Comes on top of the kNoteGap that follows the last note of a block, so blocks stand 48 apart.
constexpr double kBlockGap = 36;
// 6 less than kColumnGap, so an arrow touches the centre note and stops 6 short of the branch
// title.
constexpr double kArrowWidth = 114;
constexpr double kColumnGap = 120;
const QString kPaper = QStringLiteral("F3F0E6");

// Lower-cased words of more than two characters (letters and digits).
QSet<QString> words(const QString &text)
{
    QSet<QString> out;
    const QString lower = text.toLower();
    qsizetype start = -1;
    // Counts characters, not UTF-16 units, so a letter stored as a surrogate pair counts once
    // towards the minimum of three.
    qsizetype letters = 0;
    const qsizetype n = lower.size();
    for (qsizetype i = 0; i <= n; ++i) {
        bool inside = false;
        qsizetype width = 1;
        if (i < n) {
            const QChar c = lower.at(i);
            char32_t ucs = c.unicode();
            if (c.isHighSurrogate() && i + 1 < n && lower.at(i + 1).isLowSurrogate()) {
                ucs = QChar::surrogateToUcs4(c, lower.at(i + 1));
                width = 2;
            }
            inside = QChar::isLetterOrNumber(ucs);
        }
        if (inside) {
            if (start < 0) {
                start = i;
                letters = 0;
            }
            ++letters;
        } else if (start >= 0) {
            if (letters > 2)
                out.insert(lower.mid(start, i - start));
            start = -1;
        }
        i += width - 1;
    }
    return out;
}

// The share of `a` that also occurs in `b`.
double share(const QSet<QString> &a, const QSet<QString> &b)
{
    // With nothing to look for, nothing is missing; this also avoids a division by zero.
    if (a.isEmpty())
        return 1;
    qsizetype common = 0;
    for (const QString &w : a) {
        if (b.contains(w))
            ++common;
    }
    return double(common) / double(a.size());
}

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

QString withoutMarks(QString text)
{
    text.remove(QLatin1String("**"));
    text.remove(QLatin1String("=="));
    return text;
}

// A branch on its way to the board. The height starts with the title and its gap, and grows by
// each note's height plus kNoteGap once the notes are known.
struct Block
{
    BoardItem title;
    QList<BoardItem> notes;
    double height = kTitleToNotes;
};

// Builds the parts that exist only for the map: centre, titles and arrows. The deco flag lets the
// next applyVisual() remove them. The size 24 for notes has to match the one used to measure the
// centre's height.
BoardItem decoration(BoardItem::Kind kind, double w, double h, const QString &text, const QString &color,
                     Date created)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.w = w;
    item.h = h;
    item.text = text;
    item.color = color;
    item.created = created;
    item.deco = true;
    if (kind != BoardItem::Kind::Shape) {
        item.font = fontChoiceName(FontChoice::Clean);
        item.fs = kind == BoardItem::Kind::Note ? 24 : 19;
    }
    return item;
}

BoardItem titleItem(const QString &title, const QString &color, Date created)
{
    return decoration(BoardItem::Kind::Text, kBlockWidth, kTitleHeight,
                      QStringLiteral("**") + title + QStringLiteral("**"), color, created);
}

// A new note of the map in the branch colour: a reworded note or a left-over line.
BoardItem wordedNote(const QString &text, const QString &color, Date created)
{
    // Without a deco flag, the note outlives the next map's clean-up as a normal one. Its font
    // stays unset while the height is measured with Script at 16, so those have to agree with the
    // defaults.
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = BoardItem::Kind::Note;
    item.w = kBlockWidth;
    item.h = std::max(70.0, neededHeight(text, kBlockWidth, BoardItem::Kind::Note, FontChoice::Script, 16));
    item.text = text;
    item.color = color;
    item.created = created;
    return item;
}

// A numbered note placed as it is: 220 wide, as high as its own text needs.
BoardItem placedNote(BoardItem item)
{
    item.w = kBlockWidth;
    item.h = std::max(70.0, neededHeight(item.text, kBlockWidth, item.kind, item.fontChoice(), item.fontSize()));
    return item;
}

} // namespace

// Builds the map in a copy of the board and hands it over with setBoard(). It first settles for
// each note whether the model's wording may replace it, then forms blocks, shares them between two
// columns and moves the rest of the board below. ids[0] is the note the model calls 1. Wording
// that strays too far gives way to the original text, and lines or notes the model skipped are
// added back.
void applyVisual(AppState &state, const VisualMap &map, const QList<QUuid> &ids)
{
    state.commit();
    Board board = state.board();
    // The centre, titles and arrows of an earlier map go first, or the new map would pile up on
    // them. An unset flag counts as a real note.
    board.items.removeIf([](const BoardItem &item) { return item.deco.value_or(false); });
    const Date now = dateFromDateTime(state.now());
    const qsizetype count = ids.size();

    // Filled from the back, so for a repeated id the first item on the board wins. These
    // positions, and the pointers numbered() returns, hold only until the numbered items are
    // removed further down.
    QHash<QUuid, int> position;
    for (int i = int(board.items.size()) - 1; i >= 0; --i)
        position.insert(board.items[i].id, i);
    // The board item of note number n, or null.
    const auto numbered = [&](qint64 n) -> const BoardItem * {
        if (n < 1 || n > count)
            return nullptr;
        const auto found = position.constFind(ids[qsizetype(n - 1)]);
        return found == position.constEnd() ? nullptr : &board.items[*found];
    };

    // Joined wording per note number.
    std::map<int, QString> joined;
    // A note may be split over several entries and branches, so its texts are joined and judged
    // together.
    for (const VisualMap::Branch &branch : map.branches) {
        for (const VisualMap::Note &note : branch.notes)
            joined[note.from] += QLatin1Char(' ') + note.text;
    }

    // Reworded numbers and the lines their wording leaves out.
    QSet<int> reworded;
    QHash<int, QStringList> leftOver;
    for (const auto &[number, wording] : joined) {
        const BoardItem *item = numbered(number);
        if (!item)
            continue;
        const QSet<QString> b = words(wording);
        const QSet<QString> a = words(item->text);
        // When under 30 percent of the note's words occur in the wording, the original is placed
        // instead. Of 10 words, 2 found (0.2) fail and 4 (0.4) pass. A note without words can't be
        // judged this way and goes on to the line check.
        if (!a.isEmpty() && share(a, b) < 0.3)
            continue;
        reworded.insert(number);
        const QString plainWording = withoutMarks(wording);
        for (const QString &line : item->text.split(QLatin1Char('\n'))) {
            const QString trimmed = trimSpacesTabs(line);
            if (trimmed.isEmpty())
                continue;
            const QSet<QString> lineWords = words(line);
            bool left;
            if (lineWords.isEmpty()) {
                // A line without words ("☐ oj") is kept unless the wording holds it.
                const QString bare = trimSpacesTabs(withoutMarks(trimmed));
                left = !bare.isEmpty() && !plainWording.contains(bare, Qt::CaseInsensitive);
            } else {
                // Half of a line's words are enough: "buy milk and eggs" has four, so wording with
                // milk and eggs (0.5) covers it, while milk alone (0.25) leaves it over.
                left = share(lineWords, b) < 0.5;
            }
            if (left)
                leftOver[number].append(trimmed);
        }
    }

    // Blocks.
    QList<Block> blocks;
    // Numbers and ids are tracked apart because two numbers may point to the same item. `named`
    // also takes in reworded numbers, which keeps their originals out of the rest block.
    QSet<int> placed;
    QSet<QUuid> placedIds;
    QSet<int> remindersGiven;
    QSet<int> named;
    for (const VisualMap::Branch &branch : map.branches) {
        Block block;
        block.title = titleItem(branch.title, branch.color, now);
        for (const VisualMap::Note &note : branch.notes) {
            named.insert(note.from);
            if (note.from < 1 || note.from > count)
                continue;
            // An entry with blank text falls through and places the original.
            if (reworded.contains(note.from) && !trimSpacesTabs(note.text).isEmpty()) {
                BoardItem item = wordedNote(note.text, branch.color, now);
                // The first rewording carries the note's reminder on.
                if (!remindersGiven.contains(note.from)) {
                    remindersGiven.insert(note.from);
                    if (const BoardItem *original = numbered(note.from)) {
                        item.remind = original->remind;
                        item.remindVisit = original->remindVisit;
                    }
                }
                block.notes.append(std::move(item));
                continue;
            }
            if (placed.contains(note.from))
                continue;
            const BoardItem *original = numbered(note.from);
            if (!original || placedIds.contains(original->id))
                continue;
            BoardItem item = placedNote(*original);
            if (item.kind == BoardItem::Kind::Note)
                item.color = branch.color;
            placed.insert(note.from);
            placedIds.insert(item.id);
            block.notes.append(std::move(item));
        }
        // Left-over lines follow the branch's own notes and are erased once used, so only the
        // first branch naming the number gets them.
        for (const VisualMap::Note &note : branch.notes) {
            const auto waiting = leftOver.find(note.from);
            if (waiting == leftOver.end())
                continue;
            for (const QString &line : std::as_const(*waiting))
                block.notes.append(wordedNote(line, branch.color, now));
            leftOver.erase(waiting);
        }
        if (block.notes.isEmpty())
            continue;
        // Two notes of height 70 give 48 + 82 + 82 = 212.
        for (const BoardItem &item : std::as_const(block.notes))
            block.height += item.h + kNoteGap;
        blocks.append(std::move(block));
    }

    // The numbered notes are still on the board at this point, so only the old decorations are
    // lost.
    if (blocks.isEmpty()) {
        state.setBoard(std::move(board));
        return;
    }

    // The rest: numbered notes no branch names.
    Block rest;
    rest.title = titleItem(QStringLiteral("…"), kPaper, now);
    // Without this block, a note the model forgot would vanish when the numbered ones are removed
    // below.
    for (qint64 n = 1; n <= count; ++n) {
        if (named.contains(int(n)))
            continue;
        const BoardItem *item = numbered(n);
        if (!item || placedIds.contains(item->id))
            continue;
        placedIds.insert(item->id);
        rest.notes.append(placedNote(*item));
    }
    if (!rest.notes.isEmpty()) {
        for (const BoardItem &item : std::as_const(rest.notes))
            rest.height += item.h + kNoteGap;
        blocks.append(std::move(rest));
    }

    // Everything numbered leaves the board; the map brings back what it uses.
    const QSet<QUuid> numberedIds(ids.cbegin(), ids.cend());
    board.items.removeIf([&](const BoardItem &item) { return numberedIds.contains(item.id); });

    // Columns: each block to the shorter one, the right one first.
    double leftRun = 0, rightRun = 0;
    QList<bool> onLeft;
    for (const Block &block : std::as_const(blocks)) {
        // A tie goes right, as for the first block. Heights 212, 130 and 130 bring right to 248,
        // left to 166, then left to 332.
        const bool left = leftRun < rightRun;
        onLeft.append(left);
        (left ? leftRun : rightRun) += block.height + kBlockGap;
    }
    // Takes off the gap added after the last block; an empty column would give -36, hence the max.
    const double leftHeight = std::max(0.0, leftRun - kBlockGap);
    const double rightHeight = std::max(0.0, rightRun - kBlockGap);
    const bool anyLeft = std::find(onLeft.cbegin(), onLeft.cend(), true) != onLeft.cend();
    // The left column needs 220 + 120 = 340; with a single block there is no such column and the
    // centre starts at 0.
    const double centreX = anyLeft ? kBlockWidth + kColumnGap : 0;

    BoardItem centre = decoration(BoardItem::Kind::Note, kCentreWidth, 0,
                                  QStringLiteral("**") + map.center + QStringLiteral("**"), kPaper, now);
    const double s = std::max(76.0, neededHeight(centre.text, kCentreWidth, BoardItem::Kind::Note,
                                                 FontChoice::Clean, 24));
    const double mapHeight = std::max({leftHeight, rightHeight, s});
    centre.x = centreX;
    centre.y = (mapHeight - s) / 2;
    centre.h = s;
    const double centreMiddle = centre.y + s / 2;

    QList<BoardItem> made;
    made.reserve(count + 4 * blocks.size() + 1);
    made.append(std::move(centre));
    // Stacks the blocks of one side downwards, centred on the map's height. Title and notes are
    // moved out of the block, so it can be laid out only once, and the arrow has to take its
    // colour before the title goes.
    const auto column = [&](bool left, double x, double arrowX, double height) {
        double y = (mapHeight - height) / 2;
        for (int b = 0; b < blocks.size(); ++b) {
            if (onLeft[b] != left)
                continue;
            Block &block = blocks[b];
            block.title.x = x;
            block.title.y = y;
            double noteY = y + kTitleToNotes;
            for (BoardItem &note : block.notes) {
                note.x = x;
                note.y = noteY;
                noteY += note.h + kNoteGap;
            }
            const double titleMiddle = y + kTitleHeight / 2;
            // The arrow's box spans from the title's middle to the centre's middle, and is at
            // least 2 high when they are level. With one block of 212 and a lower centre note, the
            // middles are 21 and 106, so the box starts at 21 and is 85 high.
            BoardItem arrow = decoration(BoardItem::Kind::Shape, kArrowWidth,
                                         std::max(2.0, std::abs(titleMiddle - centreMiddle)), QString(),
                                         block.title.color, now);
            arrow.shape = QStringLiteral("arrow");
            arrow.x = arrowX;
            arrow.y = std::min(titleMiddle, centreMiddle);
            arrow.fx = left;
            arrow.fy = titleMiddle < centreMiddle;
            made.append(std::move(block.title));
            made.append(std::move(block.notes));
            made.append(std::move(arrow));
            y += block.height + kBlockGap;
        }
    };
    // With both columns in use, left arrows run from 226 to 340 and right ones from 590 to 704,
    // with the right titles at 710.
    column(true, 0, kBlockWidth + 6, leftHeight);
    column(false, centreX + kCentreWidth + kColumnGap, centreX + kCentreWidth, rightHeight);

    // The rest of the board goes below the map.
    double top = 0;
    bool any = false;
    for (const BoardItem &item : std::as_const(board.items)) {
        top = any ? std::min(top, item.y) : item.y;
        any = true;
    }
    // Puts the topmost remaining item 50 below the map: a map height of 400 and a top of 130 give
    // a shift of 320, so it lands at 450. Strokes move by the same amount and keep their place
    // among the items. The map is appended afterwards, or it would shift too.
    const double shift = mapHeight + 50 - top;
    for (BoardItem &item : board.items)
        item.y += shift;
    for (Stroke &stroke : board.strokes) {
        for (QPointF &p : stroke.points)
            p.ry() += shift;
    }
    board.items.append(std::move(made));
    state.setBoard(std::move(board));
    // Works on the state, so it has to come after setBoard().
    tighten(state, 20);
}

} // namespace corkle::BoardOps
