// Notes the assistant writes: summaries and to-do lists, note splits, and topic groups.

#include "assistant/BoardOps.h"

#include "model/AppState.h"
#include "model/TextCut.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace corkle::BoardOps {

namespace {

constexpr qsizetype kMaxText = 2000;

// Sets just the id, kind and creation time; callers fill in place, size, text and colour.
BoardItem newNote(const AppState &state)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = BoardItem::Kind::Note;
    item.created = dateFromDateTime(state.now());
    return item;
}

} // namespace

void addAINote(AppState &state, const QString &text, const QString &color)
{
    state.commit();
    qsizetype lines = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            ++lines;
    }
    // Estimates the rows: one per 34 characters plus one per non-empty line. 340 characters in 5
    // lines give 10 + 5 = 15 rows and a height of 15 * 19 + 40 = 325. At least 3 rows are assumed
    // (97), and the cap of 420 is reached at 20.
    const qsizetype n = graphemeCount(text) / 34 + lines;
    const double height = std::min(double(std::max<qsizetype>(n, 3)) * 19 + 40, 420.0);

    BoardItem item = newNote(state);
    item.x = 24;
    item.y = 24;
    item.w = 230;
    item.h = height;
    item.text = leftGraphemes(text, kMaxText);
    item.color = color;
    state.updateBoard([&](Board &board) { board.items.append(std::move(item)); });
}

void replaceWithNotes(AppState &state, const std::optional<QUuid> &id, const QList<Piece> &pieces,
                      const QString &color, bool keepOriginal)
{
    // Returns before the original is removed, so an empty split can't lose the note.
    if (pieces.isEmpty())
        return;
    state.commit();
    // Works on a copy that setBoard() puts back in one step at the end.
    Board board = state.board();
    double originX = 24, originY = 24;
    if (id) {
        const auto found = std::find_if(board.items.begin(), board.items.end(),
                                        [&](const BoardItem &item) { return item.id == *id; });
        if (found != board.items.end()) {
            // Read before the erase, which invalidates `found`. If the id isn't on the board, the
            // pieces start at 24, 24 as they do without an id.
            originX = found->x;
            originY = found->y;
            if (keepOriginal)
                originY = found->y + found->h + 12;
            else
                board.items.erase(found);
        }
    }
    const int columns = pieces.size() <= 4 ? 2 : 3;
    for (int k = 0; k < pieces.size(); ++k) {
        const Piece &piece = pieces[k];
        BoardItem item = newNote(state);
        // Steps are the note size plus a gap of 12. With five pieces there are three columns, so k
        // = 4 lands in column 1, row 1: 172 right and 142 down from the origin.
        item.x = originX + (k % columns) * 172;
        item.y = originY + (k / columns) * 142;
        item.w = 160;
        item.h = 130;
        item.text = leftGraphemes(piece.text, kMaxText);
        item.color = color;
        if (piece.date && std::isfinite(*piece.date))
            item.remind = *piece.date;
        board.items.append(std::move(item));
    }
    state.setBoard(std::move(board));
}

void arrangeGroups(AppState &state, const QList<Group> &groups, double widthGiven)
{
    constexpr double kEdge = 16;
    constexpr double kColumn = 180;
    constexpr double kPitch = 208;
    const double width = std::isfinite(widthGiven) ? widthGiven : 0;
    // The minimum of 212 leaves room for one column: 212 - 16 + 0.5 = 196.5, and the first column
    // ends at 16 + 180 = 196. A width that isn't finite counts as 0 and gets this minimum.
    const double rightEdge = std::max(width, 212.0) - 16 + 0.5;

    state.commit();
    Board board = state.board();
    // Titles made below carry `deco`, so arranging again replaces them instead of piling up new
    // ones. This must precede the index map, since removal shifts positions.
    board.items.removeIf([](const BoardItem &item) { return item.deco.value_or(false); });

    QHash<QUuid, int> position;
    // Runs backwards so that, for a repeated id, the first item on the board wins.
    for (int i = int(board.items.size()) - 1; i >= 0; --i)
        position.insert(board.items[i].id, i);

    const Date now = dateFromDateTime(state.now());
    QSet<int> placed; // an item stands in one place only, however often it is named
    double left = kEdge, top = kEdge, lowest = kEdge;
    QList<BoardItem> titles;
    for (const Group &group : groups) {
        // The first column never wraps, which guarantees progress. At width 600 the limit is
        // 584.5; columns end at 196, 404 and 612, so the third group opens a new row.
        if (left > kEdge && left + kColumn > rightEdge) {
            top = lowest + 28;
            left = kEdge;
        }
        BoardItem title;
        title.id = QUuid::createUuid();
        title.kind = BoardItem::Kind::Text;
        title.x = left;
        title.y = top;
        title.w = kColumn;
        title.h = 52;
        title.text = QStringLiteral("**") + group.title + QStringLiteral("**");
        title.color = QStringLiteral("F5C84C");
        title.created = now;
        title.font = fontChoiceName(FontChoice::Clean);
        title.fs = 18;
        title.deco = true;
        titles.append(std::move(title));

        double cursor = top + 58;
        for (const QUuid &id : group.ids) {
            const auto found = position.constFind(id);
            // Unknown ids are skipped, and an item stays with the first group that names it. A
            // group left without members still gets its title.
            if (found == position.constEnd() || placed.contains(*found))
                continue;
            placed.insert(*found);
            BoardItem &member = board.items[*found];
            member.x = left;
            member.y = cursor;
            member.w = kColumn;
            // Measured at the new column width, since narrowing a note can make its text wrap onto
            // more rows.
            member.h = std::max(60.0, neededHeight(member.text, kColumn, member.kind, member.fontChoice(),
                                                   member.fontSize()));
            cursor += member.h + 14;
        }
        // Tracks the tallest column so far, so the next row starts below all of them.
        lowest = std::max(lowest, cursor);
        left += kPitch;
    }
    // Items that no group named are still in the list, with their old place and size.
    board.items.append(titles);
    state.setBoard(std::move(board));
}

} // namespace corkle::BoardOps
