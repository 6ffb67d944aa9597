#pragma once
// The rounded panel look behind every bar and banner of the board window: a rounded rectangle
// filled with white at 6 % on the window colour. A container: give it a layout.

#include <QWidget>

namespace corkle {

class GlassPanel : public QWidget
{
    Q_OBJECT
public:
    explicit GlassPanel(double cornerRadius, QWidget *parent = nullptr);
    double cornerRadius() const { return m_radius; }

    static constexpr double kWhiteOpacity = 0.06;
    // Paints the panel look into `rect`.
    static void paintPanel(QPainter &painter, const QRectF &rect, double radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
};

} // namespace corkle
