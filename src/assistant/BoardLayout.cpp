// Layout and sizing shared by the assistant's board operations.

#include "assistant/BoardOps.h"

#include "model/AppState.h"
#include "model/TextMeasure.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace corkle::BoardOps {

namespace {

// Distances are in board units: the margin places the first item, and the gap separates neighbours
// both across and down.
constexpr double kMargin = 20;
constexpr double kGap = 18;
constexpr double kColumnWidth = 200;
// Left edges of neighbouring columns lie 200 + 18 = 218 apart, so column 2 (counting from 0)
// starts at 20 + 2 * 218 = 456.
constexpr double kPitch = kColumnWidth + kGap;
constexpr double kRowBand = 60;

// Shapes keep their place and size in a layout, and they take no slot in the order either.
bool placeable(const BoardItem &item)
{
    return item.kind != BoardItem::Kind::Shape;
}

// A finite number, or the fallback.
double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

// The height a placed item gets at the column width.
double placedHeight(const BoardItem &item, double columnWidth)
{
    // Text is measured afresh at the new width, with a floor of 70 for a note and 40 for other
    // text. The item's current height plays no part, so a layout can shrink it.
    if (item.carriesText()) {
        const double minimum = item.kind == BoardItem::Kind::Note ? 70 : 40;
        return std::max(minimum, neededHeight(item.text, columnWidth, item.kind, item.fontChoice(),
                                              item.fontSize()));
    }
    // Anything without text keeps its proportions: 400 by 300 placed at width 200 becomes 200 /
    // 400 * 300 = 150 high. The floor of 1 on the width prevents a division by zero.
    return columnWidth / std::max(item.w, 1.0) * item.h;
}

} // namespace

// Measures the text without its ** and == marks, so adding or removing marks leaves the needed
// height as it was. Placing, growing and the board operations share this one measure and therefore
// agree on heights.
double neededHeight(const QString &text, double width, BoardItem::Kind kind, FontChoice font,
                    double size)
{
    QString shown = text;
    shown.remove(QLatin1String("**"));
    shown.remove(QLatin1String("=="));
    // A single blank stands in for empty text, so the measurement gets at least one character.
    if (shown.isEmpty())
        shown = QStringLiteral(" ");
    const bool note = kind == BoardItem::Kind::Note;
    // The side padding comes off first: a note 200 wide leaves 178 for its text, another kind 190.
    // A width that is not finite counts as 0 and ends up at the lower bound of 20 below.
    double textWidth = finiteOr(width, 0) - (note ? 22 : 10);
    textWidth = std::clamp(finiteOr(textWidth, 20), 20.0, TextMeasure::kMaxWidth);
    const double used = TextMeasure::usedHeight(shown, font, size, textWidth);
    // Rounded up before the fixed allowance is added: a note whose text uses 51.2 needs 52 + 40 =
    // 92.
    return std::ceil(used) + (note ? 40 : 34);
}

// Works in three steps: collect the placeable items in reading order, let the given ids go first,
// then write positions and sizes for the chosen style. A style other than row, grid or list is
// laid out as columns. Heights are settled before anything moves.
void layout(Board &board, double widthGiven, const QString &style, const QList<QUuid> &order)
{
    const double width = finiteOr(widthGiven, 0);
    const bool list = style == u"list";
    double columnWidth = kColumnWidth;
    int columns = 1;
    if (list) {
        // The list follows the available width within limits: 350 gives a column of 310, while 500
        // would give 460 and is held at 420.
        columnWidth = std::clamp(width - 40, 200.0, 420.0);
    } else {
        // Counts how many pitches fit: 700 gives (700 - 22) / 218 = 3.11, so 3 columns. The result
        // is clamped to 1 to 5 while still a double, because a huge width would not fit the int.
        const double fit = std::floor((std::max(width, 240.0) - 22) / kPitch);
        columns = int(std::clamp(fit, 1.0, 5.0));
    }

    // Reading order: rows of 60 points (rounded, halves away from zero), then x.
    struct Candidate
    {
        int pos;
        double row;
        double x;
    };
    // Candidates hold positions in board.items rather than copies. That stays valid because the
    // layout changes items in place and does not add, remove or reorder them.
    QList<Candidate> candidates;
    for (int i = 0; i < board.items.size(); ++i) {
        const BoardItem &item = board.items[i];
        // With y from 30 to 89 an item falls in row 1, so one at y 80, x 20 comes before one at y
        // 35, x 300. Non-finite values become 0, since a NaN would break the ordering that the
        // sort relies on.
        if (placeable(item))
            candidates.append({i, finiteOr(std::round(item.y / kRowBand), 0), finiteOr(item.x, 0)});
    }
    if (candidates.isEmpty())
        return;
    // The stable sort leaves items with equal row and x in their board order, so the result does
    // not vary between runs.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.row != b.row)
            return a.row < b.row;
        return a.x < b.x;
    });

    QList<int> sequence;
    sequence.reserve(candidates.size() + order.size());
    // Indexed by position in board.items, not by place in the sequence; the heights below are
    // indexed the same way.
    QList<bool> taken(board.items.size(), false);
    if (!order.isEmpty()) {
        // First candidate (in reading order) per id: walked backwards, the first one is written last.
        QHash<QUuid, int> firstOf;
        firstOf.reserve(candidates.size());
        for (auto it = candidates.crbegin(); it != candidates.crend(); ++it)
            firstOf.insert(board.items[it->pos].id, it->pos);
        // Ids that match no candidate, such as that of a shape, are passed over.
        for (const QUuid &id : order) {
            const auto found = firstOf.constFind(id);
            if (found == firstOf.constEnd())
                continue;
            sequence.append(*found);
            taken[*found] = true;
        }
    }
    // Items the order did not name follow in reading order, so a partial order still places every
    // candidate.
    for (const Candidate &c : candidates) {
        if (!taken[c.pos])
            sequence.append(c.pos);
    }

    QList<double> heights(board.items.size(), 0);
    for (int pos : std::as_const(sequence))
        heights[pos] = placedHeight(board.items[pos], columnWidth);

    // One line of items at the fixed column width, however many there are; the given width does
    // not limit it.
    if (style == u"row") {
        for (int k = 0; k < sequence.size(); ++k) {
            BoardItem &item = board.items[sequence[k]];
            item.x = kMargin + k * kPitch;
            item.y = kMargin;
            item.w = columnWidth;
            item.h = heights[sequence[k]];
        }
    } else if (style == u"grid") {
        double y = kMargin;
        for (int start = 0; start < sequence.size(); start += columns) {
            // The last row may be short, so its end is capped at the sequence length.
            const int end = std::min<int>(start + columns, sequence.size());
            double rowHeight = 0;
            for (int k = start; k < end; ++k)
                rowHeight = std::max(rowHeight, heights[sequence[k]]);
            for (int k = start; k < end; ++k) {
                BoardItem &item = board.items[sequence[k]];
                item.x = kMargin + (k - start) * kPitch;
                item.y = y;
                item.w = columnWidth;
                // Notes stretch to the tallest item of their row for an even edge; other kinds
                // keep their own height, as stretching would distort an image.
                item.h = item.kind == BoardItem::Kind::Note ? rowHeight : heights[sequence[k]];
            }
            y += rowHeight + kGap;
        }
    } else {
        // Columns (and the list's single column): each item into the shortest column.
        QList<double> bottoms(columns, kMargin);
        for (int pos : std::as_const(sequence)) {
            // The first minimum wins, so ties go to the leftmost column. With three columns
            // starting at 20 and heights 100, 70 and 90, the bottoms become 138, 108 and 128, and
            // a fourth item goes to the middle column at y 108.
            const auto shortest = std::min_element(bottoms.begin(), bottoms.end());
            const int column = int(shortest - bottoms.begin());
            BoardItem &item = board.items[pos];
            item.x = kMargin + column * kPitch;
            item.y = *shortest;
            item.w = columnWidth;
            item.h = heights[pos];
            *shortest += heights[pos] + kGap;
        }
    }
}

// The targets are positions in board.items and must be in range, as they index directly. They are
// lined up in the order given and keep their sizes; the box around all other items decides where
// they go.
void move(Board &board, const QList<int> &targets, const QString &to)
{
    if (targets.isEmpty())
        return;
    QList<bool> isTarget(board.items.size(), false);
    for (int pos : targets)
        isTarget[pos] = true;

    bool anyOther = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (int i = 0; i < board.items.size(); ++i) {
        if (isTarget[i])
            continue;
        const BoardItem &item = board.items[i];
        // The first other item seeds the box. Starting from zeros would pull the origin into it.
        if (!anyOther) {
            left = item.x;
            top = item.y;
            right = item.x + item.w;
            bottom = item.y + item.h;
            anyOther = true;
        } else {
            left = std::min(left, item.x);
            top = std::min(top, item.y);
            right = std::max(right, item.x + item.w);
            bottom = std::max(bottom, item.y + item.h);
        }
    }
    // When everything is a target the box shrinks to the point (20, 20), and the targets are lined
    // up from there.
    if (!anyOther)
        left = top = right = bottom = kMargin;
    // The largest target sizes tell how far the others must shift to make room.
    double tallest = 0, widest = 0;
    for (int pos : targets) {
        tallest = std::max(tallest, board.items[pos].h);
        widest = std::max(widest, board.items[pos].w);
    }

    const auto shiftOthers = [&](double dx, double dy) {
        for (int i = 0; i < board.items.size(); ++i) {
            if (!isTarget[i]) {
                board.items[i].x += dx;
                board.items[i].y += dy;
            }
        }
    };
    const auto row = [&](double x, double y) {
        for (int pos : targets) {
            BoardItem &item = board.items[pos];
            item.x = x;
            item.y = y;
            x += item.w + kGap;
        }
    };
    const auto column = [&](double x, double y) {
        for (int pos : targets) {
            BoardItem &item = board.items[pos];
            item.x = x;
            item.y = y;
            y += item.h + kGap;
        }
    };

    // Bottom and right put the targets beyond the box and leave the rest alone. Left and top, the
    // latter also for an unknown word, push the rest away and give the targets the freed strip.
    if (to == u"bottom") {
        row(left, bottom + kGap);
    } else if (to == u"left") {
        shiftOthers(widest + kGap, 0);
        column(left, top);
    } else if (to == u"right") {
        column(right + kGap, top);
    } else {
        // With a tallest target of 100 the others go down by 118, so the targets start at the old
        // top edge with a gap of 18 beneath the tallest.
        shiftOthers(0, tallest + kGap);
        row(left, top);
    }
}

QString aiText(const QString &text)
{
    QString out = text;
    // The sign with its surrounding spaces has to be replaced first. Were the bare sign replaced
    // first, the spaces would stay behind at the line ends and starts.
    out.replace(QStringLiteral(" \u23CE "), QStringLiteral("\n"));
    out.replace(QChar(0x23CE), QLatin1Char('\n'));
    // This matches a backslash followed by the letter n, an escape that arrived as two plain
    // characters.
    out.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return out.trimmed();
}

// Raises heights that are too small for their text and leaves larger ones alone. Returns whether
// the board was changed.
bool growToFit(AppState &state)
{
    // Measure first; the board is copied and written only when something grows.
    QList<std::pair<int, double>> grown;
    const Board &board = state.board();
    for (int i = 0; i < board.items.size(); ++i) {
        const BoardItem &item = board.items[i];
        if (!item.carriesText())
            continue;
        // Callout and toggle blocks keep the height they have, whatever their text would need.
        if (item.block && (*item.block == u"callout" || *item.block == u"toggle"))
            continue;
        const double need = neededHeight(item.text, item.w, item.kind, item.fontChoice(), item.fontSize());
        // A shortfall of up to 1 is tolerated, so tiny measuring differences do not cause a write.
        if (need > item.h + 1)
            grown.append({i, need});
    }
    if (grown.isEmpty())
        return false;
    state.updateBoard([&](Board &b) {
        for (const auto &[pos, height] : std::as_const(grown))
            b.items[pos].h = height;
    });
    return true;
}

// Shifts items and strokes together so that their top left corner lies at (pad, pad), and returns
// the content size with the padding on both sides.
QSizeF tighten(AppState &state, double pad)
{
    // Growing comes first because the extents below depend on the final heights.
    growToFit(state);
    const Board &board = state.board();
    bool any = false;
    double minX = 0, minY = 0, maxR = 0, maxB = 0;
    // The first corner seeds the minimum; later ones can only lower it.
    const auto corner = [&](double x, double y) {
        if (!any) {
            minX = x;
            minY = y;
            any = true;
        } else {
            minX = std::min(minX, x);
            minY = std::min(minY, y);
        }
    };
    for (const BoardItem &item : board.items) {
        corner(item.x, item.y);
        maxR = std::max(maxR, item.x + item.w);
        maxB = std::max(maxB, item.y + item.h);
    }
    for (const Stroke &stroke : board.strokes) {
        for (const QPointF &p : stroke.points) {
            corner(p.x(), p.y());
            maxR = std::max(maxR, p.x());
            maxB = std::max(maxB, p.y());
        }
    }
    if (!any)
        return QSizeF(0, 0);
    const double dx = pad - minX;
    const double dy = pad - minY;
    // For content from (50, 30) to (250, 130) and a pad of 10, the shift is (-40, -20) and the
    // size 220 by 120. The size depends on differences alone, so the shift does not alter it.
    const QSizeF size(2 * pad + maxR - minX, 2 * pad + maxB - minY);
    // Offsets of up to half a unit in both directions are left alone, which spares a board write
    // when the content is already in place.
    if (std::abs(dx) > 0.5 || std::abs(dy) > 0.5) {
        state.updateBoard([&](Board &moved) {
            for (BoardItem &item : moved.items) {
                item.x += dx;
                item.y += dy;
            }
            for (Stroke &stroke : moved.strokes) {
                for (QPointF &p : stroke.points)
                    p += QPointF(dx, dy);
            }
        });
    }
    return size;
}

} // namespace corkle::BoardOps
