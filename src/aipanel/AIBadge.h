#pragma once
// The assistant's badge: a rounded square with a gradient from the accent (top left) to pink
// (bottom right) and the dark sparkles in front. Used by the panel header, the empty chat, the
// consent card and the assistant's chat rows. Also the panel's few shared looks.

#include "ui/Fonts.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace corkle {

namespace aiLook {
inline const QColor kAccent{0xF5, 0xC8, 0x4C};
inline const QColor kPink{0xF7, 0xA8, 0xC4};
inline const QColor kDarkInk{0x1E, 0x2A, 0x27};
inline const QColor kLink{0xC9, 0x9A, 0x1E};
inline const QColor kRecording{0xFF, 0x5A, 0x5F};
inline const QColor kOrange{0xFF, 0x95, 0x00};

// The system font at a whole size in logical pixels and a weight.
QFont font(int pixels, QFont::Weight weight = QFont::Normal);
// The same at any size, half pixels included, for text a widget paints itself.
PixelFont pixelFont(double pixels, QFont::Weight weight = QFont::Normal);
// `c` at `opacity` times its own alpha.
QColor faded(QColor c, double opacity);
// Seconds of a monotonic clock: the time that all of the assistant's motion is a function of.
double clockSeconds();
} // namespace aiLook

// Paints the badge filling `frame` with corner radius `radius` and the sparkles at the symbol
// size `symbolSize` (points).
void paintAIBadge(QPainter &p, const QRectF &frame, double radius, double symbolSize);

// The badge as a widget of a fixed square size.
class AIBadge : public QWidget
{
public:
    AIBadge(int side, double radius, double symbolSize, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
    double m_symbolSize;
};

} // namespace corkle
