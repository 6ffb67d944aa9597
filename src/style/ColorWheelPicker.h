#pragma once
// The colour wheel: a hue and saturation wheel with a knob, a brightness slider and the colour's
// hexadecimal text. It edits a colour held elsewhere (read and write functions) and writes it on
// every movement; it keeps no colour of its own and is repainted from what it reads.
//
// Hue grows clockwise from the rightmost point of the circle, saturation outwards from the
// centre. Written colours are always six upper-case hexadecimal digits.

#include <QPointF>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

namespace corkle {

struct Hsb
{
    double h = 0, s = 0, b = 0; // each 0...1
};

// The hex text read as one base-16 number (low 24 bits: red, green, blue); text that does not
// parse reads as black. Greys have hue 0.
Hsb hsbOfHex(QStringView hex);
// Six upper-case digits, computed in double and rounded half away from zero.
QString hexOfHsb(double h, double s, double b);
// The knob's centre in the wheel's square of side `size` (y downwards).
QPointF wheelKnobCenter(const Hsb &hsb, double size);
// Whether a point of the square lies on the wheel (the hit area is the circle).
bool onWheel(QPointF at, double size);
// The colour picked at a point of a drag (inside or beyond the circle): saturation capped at
// 1, brightness at least 0.15.
QString wheelPick(QPointF at, double size, double brightness);
// The colour with the hue and saturation of `hex` at brightness v (limited to 0.05...1).
QString withBrightness(QStringView hex, double v);

class ColorWheelPicker : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMinBrightness = 0.05;
    static constexpr double kMinDragBrightness = 0.15;

    ColorWheelPicker(std::function<QString()> read, std::function<void(const QString &)> write,
                     int size, QWidget *parent = nullptr);

    int wheelSize() const { return m_size; }
    // Geometry of the parts, in widget coordinates.
    QRectF wheelRect() const;
    QRectF sliderRect() const;
    QRectF hexRect() const;
    // The slider's knob position for a brightness, and the brightness at an x.
    double sliderX(double b) const;
    double sliderValueAt(double x) const;
    // The text of the hex row: "#" and the colour text as it is stored.
    QString hexText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class Drag { None, Wheel, Slider };
    void dragTo(QPointF at);

    std::function<QString()> m_read;
    std::function<void(const QString &)> m_write;
    int m_size;
    Drag m_drag = Drag::None;
};

} // namespace corkle
