#pragma once
// The application delegate: owns every long-lived part of the application for the whole run and
// connects them when launching finishes, in one fixed order (see launch()). Afterwards it is the
// entry point for the periodic context check, front-window changes, the menus and the panels.
//
// Main thread only. Launch steps are logged under the category "corkle.launch" (debug level),
// one line per step with its name; "icon shown" follows when the face is first drawn.

#include "canvas/Grips.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "platform/Platform.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class QKeyEvent;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;

namespace corkle {

Q_DECLARE_LOGGING_CATEGORY(lcLaunch)

class AllNotesModel;
class AppState;
class BoardPanel;
class ContextTracker;
class EventMonitor;
class IconPanel;
class IconView;
class NoticeLine;

class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // Makes the board store (which reads the boards file), the tracker over the given desktop
    // layer (the one of this session when none is given) and the board window state.
    explicit AppDelegate(std::unique_ptr<Platform> platform = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    static constexpr int kTickMs = 250;
    static constexpr int kReminderMs = 30000;
    static constexpr int kFirstReminderMs = 3000;
    static constexpr int kAccessibilityQuestionMs = 1000;
    // From a hide to the board panel's order-out, while it shrinks into the icon.
    static constexpr int kOrderOutMs = 150;

    // The launch sequence. Call once, with the application's event loop about to run.
    // AllAtOnce runs every step before it returns. FaceFirst (the program's own start) makes the
    // central state and the face, gives the face the count, colour and hat of the board in front
    // (a first context check), and runs the rest of the sequence, in its order, as soon as the
    // face has been drawn (at the latest kRestOfLaunchMs later, or when the user reaches the
    // board or a menu before that): the face is on screen without waiting for the board window,
    // the menus, the updater and the hot keys.
    enum class LaunchPace { AllAtOnce, FaceFirst };
    void launch(LaunchPace pace = LaunchPace::AllAtOnce);
    static constexpr int kRestOfLaunchMs = 1000;
    // Every step of the launch sequence has run.
    bool launchFinished() const { return m_launchFinished; }

    // Saves the open board; connected to the application's end and to the session's end.
    void applicationWillTerminate();
    // The board window is closing: save, then refresh the badge.
    void windowWillClose();
    // Another window, possibly of another application, came to the front.
    void appActivated();
    // The context check of the 0.25 s timer and of every front-window change.
    void tick();
    // The 30 s reminder check: one notification per due reminder.
    void checkReminders();
    // A clicked reminder: opens the page or file its key names, and 0.8 s later the board.
    void openReminder(const QString &key);
    static constexpr int kOpenBoardDelayMs = 800;
    // Quick capture (Control+Alt+C): the selected text of the front window as a note.
    void captureSelection();
    // How long a capture waits for the context of a window just brought to the front, and how
    // often it looks.
    static constexpr int kCaptureContextWaitMs = 500;
    static constexpr int kCaptureContextPollMs = 10;
    // The end of a capture, with the text (or nothing) and the context at the key press.
    void finishCapture(const std::optional<QString> &text, const std::optional<PinContext> &ctx);
    // Tells the user once that the start brought back boards a run had left unsaved.
    void tellRestored();
    // A notification the desktop could not show: the tray's message where the tray draws its
    // own, else a line at the top of the board.
    void showUndelivered(const QString &title, const QString &body, const QString &key);

    // Panels.
    void showBoard();
    void hideBoard();
    void placeBoard(bool force);
    void showAllNotes(bool search);
    void saveIconPosition();
    // Hides the board when it is visible and not already shrinking away; shows it otherwise.
    void toggleBoard();
    // A second start of Corkle asked this one to show itself.
    void showFromOtherStart();

    // Menus.
    QMenu *makeMenu();
    void menuToggleBoard();
    void menuToggleIcon();
    void menuAllNotes();
    void menuSearch();
    void menuToday();
    void menuSwitchSide();
    void menuCheckUpdates();
    // "Show the Tour": shows the board when it is hidden, then the full tour 0.5 s later.
    void menuTour();
    static constexpr int kTourDelayMs = 500;
    void menuAbout();
    // The About box, as wide as its title needs beside the window manager's title-bar buttons.
    static QMessageBox *aboutBox(QWidget *parent);
    static constexpr int kTitleBarRoom = 140;
    void menuHide();
    // "Accessibility Permission…": says that the desktop's accessibility support is on, or
    // asks whether to switch it on (also after "Don't Ask Again").
    void menuAccessibility();
    // Switches the desktop's accessibility support on and says how that went.
    void openAccessibility();
    void openFolder();
    void quit();

    // Read access for the views, tests and benchmarks.
    BoardStore &store() { return m_store; }
    AppState *state() const { return m_state.get(); }
    ContextTracker &tracker() { return *m_tracker; }
    BoardUI &boardUI() { return m_boardUI; }
    IconPanel *iconPanel() const { return m_iconPanel; }
    IconView *iconView() const { return m_iconView; }
    BoardPanel *boardPanel() const { return m_boardPanel; }
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *statusMenu() const { return m_statusMenu; }
    const QTimer &contextTimer() const { return m_timer; }
    const QTimer &reminderTimer() const { return m_reminderTimer; }
    bool isHiding() const { return m_hiding; }
    NoticeLine *noticeLine() const { return m_noticeLine; }
    QMessageBox *accessibilityQuestion() const;
    // What the last accessibility command said, while it shows.
    QMessageBox *accessibilityAnswer() const;

    // The board panel is on screen (also while it shrinks away).
    bool boardVisible() const;

    // --- Board keys, zoom and pan (BoardKeys.cpp) -------------------------------------------
    // The monitors of the board window: each takes an event as it arrives at its window and
    // answers true when it consumed it.
    // Keys: zoom, the selection's edit commands, undo and redo, Return and Escape, Ctrl+K; with
    // a text input focused, the standard edit commands go to that input.
    bool handleKey(QObject *window, QEvent *event);
    // Wheel and pinch: zoom around the pointer with Ctrl+wheel and pinches, pan with the wheel
    // except over a note whose text scrolls.
    bool handleZoom(QObject *window, QEvent *event);
    // Freshly pasted or duplicated items become the selection.
    // Pastes the clipboard on the board, once it is read (never waiting for its owner).
    void pasteOnBoard();
    void selectPasted(const QList<QUuid> &ids);
    // The pointer in the canvas area (window points, no zoom or pan), none outside it.
    std::optional<QPointF> boardAreaPoint(QObject *window, const QEvent *event) const;

    // --- Grips (BoardGrips.cpp) ---------------------------------------------------------------
    // Left-button presses, moves and releases: resizing the selected item by its grips, moving
    // and scaling a multi-selection by its box.
    bool handleResize(QObject *window, QEvent *event);
    // The pointer in board coordinates (not limited to the canvas area).
    std::optional<QPointF> boardPoint(QObject *window, const QEvent *event) const;
    void startDrag(canvas::Grip grip, bool group, QPointF at, const QRectF &box,
                   const QList<BoardItem> &items);
    // Writes the dragged items for the offset from the drag's start: one change of the board.
    void applyDrag(const canvas::Drag &drag, double dx, double dy);
    const std::optional<canvas::Drag> &drag() const { return m_drag; }

private:
    // Shows what an accessibility command did, in place of what the last one said.
    void tellAccessibility(bool warning, const QString &text, const QString &info);
    void captureWhenSettled(const std::optional<FrontWindow> &front, QDeadlineTimer deadline);
    // The launch steps after the face (see launch()); does nothing once they ran.
    void finishLaunching();
    // The first context check's part of the launch: the front window watched, the last browser
    // noted, the board in front opened.
    void checkFrontAtLaunch();
    void makeIcon();
    void makeBoard();
    void makeStatusItem();
    void makeMainMenu();
    void registerHotKeys();
    void installMonitors();
    enum class KeyAction;
    KeyAction keyAction(QObject *window, const QKeyEvent *event) const;
    void runKeyAction(KeyAction action, const QKeyEvent *event);
    QWidget *textFocus() const;
    void clearTextFocus();
    void sendEditCommand(const char *command, const QKeyEvent *event);
    QList<QUuid> keyTargets() const;
    void beginEditingSelected(const QUuid &id);
    bool wheelScrollsNote(const QEvent *event) const;
    void endDrag();
    void askForAccessibilityIfNeeded(bool force);
    void refreshBadge();
    void applyWindowColor(const QString &hex);
    void applyLiquidMotion(bool on);
    void applyHat(const QString &hat);

    // Fields in the order of their construction.
    std::unique_ptr<Platform> m_platform;
    BoardStore m_store;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<ContextTracker> m_tracker;
    IconPanel *m_iconPanel = nullptr;
    IconView *m_iconView = nullptr;
    BoardPanel *m_boardPanel = nullptr;
    QSystemTrayIcon *m_statusItem = nullptr;
    QMenu *m_statusMenu = nullptr;
    QTimer m_timer;
    QTimer m_reminderTimer;
    // Orders the board panel out when its shrink is over; a later hide restarts it, so the
    // order-out of an earlier hide that a show cancelled never cuts a later shrink short.
    QTimer m_orderOutTimer;
    BoardUI m_boardUI;
    std::unique_ptr<AllNotesModel> m_allNotes;
    bool m_reopenAfterDrag = false;
    EventMonitor *m_mouseMonitor = nullptr;
    EventMonitor *m_zoomMonitor = nullptr;
    EventMonitor *m_keyMonitor = nullptr;
    std::optional<canvas::Drag> m_drag;
    bool m_pressConsumed = false; // the latest left press went to a grip
    bool m_dragCursor = false;    // the drag's cursor is set over every window
    bool m_hiding = false;
    std::optional<quint64> m_lastFrontPid;
    QPointer<QMessageBox> m_question;
    QPointer<QMessageBox> m_axAnswer;
    NoticeLine *m_noticeLine = nullptr;
    QString m_trayMessageKey;
    bool m_launched = false;
    bool m_launchFinished = false;
};

} // namespace corkle
