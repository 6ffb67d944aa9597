/*
 * Draws a gradient rounded square with a centred symbol, and supplies the fonts, faded colours and
 * clock readings that the panel's painting code shares. The widget keeps only its radius and
 * symbol size and passes them with its own rectangle to the free paint function, so the badge
 * looks the same there as on any other painter.
 */
#include "aipanel/AIBadge.h"

#include "aipanel/AISymbols.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>

namespace corkle {

QFont aiLook::font(int pixels, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // Qt refuses a pixel size of zero or less, hence the floor of 1.
    f.setPixelSize(std::max(1, pixels));
    f.setWeight(weight);
    return f;
}

PixelFont aiLook::pixelFont(double pixels, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setWeight(weight);
    return PixelFont(f, pixels);
}

QColor aiLook::faded(QColor c, double opacity)
{
    // An alpha of 0.5 at opacity 0.16 gives 0.08. The clamp keeps an opacity above 1 within the
    // range setAlphaF takes.
    c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

double aiLook::clockSeconds()
{
    using namespace std::chrono;
    // The steady clock doesn't jump when the system time is set. Its starting point is arbitrary,
    // so only differences and phases of this value mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void paintAIBadge(QPainter &p, const QRectF &frame, double radius, double symbolSize)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, aiLook::kAccent);
    gradient.setColorAt(1, aiLook::kPink);
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    p.fillPath(shape, gradient);
    const double box = aiSymbolBox(symbolSize);
    drawAISymbol(p, AISymbol::Sparkles,
                 QRectF(frame.center().x() - box / 2, frame.center().y() - box / 2, box, box),
                 aiLook::kDarkInk);
    p.restore();
}

AIBadge::AIBadge(int side, double radius, double symbolSize, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_symbolSize(symbolSize)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void AIBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAIBadge(p, QRectF(rect()), m_radius, m_symbolSize);
}

} // namespace corkle
