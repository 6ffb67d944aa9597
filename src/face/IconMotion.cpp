/*
 * Computes drag, fling, snapping and stretch values from plain positions and times. Nothing is
 * remembered between calls: the caller keeps the last speed, the pointer position and the centre
 * at the press, and passes them back in.
 */
#include "face/IconMotion.h"

#include <algorithm>
#include <cmath>

namespace corkle::iconmotion {

bool crossesDragThreshold(QPointF d)
{
    // Strictly greater: a move of (2, 1) sums to 3 and is still a click.
    return std::abs(d.x()) + std::abs(d.y()) > kDragThreshold;
}

double smoothFling(double previousVX, double dx, double dt)
{
    // Two events at the same instant would divide by zero; with the floor, dx = 5 counts as 1200,
    // giving 600 from rest.
    dt = std::max(dt, 1.0 / 240.0);
    return 0.5 * (dx / dt) + 0.5 * previousVX;
}

Edge snapEdge(const QRectF &visible, double centreX, double startCenterX, double flingVX)
{
    if (std::abs(flingVX) > kFlingSpeed)
        return flingVX > 0 ? Edge::Right : Edge::Left;
    const double mid = visible.center().x();
    if (startCenterX == 0)
        return centreX > mid ? Edge::Right : Edge::Left;
    const bool startedRight = startCenterX > mid;
    // On a screen 1920 wide a slow drag must cover more than 384 points towards the other side;
    // otherwise the icon returns to the side it started on.
    const double shift = centreX - startCenterX;
    if (startedRight && shift < -kSideSwitchShare * visible.width())
        return Edge::Left;
    if (!startedRight && shift > kSideSwitchShare * visible.width())
        return Edge::Right;
    return startedRight ? Edge::Right : Edge::Left;
}

QPointF snapCentre(const QRectF &visible, Edge edge, double centreY)
{
    const double half = kIconSize / 2;
    const double x = edge == Edge::Right ? visible.right() - kEdgeInset - half
                                         : visible.left() + kEdgeInset + half;
    // Kept clear of the bottom first, then of the top, which wins on a screen too small for both.
    double y = std::min(centreY, visible.bottom() - half - kEdgeInset);
    y = std::max(y, visible.top() + half + kEdgeInset);
    return {x, y};
}

double otherSideCentreX(const QRectF &visible, double centreX, double panelWidth)
{
    const double half = panelWidth / 2;
    // A panel exactly in the middle goes left.
    return visible.center().x() > centreX ? visible.right() - kEdgeInset - half
                                          : visible.left() + kEdgeInset + half;
}

std::optional<Trail> trailSample(QPointF previous, QPointF current, double dt)
{
    dt = std::max(dt, 1.0 / 120.0);
    const QPointF v = (current - previous) / dt;
    const double speed = std::hypot(v.x(), v.y());
    if (!(speed > 40))
        return std::nullopt;
    // The lag is 0.03 s of motion, reversed: 1000 points per second gives 30 points, while 1600
    // would give 48 and is shortened to 34 with its direction kept.
    QPointF lag = -0.03 * v;
    const double len = std::hypot(lag.x(), lag.y());
    if (len > 34)
        lag *= 34 / len;
    return Trail{QSizeF(lag.x(), lag.y()), std::min(speed / 1600, 1.0), std::atan2(v.y(), v.x())};
}

} // namespace corkle::iconmotion
