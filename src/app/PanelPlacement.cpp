/*
 * Pure geometry for the icon and the board beside it, with no state and no access to the screens:
 * callers pass the work areas in. The icon's corner is chosen first, the board's frame follows
 * from the icon, and the two grow functions compare both frames.
 */
#include "app/PanelPlacement.h"

#include <algorithm>
#include <cmath>

namespace corkle::placement {

QRectF fallbackWorkArea()
{
    return QRectF(0, 0, 1280, 800);
}

QPointF defaultIconOrigin(const QRectF &workArea)
{
    // In a 1280 x 800 area at the origin, x is 1280 - 90 - 2 = 1188, the bottom edge 800 - 240 =
    // 560, and y 470.
    const double x = workArea.right() - kIconSize - kIconEdgeGap;
    const double bottom = workArea.bottom() - 0.3 * workArea.height();
    return QPointF(x, bottom - kIconSize);
}

QPointF startIconOrigin(const QRectF &mainWorkArea, const QList<QRectF> &allWorkAreas,
                        const QPointF *stored)
{
    QPointF origin = stored ? *stored : defaultIconOrigin(mainWorkArea);
    const QRectF icon(origin, QSizeF(kIconSize, kIconSize));
    // A damaged stored value (not a number) lies on no screen either.
    const bool finite = std::isfinite(origin.x()) && std::isfinite(origin.y());
    const bool onSomeScreen = finite && std::any_of(allWorkAreas.begin(), allWorkAreas.end(),
                                          [&](const QRectF &area) { return area.intersects(icon); });
    // A partial overlap is enough to keep the stored place.
    if (!onSomeScreen)
        origin = QPointF(mainWorkArea.right() - kIconSize - kIconEdgeGap,
                         mainWorkArea.center().y() - kIconSize);
    return origin;
}

QRectF boardFrame(const QRectF &icon, const QRectF &workArea, const QSizeF &boardSize)
{
    const double w = boardSize.width();
    const double h = boardSize.height();
    double x = workArea.center().x() < icon.center().x() ? icon.left() - w - kBoardGap
                                                         : icon.right() + kBoardGap;
    // That default icon has its centre at (1233, 515), so a 540 x 420 board goes left, to x 644
    // and y 305, and no limit moves it.
    double y = icon.center().y() - h * 0.5;
    // Horizontally the right limit wins, vertically the top one.
    x = std::min(std::max(x, workArea.left() + kBoardInset), workArea.right() - w - kBoardInset);
    y = std::max(std::min(y, workArea.bottom() - h - kBoardInset), workArea.top() + kBoardInset);
    return QRectF(x, y, w, h);
}

bool growFromRight(const QRectF &icon, const QRectF &board)
{
    return icon.center().x() > board.center().x();
}

double growY(const QRectF &icon, const QRectF &board)
{
    // For the same pair, 515 - 305 = 210, and 210 / 420 gives 0.5.
    double g = icon.center().y() - board.top();
    if (board.height() >= 1)
        g /= board.height();
    if (!std::isfinite(g) || g < 0)
        return 0;
    return std::min(g, 1.0);
}

} // namespace corkle::placement
