#pragma once
// The assistant's symbols, drawn with the painter in any colour and size: the sparkles of its
// badge and button, the panel's controls, the chips and the result card.

#include <QColor>
#include <QRectF>

class QPainter;

namespace corkle {

enum class AISymbol {
    Sparkles,        // a large four-pointed star with two small ones
    Sparkle,         // one four-pointed star
    XMark,           // close
    Mic,             // dictate
    MicFill,         // dictating
    ArrowUp,         // send
    ArrowUpRight,    // open a board
    CheckCircleFill, // success card
    WarningFill,     // failure card
    MindMap,         // three connected nodes
    Grid,            // organize
    AlignLeft,       // summarize
    Checklist,       // to-do list
    Scissors,        // split a note
    DocPlain,        // page summary
    CheckCircle,     // page to-dos
};

// Draws the symbol centred in `box` (a square of the box's smaller side) in `color`. `weight`
// scales the line width (1 regular, 1.4 semibold or bold). The marks inside the filled symbols
// (check mark, exclamation mark) are drawn in `inner`, or cut out when it is invalid.
void drawAISymbol(QPainter &p, AISymbol symbol, const QRectF &box, const QColor &color,
                  double weight = 1.0, const QColor &inner = QColor());

// The box in which a symbol of the given point size is drawn: about the size of a glyph of that
// font size.
inline double aiSymbolBox(double pointSize) { return pointSize * 1.15; }

} // namespace corkle
