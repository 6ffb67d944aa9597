#pragma once
// The zoom pill: zoom out, the zoom in percent (a click returns to 100 % and pan zero) and zoom
// in. It keeps no state: it follows BoardUI.zoom and changes it through BoardUI. The header
// shows the normal size, the compact bar the small one.

#include <QColor>
#include <QWidget>

class QAbstractButton;

namespace corkle {

class BoardUI;

class ZoomControl : public QWidget
{
    Q_OBJECT
public:
    ZoomControl(BoardUI &ui, QColor fg, bool small, QWidget *parent = nullptr);

    // Ink of the symbols and the percentage, and tint of the capsule.
    QColor fg() const { return m_fg; }
    void setFg(QColor fg);
    bool isSmall() const { return m_small; }

    QAbstractButton *zoomOutButton() const { return m_out; }
    QAbstractButton *percentButton() const { return m_percent; }
    QAbstractButton *zoomInButton() const { return m_in; }
    // The whole control's opacity: 0.7 within 0.01 of 100 %, else 1.
    double opacity() const;
    QString percentText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    BoardUI &m_ui;
    QColor m_fg;
    bool m_small;
    QAbstractButton *m_out = nullptr;
    QAbstractButton *m_percent = nullptr;
    QAbstractButton *m_in = nullptr;
};

} // namespace corkle
