#pragma once
// Drawing pieces shared by the item views: selection handles, cached soft shadows, the delete
// button, the grip bar, the reminder badge. All in item coordinates (points).

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace corkle::canvas {

// The outline 2 points outside `frame`, 11 × 11 corner circles and, with `edges`, 6 × 20 side
// bars, whatever the frame's size.
void paintSelectionHandles(QPainter &p, const QRectF &frame, bool edges);
// The area selection handles cover around a frame.
inline constexpr double kHandleReach = 9;

// A blurred shadow of a rounded rectangle, drawn from a cached nine-patch (never blurred per
// paint).
void paintShadow(QPainter &p, const QRectF &rect, double radius, double blur, double opacity, double dy);

// A 16 × 16 dark circle with a white cross.
void paintDeleteButton(QPainter &p, const QRectF &rect);

// The capsule-shaped reminder badge with a bell and the label, its top-right corner at
// `topRight`. Returns the badge's rectangle.
QRectF reminderBadgeRect(const QPointF &topRight, const QString &label);
void paintReminderBadge(QPainter &p, const QRectF &rect, const QString &label);

} // namespace corkle::canvas
