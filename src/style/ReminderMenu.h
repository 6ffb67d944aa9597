#pragma once
// The reminder popover's content for the selected note or text item: the six presets, a day
// and time picker with Set, "Next time I open this page" (not on Today or pinned boards) and,
// for an item with a reminder, "Remove reminder". Every row closes the popover after its action.
//
// The picker edits BoardUI.remindPick (kept for the whole run); its lower limit is the moment
// of the last refresh(), which the popover calls when it opens; a picked moment that has passed
// shows as the limit. Set sets the picked moment, or one minute from now when that is later.

#include <QUuid>
#include <QWidget>

#include <array>

class QAbstractButton;
class QDateTimeEdit;

namespace corkle {

class StyleActions;

class ReminderMenu : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 250;

    ReminderMenu(StyleActions &actions, QWidget *parent = nullptr);
    ~ReminderMenu() override;

    // Follows the selected item, the board's kind and the picked moment; the picker's lower
    // limit becomes now.
    void refresh();

    QAbstractButton *presetRow(int index) const { return m_presets[size_t(index)]; }
    QDateTimeEdit *picker() const { return m_picker; }
    QAbstractButton *setButton() const { return m_set; }
    QAbstractButton *nextVisitRow() const { return m_visit; }
    QAbstractButton *removeRow() const { return m_remove; }

private:
    QUuid target() const;
    // Shows the picked moment, or the lower limit while the picked moment lies before it.
    void showPick();

    StyleActions &m_actions;
    std::array<QAbstractButton *, 6> m_presets{};
    QDateTimeEdit *m_picker = nullptr;
    QAbstractButton *m_set = nullptr;
    QAbstractButton *m_visit = nullptr;
    QWidget *m_divider = nullptr;
    QAbstractButton *m_remove = nullptr;
    bool m_syncing = false; // the picker is being set to the picked moment
    bool m_picking = false; // the picked moment is being set from the picker
};

} // namespace corkle
