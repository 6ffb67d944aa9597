#pragma once
// What the style bar, its popovers and the zoom control do, without widgets: colours, deletion
// of the multi-selection, font, size and block, text marks and alignment, reminders, the
// settings wheel and zoom steps. The widgets call these; tests call them directly.
//
// Every action that changes several items writes them in one AppState::updateBoard: one
// published board, one undo step, one save. An identifier that is no longer on the board is
// skipped.
//
// Main thread only.

#include "model/Board.h"
#include "model/ItemLook.h"
#include "model/ReminderTime.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <functional>
#include <optional>

namespace corkle {

class AppState;
class BoardUI;

// The five colours of the style bar, the first also the default colour of new notes.
inline const std::array<QString, 5> &paletteColors()
{
    static const std::array<QString, 5> colors{QStringLiteral("F5C84C"), QStringLiteral("F7A8C4"),
                                               QStringLiteral("9CD3F5"), QStringLiteral("A7E3B5"),
                                               QStringLiteral("F3F0E6")};
    return colors;
}
// Exact, case-sensitive.
bool isPaletteColor(const QString &hex);

class StyleActions
{
public:
    StyleActions(AppState &state, BoardUI &ui);

    AppState &state() const { return m_state; }
    BoardUI &ui() const { return m_ui; }

    // --- Selection views -------------------------------------------------------------------
    // The first board item with the selected id; null when none.
    const BoardItem *selectedItem() const;
    // Notes and text items of the multi-selection, in board order.
    QList<BoardItem> multiTextItems() const;
    // The colour the bar shows as current: a selected note's text colour ("1E2A27" when it has
    // none) while the colours paint text, else BoardUI.color.
    QString activeHex() const;
    // The items the font controls change and the one they describe: the multi-selection's
    // notes and text items when it holds two or more ids, else the selected note or text item.
    QList<QUuid> fontTargets() const;

    // --- Colour and deletion ---------------------------------------------------------------
    void pickColor(const QString &hex);
    // Ends editing, clears the selection and focus, then removes the remembered multi-selection.
    void deleteMulti();

    // --- Font, size, block -----------------------------------------------------------------
    void setFont(const QList<QUuid> &ids, FontChoice choice);
    // direction < 0: smaller, else bigger.
    void stepSize(const QList<QUuid> &ids, int direction);
    void setBlock(const QUuid &id, BlockKind kind) { setBlock(QList<QUuid>{id}, kind); }
    void setBlock(const QList<QUuid> &ids, BlockKind kind);

    // The next stored size: unset (or not a finite number) steps from 16 (18 for text items);
    // the result stays within 8...96.
    static double steppedSize(const BoardItem &item, int direction);
    // The letter size as a whole number (fraction dropped); a size that is not finite shows the
    // default, one beyond the integer range the nearest integer.
    static int shownSize(const BoardItem &item);
    // "FONT" or "FONT · 3 ITEMS".
    static QString fontTitle(qsizetype count);
    static void applyBlock(BoardItem &item, BlockKind kind);

    // --- Text marks, lists, alignment ------------------------------------------------------
    // "**", "==" (marks) or "bul", "num", "chk" (lists): the edited item's live text view when
    // the selected item is the one being edited (or nothing is selected), else the stored texts
    // of the selected item or of the multi-selection's notes and text items (one board write).
    void format(const QString &marker);
    void cycleAlign(const BoardItem &item);
    // none -> "center" -> "right" -> none; anything else -> none.
    static std::optional<QString> nextAlign(const std::optional<QString> &align);
    // The symbol name of an alignment: "text.aligncenter", "text.alignright", else "text.alignleft".
    static QString alignIcon(const std::optional<QString> &align);

    // --- Reminders -------------------------------------------------------------------------
    static bool hasReminder(const BoardItem &item);
    void remindPreset(const QUuid &id, ReminderTime preset);
    // The Set button: the picked moment, at least one minute ahead; closes the popover.
    void remindPicked(const QUuid &id);
    void remindNextVisit(const QUuid &id);
    void removeReminder(const QUuid &id);
    // The moment Set stores: picked, or now + 60 s when that is not later than picked or picked
    // is not a valid moment.
    static QDateTime setMoment(const QDateTime &picked, const QDateTime &now);
    // The rows show "next visit" only outside Today and pinned boards.
    bool offersNextVisit() const;

    // --- Zoom ------------------------------------------------------------------------------
    static bool canZoomOut(double zoom) { return zoom > 0.26; }
    static bool canZoomIn(double zoom) { return zoom < 2.99; }
    static bool zoomDimmed(double zoom);
    // Zoom in percent, halves away from zero, then "%".
    static QString zoomPercent(double zoom);
    // The largest step more than 0.01 below (the smallest more than 0.01 above), around the
    // middle of the board area.
    static void zoomOut(BoardUI &ui);
    static void zoomIn(BoardUI &ui);
    // Zoom exactly 1 and pan zero.
    static void zoomReset(BoardUI &ui);

    // Hooks the board window installs: end text editing (its focus setter) and take the
    // keyboard from any text field. Without them editing ends through BoardUI directly.
    std::function<void()> endEditing;
    std::function<void()> clearFirstResponder;

private:
    void askPermission();
    // Changes the first item with each id in one board write.
    void changeItems(const QList<QUuid> &ids, const std::function<void(BoardItem &)> &change);

    AppState &m_state;
    BoardUI &m_ui;
};

} // namespace corkle
