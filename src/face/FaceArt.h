#pragma once
// The face's features, shared by the drawn face and the liquid face: eyes (open, blinking or
// closed), mouth, the accent stroke, and the count badge.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;
class QFont;

namespace corkle {

struct ShadowStyle;

// The face's body: a rounded square filled with `fill`, casting `shadow`, with a thin dark
// outline when `outline` is set. Kept in a cache per look and pixel ratio.
void paintFaceBody(QPainter &painter, const QRectF &body, double radius, const QColor &fill,
                   bool outline, const ShadowStyle &shadow);

// Draws the features into `box`, which the 60 × 60 feature grid spans.
void paintFaceFeatures(QPainter &painter, const QRectF &box, bool awake, bool blinking,
                       const QColor &ink);

// The badge's text: the count in digits below 100, "99+" from 100 on.
QString badgeText(int count);

// The font of the badge digits (bold, 11 px).
QFont badgeFont();

// The badge: an accent-coloured circle of the given diameter around `centre` with the text
// centred on it in dark ink. While `progress` runs from 0 to 1 the previous text rolls up and
// out and the new one rolls in from below.
void paintBadge(QPainter &painter, QPointF centre, double diameter, const QString &text,
                const QString &previous = QString(), double progress = 1);

} // namespace corkle
