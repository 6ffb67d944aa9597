#pragma once
// The board window's toolbar (in the frame's toolbar row, which gives it its padding): the
// select, sticky-note and text tools with one accent
// highlight that slides (on a spring) to the active tool or to the draw button; the draw and
// insert menus; the assistant's button; undo and redo; and the more menu with its settings
// popover. It keeps no state of its own: it reads and writes BoardUI and calls AppState.
//
// Also here: the pieces its popover menus share (groupTitle(), groupRow(), the popover
// toggle) and the actions behind them (pickTool(), pickImage(), dictate(), toggleFit(),
// openBoardFromAI()).
//
// The neighbours it shows controls for are those ToolbarNeighbours::shared() names when it is
// built; the others' controls are absent.

#include "board/FrameLinks.h"
#include "model/ItemLook.h"
#include "ui/ToolbarNeighbours.h"

#include <QAbstractButton>
#include <QMargins>
#include <QSize>
#include <QColor>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <vector>

#include <QFileDialog>
class QLabel;
class QHBoxLayout;

namespace corkle {

class AppState;
class BoardUI;
class NoteDictation;
class Popover;
class SpringAnimator;
class ToolButton;

// A full-width row of a toolbar popover: symbol and title; the whole row takes clicks. Lit
// (accent at 0.35) while on, else ink at 0.05.
class GroupRow : public QAbstractButton
{
    Q_OBJECT
public:
    GroupRow(const QString &title, const QString &symbol, QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    void setInk(const QColor &ink);
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    // The fill as drawn now.
    QColor fill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_symbol;
    QColor m_ink;
    bool m_on = false;
};

class Toolbar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSpacing = 5;
    static constexpr QSize kToolSize{28, 22};
    static constexpr QSize kMenuSize{34, 22};
    static constexpr int kDrawWidth = 210;
    static constexpr int kInsertWidth = 220;
    static constexpr int kMoreWidth = 230;
    static constexpr int kSettingsDelayMs = 250;

    explicit Toolbar(const FrameLinks &links, QWidget *parent = nullptr);
    ~Toolbar() override;

    // --- Pieces --------------------------------------------------------------------------
    // The tool button of select, note or text (null for the others).
    ToolButton *toolButton(Tool tool) const;
    // The accent highlight behind the active tool or the draw button.
    QWidget *toolHighlight() const { return m_highlight; }
    // Where the highlight is heading: the button of the active tool, else the draw button.
    QWidget *highlightTarget() const;
    // Ends the highlight's slide at its target.
    void finishHighlight();
    SpringAnimator &highlightSpring() const { return *m_spring; }
    // A popover's section title: upper-cased, 10 px bold, ink at 0.55.
    QLabel *groupTitle(const QString &title);
    // A full-width popover row whose `on` is read again whenever the toolbar's state changes.
    GroupRow *groupRow(const QString &title, const QString &symbol, std::function<bool()> on,
                       std::function<void()> action);
    // The popover toggle: flips one flag with a single write.
    static void toggle(BoardUI &ui, bool (BoardUI::*get)() const, void (BoardUI::*set)(bool));

    QWidget *drawGroup() const { return m_drawGroup; } // draw and insert buttons (tour "draw")
    ToolButton *drawButton() const { return m_drawButton; }
    ToolButton *insertButton() const { return m_insertButton; }
    ToolButton *moreGroup() const { return m_moreButton; }
    ToolButton *undoButton() const { return m_undo; }
    ToolButton *redoButton() const { return m_redo; }
    QWidget *aiButton() const { return m_aiButton; }
    Popover *drawPopover() const { return m_drawPopover; }
    Popover *insertPopover() const { return m_insertPopover; }
    Popover *morePopover() const { return m_morePopover; }
    Popover *settingsPopover() const { return m_settingsPopover; }
    // The popover row with this title (for tests and the tour), or null.
    GroupRow *row(const QString &title) const;
    // The draw button's symbol as drawn now.
    QString drawSymbol() const;
    // The window ink: dark on a light window colour, else light.
    QColor ink() const;
    // The colour an inactive tool's symbol is drawn in, and an active one's.
    QColor toolColor(Tool tool) const;

    // --- Actions ---------------------------------------------------------------------------
    // A tool button's click.
    void tap(Tool tool);
    // Picks pen, eraser or shape from the draw menu (always clearing the multi-selection).
    void pickTool(Tool tool);
    void pickShape(ShapeKind shape);
    // Asks for pictures or files and adds them at the drop point.
    void pickImage();
    QFileDialog *fileDialog() const { return m_dialog; }
    // Dictation into the note being edited, or into a new note.
    void dictate();
    NoteDictation *dictation() const { return m_dictation; }
    // Switches fit mode, rescaling the board when it ends.
    void toggleFit();
    // The width the assistant lays notes out in.
    double boardWidth() const;
    // Shows a board named in an assistant answer in the all-notes panel.
    void openBoardFromAI(const QString &key);
    // "Settings…": closes the more menu now, opens the settings popover 0.25 s later.
    void openSettingsLater();
    // The settings panel's actions.
    SettingsActions settingsActions();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ToolButton *makeButton(const QString &tip);
    void buildDrawPopover();
    void buildInsertPopover();
    void buildMorePopover();
    void refresh();
    void moveHighlight(bool animate);
    void clearFirstResponder();

    FrameLinks m_links;
    AppState &m_state;
    BoardUI &m_ui;
    ToolbarNeighbours m_neighbours;
    QHBoxLayout *m_row = nullptr;
    ToolButton *m_tools[3] = {};
    QWidget *m_highlight = nullptr;
    SpringAnimator *m_spring = nullptr;
    QWidget *m_drawGroup = nullptr;
    ToolButton *m_drawButton = nullptr;
    ToolButton *m_insertButton = nullptr;
    QWidget *m_aiButton = nullptr;
    ToolButton *m_undo = nullptr;
    ToolButton *m_redo = nullptr;
    ToolButton *m_moreButton = nullptr;
    Popover *m_drawPopover = nullptr;
    Popover *m_insertPopover = nullptr;
    Popover *m_morePopover = nullptr;
    Popover *m_settingsPopover = nullptr;
    QLabel *m_hint = nullptr;
    struct RowState
    {
        GroupRow *row;
        std::function<bool()> on;
    };
    std::vector<RowState> m_rows;
    std::vector<QLabel *> m_titles;
    QPointer<QFileDialog> m_dialog;
    NoteDictation *m_dictation = nullptr;
    QUuid m_dictatedNote; // the note the last dictation made for itself
    quint64 m_hides = 0; // how often the toolbar's window has hidden: delayed steps check it
    bool m_highlightPlaced = false;
};

} // namespace corkle
