#pragma once
// The small line symbols of the all-notes view, drawn with the painter in any colour and size.

#include <QColor>
#include <QRectF>

class QPainter;

namespace corkle {

enum class NotesSymbol {
    Globe,        // web boards
    DocText,      // file boards
    AppDashed,    // application boards
    Calendar,     // Today boards
    Dock,         // the desktop board
    ChevronLeft,  // back
    Magnifier,    // search
    XMark,        // close
    PencilTip,    // drawings
    Photo,        // pictures
    SquarePencil, // edit
    ArrowUpRight, // open outside
    Doc,          // a file item
};

// Draws the symbol centred in `box` (a square of the box's smaller side), stroked in `color`.
// `weight` scales the line width (1 regular, 1.4 semibold/bold).
void drawNotesSymbol(QPainter &p, NotesSymbol symbol, const QRectF &box, const QColor &color,
                     double weight = 1.0);

} // namespace corkle
