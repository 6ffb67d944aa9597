#pragma once
// The line symbols of the style bar, its popovers and the settings panel, drawn with the
// painter in any colour and size.

#include "ui/ToolButtonStyle.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace corkle {

enum class StyleSymbol {
    Trash,
    Note,          // the colours paint the note
    TextFormat,    // the colours paint the text
    Highlighter,
    ListBullet,
    ListNumber,
    Checklist,
    AlignLeft,
    AlignCenter,
    AlignRight,
    Lightbulb,     // callout block
    ToggleSquare,  // toggle block
    ChevronDown,
    Bell,
    BellFill,
    BellSlash,
    Clock,
    NextVisit,     // a circled return arrow
    NoSign,
    PlayCircle,
};

// The symbol of an alignment symbol name ("text.aligncenter", "text.alignright", else left).
StyleSymbol alignSymbol(const QString &name);

// Draws the symbol centred in `box` (a square of the box's smaller side), stroked in `color`.
// `weight` scales the line width (1 regular, 1.3 medium, 1.6 bold).
void drawStyleSymbol(QPainter &p, StyleSymbol symbol, const QRectF &box, const QColor &color, double weight = 1.3);

// Gives the button the look only when it differs, so an unchanged bar repaints nothing.
inline void restyle(ToolButton *button, const ToolButtonStyle &look)
{
    if (button->look() != look)
        button->setLook(look);
}

} // namespace corkle
