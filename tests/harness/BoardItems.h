#pragma once
// A board item for picture tests: where it stands, its colour and text, in the clean font, so
// that its drawing does not depend on a default.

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

} // namespace corkle::test
