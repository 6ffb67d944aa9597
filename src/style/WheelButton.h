#pragma once
// The small round rainbow button that opens a colour wheel. A white ring marks it while its
// wheel is open.

#include <QAbstractButton>

namespace corkle {

class WheelButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit WheelButton(int size, QWidget *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    int m_size;
    bool m_on = false;
};

} // namespace corkle
