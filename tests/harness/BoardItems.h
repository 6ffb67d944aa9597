#pragma once
// Board items for tests. drawnItem, for picture tests: where it stands, its colour and text, in
// the clean font, so that its drawing does not depend on a default.

#include "model/Board.h"

#include <QString>
#include <QUuid>

namespace corkle::test {

inline BoardItem drawnItem(BoardItem::Kind kind, double x, double y, double w, double h, const QString &color,
                           const QString &text = {})
{
    BoardItem i;
    i.id = QUuid::createUuid();
    i.kind = kind;
    i.x = x;
    i.y = y;
    i.w = w;
    i.h = h;
    i.color = color;
    i.text = text;
    i.font = QStringLiteral("clean");
    return i;
}

// The empty note the desktop tests type into and find on screen by its colour: salmon,
// 220 × 170 at (20, 20).
inline BoardItem salmonNote()
{
    BoardItem note;
    note.id = QUuid::createUuid();
    note.x = 20;
    note.y = 20;
    note.w = 220;
    note.h = 170;
    note.color = QStringLiteral("F28B82");
    return note;
}

} // namespace corkle::test
