#pragma once
// The face icon's pointer rules, free of any window: when a press becomes a drag, the fling
// speed, which screen edge a dropped icon snaps to and where, the side switch, and the
// stretch sample of the liquid face. Screen coordinates, y growing downward.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace corkle::iconmotion {

inline constexpr double kIconSize = 90;       // the icon panel at rest
inline constexpr double kGrownSize = 300;     // the panel while the liquid face is dragged
inline constexpr double kEdgeInset = 2;       // gap between a snapped icon and the screen edge
inline constexpr double kDragThreshold = 3;   // |dx| + |dy| beyond this makes a drag
inline constexpr double kFlingSpeed = 650;    // horizontal speed that picks the side by itself
inline constexpr double kSideSwitchShare = 0.2; // share of the screen width a slow drag must cross

// A press moved by d has become a drag.
bool crossesDragThreshold(QPointF d);

// Exponentially smoothed horizontal speed (points per second) after a pointer step of dx
// taken in dt seconds; dt is bounded below by 1/240 s.
double smoothFling(double previousVX, double dx, double dt);

enum class Edge { Left, Right };

// The edge a drop snaps to. `centreX` is the icon's centre now; `startCenterX` where it was
// when the press began (0: unknown); `flingVX` the smoothed horizontal speed.
Edge snapEdge(const QRectF &visible, double centreX, double startCenterX, double flingVX);

// The icon's centre after snapping to `edge`: 2 points inside the visible frame horizontally
// (for the 90-point icon), and kept 47 points away from its top and bottom.
QPointF snapCentre(const QRectF &visible, Edge edge, double centreY);

// The horizontal centre after moving a panel of this width to the other side.
double otherSideCentreX(const QRectF &visible, double centreX, double panelWidth);

// The liquid face's stretch from one pointer step, or nothing when the pointer is slow
// (40 points per second or less). dt is bounded below by 1/120 s.
struct Trail
{
    QSizeF lag;   // how far the droplets trail, against the motion, at most 34 points long
    double speed; // 0...1, pointer speed / 1600
    double angle; // direction of the motion, radians, y downward
};
std::optional<Trail> trailSample(QPointF previous, QPointF current, double dt);

} // namespace corkle::iconmotion
