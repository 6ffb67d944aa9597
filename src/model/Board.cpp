/*
 * Maps a board's enum values to and from their stored names, compares strokes exactly and mends
 * numbers that are not finite. The board-level makeFinite only reads at first, and hands just the
 * items and strokes that need mending to the overloads above it. Those share two helpers, one that
 * zeroes a required number and one that clears an optional one, and report upwards whether
 * anything changed. Unknown names give no value, so the caller picks the fallback.
 */
#include "model/Board.h"

#include <cmath>

namespace corkle {

namespace {

constexpr struct
{
    BoardItem::Kind kind;
    // Room for five letters and the closing null: "image" and "shape" fill it, so a longer name
    // needs a larger bound.
    char16_t name[6];
} kKinds[] = {
    {BoardItem::Kind::Note, u"note"},   {BoardItem::Kind::Text, u"text"},
    {BoardItem::Kind::Image, u"image"}, {BoardItem::Kind::Shape, u"shape"},
    {BoardItem::Kind::File, u"file"},
};

bool finiteOrZero(double &value)
{
    if (std::isfinite(value))
        return false;
    value = 0;
    return true;
}

bool finiteOrAbsent(std::optional<double> &value)
{
    if (!value || std::isfinite(*value))
        return false;
    value.reset();
    return true;
}

} // namespace

QString fontChoiceName(FontChoice choice)
{
    switch (choice) {
    case FontChoice::Script:
        return QStringLiteral("script");
    case FontChoice::Clean:
        return QStringLiteral("clean");
    case FontChoice::Classic:
        return QStringLiteral("classic");
    }
    return QStringLiteral("script");
}

std::optional<FontChoice> fontChoiceFromName(QStringView name)
{
    if (name == u"script")
        return FontChoice::Script;
    if (name == u"clean")
        return FontChoice::Clean;
    if (name == u"classic")
        return FontChoice::Classic;
    return std::nullopt;
}

FontChoice BoardItem::fontChoice() const
{
    // An unknown name falls through to the default for the kind, and the raw text in font stays as
    // it was.
    if (font) {
        if (const std::optional<FontChoice> choice = fontChoiceFromName(*font))
            return *choice;
    }
    return kind == Kind::Text ? FontChoice::Clean : FontChoice::Script;
}

QString kindName(BoardItem::Kind kind)
{
    for (const auto &k : kKinds) {
        if (k.kind == kind)
            return QString::fromUtf16(k.name);
    }
    return QString();
}

std::optional<BoardItem::Kind> kindFromName(QStringView name)
{
    for (const auto &k : kKinds) {
        // The view ends at the first null, so the unused tail after "note" takes no part in the
        // match.
        if (name == QStringView(k.name))
            return k.kind;
    }
    return std::nullopt;
}

bool Stroke::operator==(const Stroke &other) const
{
    // Equal sizes are settled first, which keeps the index below valid in both lists.
    if (id != other.id || color != other.color || points.size() != other.points.size())
        return false;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF &a = points.at(i);
        const QPointF &b = other.points.at(i);
        if (a.x() != b.x() || a.y() != b.y())
            return false;
    }
    return created == other.created;
}

bool makeFinite(BoardItem &item)
{
    bool changed = false;
    // |= does not short-circuit, so later fields are still mended after an earlier one has
    // changed.
    changed |= finiteOrZero(item.x);
    changed |= finiteOrZero(item.y);
    changed |= finiteOrZero(item.w);
    changed |= finiteOrZero(item.h);
    changed |= finiteOrZero(item.created);
    changed |= finiteOrAbsent(item.fs);
    changed |= finiteOrAbsent(item.fh);
    changed |= finiteOrAbsent(item.remind);
    return changed;
}

bool makeFinite(Stroke &stroke)
{
    bool changed = finiteOrZero(stroke.created);
    for (const QPointF &p : std::as_const(stroke.points)) {
        if (std::isfinite(p.x()) && std::isfinite(p.y()))
            continue;
        // This loop may detach the list and leave the outer iterators on the old buffer, so it
        // mends all points in one pass and returns. Only the bad coordinate changes: (NaN, 5)
        // becomes (0, 5).
        for (QPointF &q : stroke.points) {
            if (!std::isfinite(q.x()))
                q.setX(0);
            if (!std::isfinite(q.y()))
                q.setY(0);
        }
        return true;
    }
    return changed;
}

bool makeFinite(Board &board)
{
    bool changed = finiteOrAbsent(board.refW);
    changed |= finiteOrAbsent(board.refH);
    // Look before touching: mending a list detaches it from the caller's copy.
    for (qsizetype i = 0; i < board.items.size(); ++i) {
        const BoardItem &item = board.items.at(i);
        // Must test the same fields as makeFinite(BoardItem &): one left out here would go
        // unmended when it is the only bad one. An absent optional counts as 0.
        const bool finite = std::isfinite(item.x) && std::isfinite(item.y) && std::isfinite(item.w)
                            && std::isfinite(item.h) && std::isfinite(item.created)
                            && std::isfinite(item.fs.value_or(0)) && std::isfinite(item.fh.value_or(0))
                            && std::isfinite(item.remind.value_or(0));
        if (!finite)
            changed |= makeFinite(board.items[i]);
    }
    for (qsizetype i = 0; i < board.strokes.size(); ++i) {
        const Stroke &stroke = board.strokes.at(i);
        bool finite = std::isfinite(stroke.created);
        for (const QPointF &p : stroke.points)
            finite = finite && std::isfinite(p.x()) && std::isfinite(p.y());
        if (!finite)
            changed |= makeFinite(board.strokes[i]);
    }
    return changed;
}

} // namespace corkle
