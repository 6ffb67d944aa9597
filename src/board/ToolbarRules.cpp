/*
 * Answers the toolbar's small questions as free functions that keep no state, so the results
 * follow from the arguments alone. The exceptions are dictatedNote(), which draws a fresh id, and
 * pictureFolder(), which looks at the disk. The draw button's symbol falls back on the shape
 * table, and a dictated note takes its place from dictatedNoteOrigin().
 */
#include "board/ToolbarRules.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace corkle::toolbar {

QString toolSymbol(Tool tool)
{
    switch (tool) {
    case Tool::Select: return QStringLiteral("cursorarrow");
    case Tool::Note: return QStringLiteral("note.text");
    case Tool::Text: return QStringLiteral("textformat");
    default: return {};
    }
}

QString toolTip(Tool tool)
{
    switch (tool) {
    case Tool::Select: return QStringLiteral("Move and select");
    case Tool::Note: return QStringLiteral("Sticky note");
    case Tool::Text: return QStringLiteral("Text");
    default: return {};
    }
}

QString shapeSymbol(ShapeKind shape)
{
    switch (shape) {
    case ShapeKind::Rect: return QStringLiteral("square");
    case ShapeKind::Oval: return QStringLiteral("circle");
    case ShapeKind::Arrow: return QStringLiteral("arrow.up.right");
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // still warn when a new shape is not handled.
    return QStringLiteral("square");
}

QString shapeTitle(ShapeKind shape)
{
    switch (shape) {
    case ShapeKind::Rect: return QStringLiteral("Square");
    case ShapeKind::Oval: return QStringLiteral("Circle");
    case ShapeKind::Arrow: return QStringLiteral("Arrow");
    }
    return {};
}

QString drawSymbol(Tool tool, ShapeKind shape)
{
    if (tool == Tool::Eraser)
        return QStringLiteral("eraser");
    if (tool == Tool::Shape)
        return shapeSymbol(shape);
    return QStringLiteral("pencil.tip");
}

double boardWidth(bool fit, QSizeF lastBoardSize, QSizeF ref)
{
    return fit ? ref.width() : lastBoardSize.width();
}

// A reference of 1000 × 700 gives (420, 290). Widths up to 200 pin x at 20, and heights below 160
// count as 160, which makes y 20.
QPointF dictatedNoteOrigin(QSizeF ref)
{
    const double x = ref.width() > 200 ? ref.width() / 2 - 80 : 20;
    const double y = std::max(160.0, ref.height()) / 2 - 60;
    return {std::max(0.0, x), std::max(0.0, y)};
}

BoardItem dictatedNote(QSizeF ref, const QString &color, Date created)
{
    BoardItem note;
    note.id = QUuid::createUuid();
    note.kind = BoardItem::Kind::Note;
    note.color = color;
    note.created = created;
    const QPointF at = dictatedNoteOrigin(ref);
    note.x = at.x();
    note.y = at.y();
    note.w = kDictatedNoteSize.width();
    note.h = kDictatedNoteSize.height();
    return note;
}

int dictationDelayMs(bool editing)
{
    return editing ? 50 : 350;
}

std::optional<double> fitOffScale(QSizeF area, QSizeF ref)
{
    // Written as a negated "all good" test so that a NaN size is refused too, and no division by
    // zero follows.
    if (!(ref.width() > 0 && ref.height() > 0 && area.width() > 10 && area.height() > 10))
        return std::nullopt;
    // An area of 800 × 600 over a reference of 1600 × 1000 gives min(0.5, 0.6) = 0.5.
    return std::max(std::min(area.width() / ref.width(), area.height() / ref.height()), 0.2);
}

QString todayRowTitle(bool today)
{
    return today ? QStringLiteral("Back to this page's board") : QStringLiteral("Today's board");
}

QString pictureFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

} // namespace corkle::toolbar
