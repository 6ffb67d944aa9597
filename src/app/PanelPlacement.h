#pragma once
// Where the icon panel and the board panel go on screen.
//
// All rectangles are in Qt's global screen coordinates: origin at the top left of the virtual
// desktop, y growing downwards. "Up the screen" therefore means a smaller y. The face icon's
// stored position ("iconX", "iconY") is the panel's top-left corner in these coordinates.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace corkle::placement {

inline constexpr double kIconSize = 90;     // the icon panel is square
inline constexpr double kIconEdgeGap = 2;   // default distance from the screen's right edge
inline constexpr double kBoardGap = 4;      // between the icon and the board beside it
inline constexpr double kBoardInset = 6;    // the board keeps this far inside the work area
inline constexpr double kBoardWidth = 540;
inline constexpr double kBoardHeight = 420;
inline constexpr double kBoardMinWidth = 420;
inline constexpr double kBoardMinHeight = 300;

// The work area used when there is no screen at all.
QRectF fallbackWorkArea();

// The icon's default top-left corner: 2 points from the right edge of the work area, its bottom
// edge 30 % of the way up from the work area's bottom.
QPointF defaultIconOrigin(const QRectF &workArea);

// The icon's top-left corner at start: the stored one when there is one, else the default.
// When the icon would then intersect none of the work areas (a display that is gone), it moves
// to the right edge of the main work area at mid-height (its bottom edge at the middle).
QPointF startIconOrigin(const QRectF &mainWorkArea, const QList<QRectF> &allWorkAreas,
                        const QPointF *stored);

// The board panel's frame beside the icon: on the side towards the middle of the work area,
// 4 points from the icon, centred on it vertically, then kept 6 points inside the work area.
// When the board does not fit, its top and right edges stay inside (those limits win).
QRectF boardFrame(const QRectF &icon, const QRectF &workArea, const QSizeF &boardSize);

// The board grows out of its right edge when the icon lies to the right of it.
bool growFromRight(const QRectF &icon, const QRectF &board);

// Where, from the board's top (0) to its bottom (1), the icon's centre lies; clamped to 0...1,
// and 0 for a board with no height.
double growY(const QRectF &icon, const QRectF &board);

} // namespace corkle::placement
