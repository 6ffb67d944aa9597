#pragma once
// The style bar: the row under the toolbar with the colour target picker (for a selected note),
// the five palette swatches, a swatch for a colour outside the palette, the colour wheel button
// and, at the right, the selection's controls: for a multi-selection its count, delete, and
// font and marks for its notes and text items; for a selected note or text item its font
// button, format buttons and the reminder bell.
//
// The bar keeps no state: it follows AppState and BoardUI and updates its widgets in place.
// The right group is rebuilt only when its shape changes (none, several items with or without
// text, one text item); an open popover is never rebuilt. The colour wheel, font and reminder
// popovers are open exactly while BoardUI.showWheel, showFont and showRemind are true. The keys
// that a popover of the bar does not use go to the note being edited, if any.
//
// On a narrow board the format buttons that do not fit move, from the last one back, into a
// "more" popover behind a button in their place; the font button and the bell stay in the bar,
// the bell without its word when even that is too wide. A format button there acts as in the
// bar and closes the popover: the note being edited keeps the keyboard.

#include "model/ItemLook.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QHBoxLayout;

namespace corkle {

class AppState;
class BoardUI;
class ColorWheelPicker;
class FontControls;
class Popover;
class ReminderMenu;
class StyleActions;
class Swatch;
class ToolButton;
class WheelButton;

class StyleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 30;

    StyleBar(AppState &state, BoardUI &ui, QWidget *parent = nullptr);
    ~StyleBar() override;

    StyleActions &actions() const { return *m_actions; }

    // What the right-hand group shows.
    enum class Shape { None, Multi, MultiText, Single };
    Shape shape() const { return m_shape; }
    // How many times the right group was built (tests).
    int rightBuilds() const { return m_rightBuilds; }

    // Parts, for tests, the tour and screenshots; null while not shown.
    QWidget *targetPicker() const { return m_targetPicker; }
    ToolButton *targetButton(ColorTarget target) const { return m_target[size_t(target)]; }
    Swatch *swatch(int index) const { return m_swatches[size_t(index)]; }
    Swatch *customSwatch() const { return m_custom; }
    WheelButton *wheelButton() const { return m_wheel; }
    QLabel *countLabel() const { return m_count; }
    ToolButton *deleteButton() const { return m_delete; }
    ToolButton *fontButton() const { return m_fontButton; }
    ToolButton *boldButton() const { return m_bold; }
    ToolButton *highlightButton() const { return m_highlight; }
    ToolButton *listButton(int index) const { return m_lists[size_t(index)]; }
    ToolButton *alignButton() const { return m_align; }
    ToolButton *bellButton() const { return m_bell; }
    bool bellCompact() const { return m_bellCompact; }
    // The "more" button and its popover, which hold the format buttons the bar has no room for.
    ToolButton *moreButton() const { return m_more; }
    Popover *morePopover() const { return m_morePopover; }
    // The format buttons in bar order, wherever each stands now.
    const QList<ToolButton *> &formatButtons() const { return m_formats; }
    Popover *wheelPopover() const { return m_wheelPopover; }
    Popover *fontPopover() const { return m_fontPopover; }
    Popover *remindPopover() const { return m_remindPopover; }
    ColorWheelPicker *wheel() const { return m_wheelPicker; }
    FontControls *fontControls() const { return m_fontControls; }
    ReminderMenu *reminderMenu() const { return m_reminder; }
    // The font button's label: the size shown and the face.
    QString fontButtonSize() const { return m_fontSize; }

    // Follows the state now (normally on every change).
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Shape currentShape() const;
    void buildRight(Shape shape);
    void refreshRight();
    ToolButton *symbolButton(int w, int h, const QString &help);
    void makeFormatButtons(bool withLists);
    // Moves format buttons between the bar and the "more" popover to fit the bar's width.
    void fitRight();
    void placeFormats(qsizetype inBar);
    void setShowMore(bool on);

    AppState &m_state;
    BoardUI &m_ui;
    std::unique_ptr<StyleActions> m_actions;
    QColor m_ink;
    QString m_window;
    Shape m_shape = Shape::None;
    int m_rightBuilds = 0;

    QHBoxLayout *m_row = nullptr;
    QWidget *m_targetPicker = nullptr;
    std::array<ToolButton *, 2> m_target{};
    std::array<Swatch *, 5> m_swatches{};
    Swatch *m_custom = nullptr;
    WheelButton *m_wheel = nullptr;
    QWidget *m_right = nullptr;
    QLabel *m_count = nullptr;
    ToolButton *m_delete = nullptr;
    ToolButton *m_fontButton = nullptr;
    ToolButton *m_bold = nullptr;
    ToolButton *m_highlight = nullptr;
    std::array<ToolButton *, 3> m_lists{};
    ToolButton *m_align = nullptr;
    ToolButton *m_bell = nullptr;
    ToolButton *m_more = nullptr;
    QList<ToolButton *> m_formats;
    qsizetype m_formatsInBar = 0;
    bool m_showMore = false;
    int m_bellWidth = 0;        // with its word
    bool m_bellCompact = false; // the bell alone, when the bar is too narrow for the word
    static constexpr int kCompactBell = 14 + 13;
    QString m_fontSize;
    FontChoice m_fontFace = FontChoice::Script;
    QString m_alignIcon;
    bool m_bellFilled = false;

    Popover *m_wheelPopover = nullptr;
    Popover *m_fontPopover = nullptr;
    Popover *m_remindPopover = nullptr;
    Popover *m_morePopover = nullptr;
    QWidget *m_overflow = nullptr; // the "more" popover's row
    ColorWheelPicker *m_wheelPicker = nullptr;
    FontControls *m_fontControls = nullptr;
    ReminderMenu *m_reminder = nullptr;
};

} // namespace corkle
