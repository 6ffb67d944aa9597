#pragma once
// The toolbar's symbols: the pointer, the eraser and the three shape outlines are drawn here
// (no icon theme has them in the form the tools draw); the rest come from the window's symbol
// table (ui/Icons.h).

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace corkle::toolbar {

// True for the symbols drawn here.
bool drawnSymbol(const QString &symbol);
// Draws a drawn symbol centred in `rect` (the largest square that fits), in `ink`.
void paintDrawnSymbol(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &ink);
// Any toolbar symbol: drawn, or from the theme; nothing for an unknown one.
void paintSymbol(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &ink);

} // namespace corkle::toolbar
