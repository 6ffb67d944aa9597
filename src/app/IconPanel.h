#pragma once
// The small floating window that holds the face icon: frameless, above other windows, on every
// workspace, out of the task bar, and it never takes the keyboard focus.

#include <QWidget>

namespace corkle {

class IconPanel : public QWidget
{
    Q_OBJECT
public:
    explicit IconPanel(QWidget *parent = nullptr);

    // The view that fills the panel (the face icon); the panel takes ownership.
    void setContent(QWidget *view);
    QWidget *content() const { return m_content; }

    // Shows the panel above other windows without activating it.
    void orderFront();

signals:
    // The panel and its face were drawn for the first time (once per panel).
    void firstDrawn();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content = nullptr;
    bool m_drawn = false;
};

} // namespace corkle
