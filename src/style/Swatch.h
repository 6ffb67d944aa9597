#pragma once
// A round colour swatch: a filled circle with an outline that marks the current colour. The
// whole circle takes clicks. Also the plain switch of the settings panel.

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace corkle {

class Swatch : public QAbstractButton
{
    Q_OBJECT
public:
    struct Ring
    {
        QColor color;           // outline ink
        double markedWidth = 2; // at full opacity
        double width = 0.5;     // unmarked
        double opacity = 0.3;   // unmarked
    };

    Swatch(const QString &hex, int size, QWidget *parent = nullptr);

    QString hex() const { return m_hex; }
    void setHex(const QString &hex);
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked);
    Ring ring() const { return m_ring; }
    void setRing(const Ring &ring);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_hex;
    int m_size;
    bool m_marked = false;
    Ring m_ring;
};

// An on/off switch (checkable): a rounded track with a round knob.
class SwitchButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SwitchButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(34, 20); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace corkle
