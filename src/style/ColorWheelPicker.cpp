/*
 * Converts between hex text and hue, saturation and brightness, and uses those conversions to
 * paint and edit a colour. A left press fixes which part is dragged, the wheel or the slider; that
 * press and the moves after it read the stored colour afresh, work out a new hex text from the
 * pointer and hand it to the write function. Painting reads the same stored text, so the picture
 * follows whatever the owner keeps. Only a drag asks for a repaint here; when the colour changes
 * elsewhere, the owner has to call update().
 */
#include "style/ColorWheelPicker.h"

#include "model/Color.h"

#include <QConicalGradient>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corkle {

namespace {

// Sizes in widget coordinates. The parts are stacked downwards: wheel, gap, slider, gap, hex row.
// kKnob is the outer diameter of the wheel's knob.
constexpr double kSpacing = 10;
constexpr double kSliderHeight = 18;
constexpr double kHexHeight = 16;
constexpr double kKnob = 16;
constexpr double kSunBox = 14;

// The clamp also keeps the hex text at two digits per channel. 0.5 gives 128, since 127.5 rounds
// up.
int channel(double v)
{
    // Half away from zero, clamped to a byte.
    return int(std::clamp(std::round(v * 255.0), 0.0, 255.0));
}

// Draws a small sun: a disc with `rays` short rays, for the slider's ends.
void drawSun(QPainter &p, const QRectF &box, const QColor &color, bool big)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    const double core = big ? 2.6 : 2.0;
    // The small sun's rays run from 3.6 to 5.2 from the centre, the big one's from 4.2 to 7, which
    // is half of kSunBox.
    const double in = core + 1.6, out = big ? core + 4.4 : core + 3.2;
    p.drawEllipse(c, core, core);
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        p.drawLine(c + QPointF(std::cos(a) * in, std::sin(a) * in), c + QPointF(std::cos(a) * out, std::sin(a) * out));
    }
    p.restore();
}

} // namespace

Hsb hsbOfHex(QStringView hex)
{
    const quint64 v = parseHexNumber(hex);
    const double r = double((v >> 16) & 0xFF) / 255.0;
    const double g = double((v >> 8) & 0xFF) / 255.0;
    const double b = double(v & 0xFF) / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double d = mx - mn;
    Hsb out;
    out.b = mx;
    // Black has a largest channel of 0, so the division is skipped and the saturation is 0.
    out.s = mx > 0 ? d / mx : 0;
    // The largest channel chooses the third of the circle, the other two the place within it.
    // 3366CC is 0.2, 0.4, 0.8: d is 0.6, s is 0.75 and h is (4 - 0.2 / 0.6) / 6, about 0.611. When
    // two channels tie for the largest, both branches give the same hue.
    if (d > 0) {
        double h;
        if (mx == r)
            h = (g - b) / d;
        else if (mx == g)
            h = 2 + (b - r) / d;
        else
            h = 4 + (r - g) / d;
        h /= 6;
        // Reds that lean towards blue come out negative: FF0080 gives about -0.084, which becomes
        // 0.916.
        if (h < 0)
            h += 1;
        out.h = h;
    }
    return out;
}

QString hexOfHsb(double h, double s, double b)
{
    // Hue is a circle, so it wraps instead of being clamped: 1 becomes 0 and -0.25 becomes 0.75.
    // Values that are not finite count as 0, which keeps the conversion to int below defined.
    h = std::isfinite(h) ? h - std::floor(h) : 0;
    s = std::isfinite(s) ? std::clamp(s, 0.0, 1.0) : 0;
    b = std::isfinite(b) ? std::clamp(b, 0.0, 1.0) : 0;
    const double h6 = h * 6;
    // The remainder covers a tiny negative hue, which the wrapping above can round to exactly 1:
    // sector 6 is then sector 0, red.
    const int i = int(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    const double p = b * (1 - s);
    const double q = b * (1 - s * f);
    const double t = b * (1 - s * (1 - f));
    double r = 0, g = 0, bl = 0;
    // Back from 0.611, 0.75, 0.8: the sector is 3 and f about 0.667, so p is 0.2 and q is 0.4,
    // which gives 3366CC again.
    switch (i) {
    case 0: r = b, g = t, bl = p; break;
    case 1: r = q, g = b, bl = p; break;
    case 2: r = p, g = b, bl = t; break;
    case 3: r = p, g = q, bl = b; break;
    case 4: r = t, g = p, bl = b; break;
    default: r = b, g = p, bl = q; break;
    }
    return QString::asprintf("%02X%02X%02X", channel(r), channel(g), channel(bl));
}

QPointF wheelKnobCenter(const Hsb &hsb, double size)
{
    // Inverse of wheelPick. With size 200, hue 0.25 and saturation 0.5 the knob is at (100, 150):
    // below the centre, because y grows downwards.
    const double r = size / 2;
    const double a = 2 * std::numbers::pi * hsb.h;
    return QPointF(r + std::cos(a) * hsb.s * r, r + std::sin(a) * hsb.s * r);
}

bool onWheel(QPointF at, double size)
{
    const double r = size / 2;
    const double dx = at.x() - r, dy = at.y() - r;
    return dx * dx + dy * dy <= r * r;
}

QString wheelPick(QPointF at, double size, double brightness)
{
    const double r = size / 2;
    const double dx = at.x() - r, dy = at.y() - r;
    double angle = std::atan2(dy, dx);
    // atan2 answers from -π to π; the upper half of the wheel has negative angles and is moved to
    // π...2π, so that hue runs from 0 to 1.
    if (angle < 0)
        angle += 2 * std::numbers::pi;
    const double hue = angle / (2 * std::numbers::pi);
    const double sat = r > 0 ? std::min(std::sqrt(dx * dx + dy * dy) / r, 1.0) : 0;
    // At brightness 0 every point of the wheel would give 000000 and dragging on a black colour
    // would change nothing; the floor makes the picked hue visible.
    return hexOfHsb(hue, sat, std::max(brightness, ColorWheelPicker::kMinDragBrightness));
}

QString withBrightness(QStringView hex, double v)
{
    const Hsb hsb = hsbOfHex(hex);
    // At the floor of 0.05 the largest channel is still 13 (12.75 rounded), so a saturated colour
    // keeps some hue. At 0 the stored text would be black and the hue lost, since it is read back
    // from that text.
    return hexOfHsb(hsb.h, hsb.s, std::clamp(v, ColorWheelPicker::kMinBrightness, 1.0));
}

// --- The widget ----------------------------------------------------------------------------

ColorWheelPicker::ColorWheelPicker(std::function<QString()> read, std::function<void(const QString &)> write,
                                   int size, QWidget *parent)
    : QWidget(parent), m_read(std::move(read)), m_write(std::move(write)), m_size(size)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QSize ColorWheelPicker::sizeHint() const
{
    return QSize(m_size, int(std::ceil(m_size + kSpacing + kSliderHeight + kSpacing + kHexHeight)));
}

QRectF ColorWheelPicker::wheelRect() const
{
    return QRectF(0, 0, m_size, m_size);
}

QRectF ColorWheelPicker::sliderRect() const
{
    // Between the two suns, 8 points from each.
    const double top = m_size + kSpacing;
    return QRectF(kSunBox + 8, top, m_size - 2 * (kSunBox + 8), kSliderHeight);
}

QRectF ColorWheelPicker::hexRect() const
{
    return QRectF(0, m_size + 2 * kSpacing + kSliderHeight, m_size, kHexHeight);
}

double ColorWheelPicker::sliderX(double b) const
{
    // The knob's centre stays half the slider's height away from both ends. With size 200 the
    // slider spans 22 to 178 and the knob 31 to 169; brightness 0.525 is halfway, at x 100.
    // sliderValueAt must use the same inset to remain the inverse.
    const QRectF s = sliderRect().adjusted(kSliderHeight / 2, 0, -kSliderHeight / 2, 0);
    const double t = (std::clamp(b, kMinBrightness, 1.0) - kMinBrightness) / (1 - kMinBrightness);
    return s.left() + t * s.width();
}

double ColorWheelPicker::sliderValueAt(double x) const
{
    const QRectF s = sliderRect().adjusted(kSliderHeight / 2, 0, -kSliderHeight / 2, 0);
    // A widget too narrow for any travel answers full brightness instead of dividing by zero.
    const double t = s.width() > 0 ? std::clamp((x - s.left()) / s.width(), 0.0, 1.0) : 1.0;
    return kMinBrightness + t * (1 - kMinBrightness);
}

QString ColorWheelPicker::hexText() const
{
    return QLatin1Char('#') + (m_read ? m_read() : QString());
}

void ColorWheelPicker::paintEvent(QPaintEvent *)
{
    const QString hex = m_read ? m_read() : QString();
    const Hsb hsb = hsbOfHex(hex);
    const QColor color = colorFromHex(hex);
    const QColor primary = palette().color(QPalette::WindowText);
    const double r = m_size / 2.0;
    const QPointF c(r, r);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    // Hue: QConicalGradient runs counter-clockwise on screen, so stop t carries hue 1 − t.
    QConicalGradient hue(c, 0);
    // Thirteen stops for twelve steps: the first and the last are both red, so the circle closes
    // without a seam.
    for (int i = 0; i <= 12; ++i) {
        const double t = i / 12.0;
        hue.setColorAt(t, colorFromHex(hexOfHsb(1 - t, 1, 1)));
    }
    p.setBrush(hue);
    p.drawEllipse(c, r, r);
    QRadialGradient white(c, r);
    white.setColorAt(0, QColor(255, 255, 255, 255));
    white.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(white);
    p.drawEllipse(c, r, r);
    // Black at opacity 1 - b scales the colours beneath by b: brightness 0.6 lays black at alpha
    // 102 over the wheel.
    p.setBrush(QColor(0, 0, 0, channel(1 - hsb.b)));
    p.drawEllipse(c, r, r);

    // Knob, with a soft shadow.
    const QPointF k = wheelKnobCenter(hsb, m_size);
    // Three faint discs on top of each other, with radii 10.1, 9.4 and 8.7, darken towards the
    // knob and pass for a blur.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, int(0.4 * 255 / 3)));
        p.drawEllipse(k, kKnob / 2 + i * 0.7, kKnob / 2 + i * 0.7);
    }
    p.setBrush(color);
    p.setPen(QPen(Qt::white, 2));
    // The pen is centred on the outline, so radius 7 with a 2 wide pen reaches 8, half of kKnob.
    p.drawEllipse(k, kKnob / 2 - 1, kKnob / 2 - 1);

    // Brightness row.
    QColor sunColor = primary;
    sunColor.setAlphaF(0.6f);
    const QRectF slider = sliderRect();
    drawSun(p, QRectF(0, slider.center().y() - kSunBox / 2, kSunBox, kSunBox), sunColor, false);
    drawSun(p, QRectF(m_size - kSunBox, slider.center().y() - kSunBox / 2, kSunBox, kSunBox), sunColor, true);
    QColor track = primary;
    track.setAlphaF(0.2f);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(slider.left(), slider.center().y() - 2, slider.width(), 4), 2, 2);
    QColor filled = palette().color(QPalette::Highlight);
    // sliderX limits its input, so a stored colour darker than 0.05 shows the knob at the left
    // end.
    const double kx = sliderX(hsb.b);
    p.setBrush(filled);
    p.drawRoundedRect(QRectF(slider.left(), slider.center().y() - 2, kx - slider.left(), 4), 2, 2);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0, 0, 0, 60), 0.5));
    p.drawEllipse(QPointF(kx, slider.center().y()), 7, 7);

    // Hex row: swatch and the text as stored.
    const QRectF hexRow = hexRect();
    QColor ring = primary;
    ring.setAlphaF(0.3f);
    p.setPen(QPen(ring, 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(hexRow.left() + 0.5, hexRow.center().y() - 6.5, 13, 13));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    p.setFont(mono);
    QColor text = primary;
    text.setAlphaF(0.7f);
    p.setPen(text);
    const QRectF textBox(hexRow.left() + 20, hexRow.top(), hexRow.width() - 20, hexRow.height());
    // The stored text may have any length; it is cut to the room beside the swatch.
    const QString shown = QFontMetrics(mono).elidedText(hexText(), Qt::ElideRight, int(textBox.width()));
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void ColorWheelPicker::dragTo(QPointF at)
{
    if (!m_write)
        return;
    // Read again on each movement, because the previous one has already changed the stored colour.
    // The wheel keeps its brightness, the slider its hue and saturation.
    const QString hex = m_read ? m_read() : QString();
    if (m_drag == Drag::Wheel)
        m_write(wheelPick(at, m_size, hsbOfHex(hex).b));
    else if (m_drag == Drag::Slider)
        m_write(withBrightness(hex, sliderValueAt(at.x())));
    update();
}

void ColorWheelPicker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    // The part is chosen once, at the press, and kept until release, so a drag may leave it:
    // wheelPick caps the saturation and sliderValueAt the position. The slider accepts presses up
    // to 4 outside its rectangle, which still ends below the wheel.
    if (onWheel(at, m_size))
        m_drag = Drag::Wheel;
    else if (sliderRect().adjusted(-4, -4, 4, 4).contains(at))
        m_drag = Drag::Slider;
    else
        return;
    dragTo(at);
}

void ColorWheelPicker::mouseMoveEvent(QMouseEvent *event)
{
    // A press on the hex row or between the parts starts no drag, yet its moves arrive here too.
    if (m_drag != Drag::None)
        dragTo(event->position());
}

void ColorWheelPicker::mouseReleaseEvent(QMouseEvent *)
{
    m_drag = Drag::None;
}

} // namespace corkle
