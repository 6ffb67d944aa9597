#pragma once
// The one look of the board window's small buttons (toolbars, header, compact bar, tab strip,
// notices, style bar, settings, assistant panel, all-notes bar): a rounded highlight marks the
// active choice, and a pressed button briefly tints and shrinks. There is no hover look.
//
//     auto *pen = new ToolButton(parent);
//     pen->setText(QStringLiteral("Pen"));               // or setIcon(), or setLabelPainter()
//     pen->setLook({ui.tool() == Tool::Pen, windowInk});
//
// ToolButtonStyle is the value (copied freely); ToolButton is the button that wears it. Other
// buttons may paint themselves with ToolButtonStyle::paint().

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QVariantAnimation;

namespace corkle {

class SpringAnimator;

struct ToolButtonStyle
{
    bool on = false; // the button stands for the current choice
    QColor fg;       // foreground when not on, chosen to suit the surface

    static constexpr double kRadius = 7;
    static constexpr double kPressedScale = 0.9;
    static constexpr double kPressedTint = 0.18;

    // Label colour: dark ink when on, else fg.
    QColor labelColor() const;
    // Background: the accent when on; else fg at 18 % while pressed, transparent otherwise.
    QColor background(bool pressed) const;
    // 0.9 while pressed, 1 otherwise.
    static double scale(bool pressed) { return pressed ? kPressedScale : 1.0; }

    bool operator==(const ToolButtonStyle &) const = default;
};

class ToolButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToolButton(QWidget *parent = nullptr);
    ~ToolButton() override;

    ToolButtonStyle look() const { return m_look; }
    // A change of `on` eases over 0.14 s; a change of fg alone applies at once.
    void setLook(const ToolButtonStyle &look);

    // Draws the label in place of the text and icon, given the label rectangle and its colour.
    using LabelPainter = std::function<void(QPainter &, const QRectF &, const QColor &)>;
    void setLabelPainter(LabelPainter painter);

    // Inner padding around the label; the highlight fills the whole button.
    void setPadding(QMargins padding);

    // The current drawn state, for tests and for callers that draw alike: scale 0.9 … 1,
    // and how far the `on` look has come (0 … 1).
    double currentScale() const;
    double onProgress() const { return m_onProgress; }
    // Ends running motions at their targets.
    void finishAnimations();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void changeEvent(QEvent *event) override;

private:
    void pressChanged();
    QRectF highlightRect() const;

    ToolButtonStyle m_look;
    LabelPainter m_labelPainter;
    QMargins m_padding{8, 4, 8, 4};
    SpringAnimator *m_press = nullptr;
    QVariantAnimation *m_onAnim = nullptr;
    double m_onProgress = 0;
};

} // namespace corkle
