#pragma once
// The central state: the open board, the context it belongs to, its tabs and modes, and the
// one road through which every edit of the open board passes.
//
// Published properties have a getter, a setter and a change signal. Unlike the usual Qt habit,
// every assignment is emitted, also of a value equal to the old one: the open board's
// 450 ms quiet period restarts on every edit, so an edit that happens to restore the previous
// value still counts. Setters that only this class may call are private.
//
// Edits of the open board: assign it with setBoard(), or change it in place with
// updateBoard(). 450 ms after the last edit the state records an undo step (commit()) and
// stores the board (save()). Operations that need an undo point before a compound change call
// commit() first, then assign the board once.
//
// Main thread only. No widgets.

#include "model/Board.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace corkle {

class BoardStore;

class AppState : public QObject
{
    Q_OBJECT

public:
    // The summary of a board the user comes back to after three days or more.
    struct Recap
    {
        QString key;       // context key of the board
        int days = 0;      // whole days since the previous visit
        int openTodos = 0; // open to-do lines over its notes
        bool operator==(const Recap &) const = default;
    };

    static constexpr int kSaveDelayMs = 450;
    static constexpr int kUndoLimit = 150;

    // Starts on the "desktop" context with its stored board; records no visit. Reads the
    // settings "boardTabs", "boardLastTab", "siteBoards" and "lastVisit" once.
    explicit AppState(BoardStore &store, QObject *parent = nullptr);
    ~AppState() override;

    BoardStore &store() const { return m_store; }

    // --- Published properties -----------------------------------------------------------
    const Board &board() const { return m_board; }
    void setBoard(Board board);
    // Changes the open board in place and publishes it once (cheaper than copy and assign).
    void updateBoard(const std::function<void(Board &)> &change);

    const PinContext &context() const { return m_context; }
    const PinContext &front() const { return m_front; }
    int tab() const { return m_tab; }
    bool pinned() const { return m_pinned; }
    bool today() const { return m_today; }
    bool visiting() const { return m_visiting; }
    // Set false by the header's return-to-page action, which then loads effective(front()).
    void setVisiting(bool visiting);
    const QSet<QString> &siteModes() const { return m_siteModes; }
    const std::optional<QString> &visitReminder() const { return m_visitReminder; }
    void setVisitReminder(std::optional<QString> text); // the banner sets it absent
    const std::optional<Recap> &recap() const { return m_recap; }
    void setRecap(std::optional<Recap> recap); // the banner sets it absent

    // --- Contexts and loading -----------------------------------------------------------
    // The context now in front: recorded in front() and, unless pinned, Today or visiting
    // keeps the open board, its board is opened.
    void switchTo(const PinContext &front);
    // The whole-site context when site mode is on for the context's site, else the context.
    PinContext effective(const PinContext &context) const;
    // Opens the board of the context at its last tab, saving the board that was open. The
    // same key only takes over a changed title or address.
    void load(const PinContext &context);
    // Opens the stored board of the current tab with an empty undo history.
    void showStored();
    // Stores the open board under its store key at once, titled with the context's title.
    // Nothing is saved on destruction: whoever ends the run calls save() first.
    void save();
    // The store key of the open board: storeKey(context().key, tab()).
    QString openStoreKey() const { return storeKey(m_context.key, m_tab); }

    // "K" for tab 0, "K#<t+1>" for later tabs.
    static QString storeKey(const QString &key, int tab);
    // The host of a "web:" key without a leading "www.", or nothing.
    static std::optional<QString> siteOf(const QString &key);
    // "today:yyyy-MM-dd" (local date, digits independent of the locale), title "Today",
    // subtitle weekday, day and month in the user's locale.
    static PinContext todayContext(const QDateTime &when);
    // The day subtitle alone (locale's long date without the year).
    static QString daySubtitle(const QDate &day, const QLocale &locale);

    // --- Undo, redo and saving ----------------------------------------------------------
    void commit();
    void undo();
    void redo();
    int undoCount() const { return int(m_undoStack.size()); }
    int redoCount() const { return int(m_redoStack.size()); }
    // The quiet period after the last edit (450 ms); tests and benchmarks may shorten it.
    int saveDelay() const { return m_saveTimer.interval(); }
    void setSaveDelay(int ms) { m_saveTimer.setInterval(ms); }
    bool savePending() const { return m_saveTimer.isActive(); }

    // --- Tabs, pin and Today ------------------------------------------------------------
    int tabCount() const;
    QString tabTitle(int index) const;
    void selectTab(int index);
    void addTab();
    void removeTab(int index);
    void togglePin();
    void toggleToday();
    const QHash<QString, int> &tabCounts() const { return m_tabCounts; }
    const QHash<QString, int> &lastTabs() const { return m_lastTabs; }

    // --- Whole-site boards --------------------------------------------------------------
    bool siteMode() const;
    void toggleSiteMode();
    int otherSitePages() const;
    QStringList sitePageKeys(const QString &site) const;
    void mergeSiteBoards();

    // --- Stored boards ------------------------------------------------------------------
    void openStored(const QString &key, const QString &title, const QString &subtitle);
    void leaveStored();

    // --- Visits -------------------------------------------------------------------------
    const QHash<QString, double> &lastVisit() const { return m_lastVisit; }

    // The clock behind visits and Today (tests set a fixed one).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
    void boardChanged(const corkle::Board &board);
    void contextChanged(const corkle::PinContext &context);
    void frontChanged(const corkle::PinContext &front);
    void tabChanged(int tab);
    void pinnedChanged(bool pinned);
    void todayChanged(bool today);
    void visitingChanged(bool visiting);
    void siteModesChanged(const QSet<QString> &siteModes);
    void visitReminderChanged(const std::optional<QString> &text);
    void recapChanged(const std::optional<corkle::AppState::Recap> &recap);

private:
    void setContext(const PinContext &context);
    void setFront(const PinContext &front);
    void setTab(int tab);
    void setPinned(bool pinned);
    void setToday(bool today);
    void setSiteModes(QSet<QString> modes);

    void onQuietPeriod();
    // The board becomes the open board with an empty undo history.
    void resetHistory();
    void noteVisit(const QString &key, const Board &board);
    // Clears the next-visit flags of the board, shows their texts and stores it at once.
    void takeVisitReminders(Board &board, const QString &storeKey);
    bool keepsOpenBoard() const { return m_pinned || m_today || m_visiting; }

    void writeTabCounts();
    void writeLastTabs();
    void writeSiteModes();
    void writeLastVisit();

    BoardStore &m_store;
    QSettings m_settings;
    std::function<QDateTime()> m_clock;

    PinContext m_context;
    Board m_board;
    Board m_committed;
    QList<Board> m_undoStack;
    QList<Board> m_redoStack;
    int m_tab = 0;
    QHash<QString, int> m_tabCounts;
    QHash<QString, int> m_lastTabs;
    bool m_pinned = false;
    bool m_today = false;
    bool m_visiting = false;
    PinContext m_front;
    QSet<QString> m_siteModes;
    std::optional<QString> m_visitReminder;
    std::optional<Recap> m_recap;
    QHash<QString, double> m_lastVisit;

    QTimer m_saveTimer;
};

} // namespace corkle
