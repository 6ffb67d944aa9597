#pragma once
// Boards for the board window's desktop tests.

#include "model/Board.h"

#include <QUuid>

namespace corkle::test {

// A 170 × 120 note at (x, y).
inline BoardItem note(const QString &text, const QString &color, double x, double y)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = BoardItem::Kind::Note;
    item.x = x;
    item.y = y;
    item.w = 170;
    item.h = 120;
    item.text = text;
    item.color = color;
    return item;
}

} // namespace corkle::test
