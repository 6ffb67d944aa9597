#pragma once
// The reminder popover's content for the selected note or text item: the six presets, a day
// and time picker with Set, "Next time I open this page" (not on Today or pinned boards) and,
// for an item with a reminder, "Remove reminder". Every row closes the popover after its action.
//
// The picker edits BoardUI.remindPick (kept for the whole run); its lower limit is the moment
// of the last refresh(), which the popover calls when it opens. Until a moment is picked, or
// once the picked one has passed, it shows a day from that moment, on the whole minute. A
// moment before the limit is refused: a line under the field says why, and Set is disabled.

#include <QUuid>
#include <QWidget>

#include <array>

class QAbstractButton;
class QDateTimeEdit;
class QLabel;

namespace corkle {

class StyleActions;

class ReminderMenu : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 250;

    ReminderMenu(StyleActions &actions, QWidget *parent = nullptr);

    // Follows the selected item, the board's kind and the picked moment; the picker's lower
    // limit becomes now.
    void refresh();

    QAbstractButton *presetRow(int index) const { return m_presets[size_t(index)]; }
    QDateTimeEdit *picker() const { return m_picker; }
    QAbstractButton *setButton() const { return m_set; }
    // Why the shown moment is refused; hidden while it is not.
    QLabel *refusal() const { return m_refusal; }
    QAbstractButton *nextVisitRow() const { return m_visit; }
    QAbstractButton *removeRow() const { return m_remove; }

private:
    QUuid target() const;
    // Shows the picked moment, or the lower limit while the picked moment lies before it.
    void showPick();
    // Marks a refused moment, says why and disables Set; undoes that for an accepted one.
    void showRefusal();

    StyleActions &m_actions;
    std::array<QAbstractButton *, 6> m_presets{};
    QDateTimeEdit *m_picker = nullptr;
    QAbstractButton *m_set = nullptr;
    QLabel *m_refusal = nullptr;
    QAbstractButton *m_visit = nullptr;
    QWidget *m_divider = nullptr;
    QAbstractButton *m_remove = nullptr;
    bool m_syncing = false;
};

} // namespace corkle
