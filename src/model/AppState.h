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
#include "model/ItemClipboard.h"
#include "model/PictureCache.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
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
    // Typing without a pause never ends the quiet period: the open board is saved anyway at
    // the latest this long after its first unsaved change, so a change reaches the disk within
    // 2 s of itself (the rest is left for the write). Only the save; undo steps still wait for
    // the pause.
    static constexpr int kLongestSaveWaitMs = 1500;
    static constexpr int kUndoLimit = 150;

    // Starts on the "desktop" context with its stored board; records no visit. Reads the
    // settings "boardTabs", "boardLastTab", "siteBoards" and "lastVisit" once, and again when a
    // late first read comes (with this run's changes made on them).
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
    // A change that lands later than the action that asks for it (a paste while the clipboard
    // is read and its pictures stored): an undo step from the action on, after an undo point.
    // An undo meant for it takes it back while it is still on its way, and it lands only in the
    // history's states that have it, never clearing the redo history. Returns its id for
    // paste(); a paste with it ends it, also when it adds nothing (the step then goes again).
    quint64 beginPendingStep();
    int undoCount() const { return int(m_undoStack.size()); }
    int redoCount() const { return int(m_redoStack.size()); }
    // The quiet period after the last edit (450 ms); tests and benchmarks may shorten it.
    int saveDelay() const { return m_saveTimer.interval(); }
    void setSaveDelay(int ms) { m_saveTimer.setInterval(ms); }
    bool savePending() const { return m_saveTimer.isActive(); }
    // The longest wait of an unsaved change for its save while edits go on (1.5 s).
    int longestSaveWait() const { return m_longestSaveWait.interval(); }
    void setLongestSaveWait(int ms) { m_longestSaveWait.setInterval(ms); }

    // --- Tabs, pin and Today ------------------------------------------------------------
    int tabCount() const;
    // The title the tab strip shows for the tab at `index` of the open context.
    QString tabTitle(int index) const;
    // The same for any context: `board` stored as the tab at `index`.
    static QString tabTitleOf(const Board &board, int index);
    void selectTab(int index);
    // Adding and removing tabs count from the stored number of tabs: before a late first read of
    // the settings, they are made once it comes. A tab added meanwhile goes to the board it was
    // added to, shown if that board still is; a removal is dropped if another board shows.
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
    // The current moment by that clock.
    QDateTime now() const { return m_clock(); }

    // === Item edits, clipboard, pictures and reminders (AppStateItems.cpp) ===============
    // Each edit is one change of the open board, recorded and stored by the quiet period
    // like any other; only clearAll() and setReminder() record an undo point first, and
    // pictures on their way to the pictures folder are an undo step of their own from the call
    // on (beginPendingStep()).
    // Points are board coordinates (origin top left, y downwards).

    // Dropped, picked or pasted files at `at`, cascading by 24 points: pictures become image
    // items (a re-encoded copy in the pictures folder), other files (and pictures that cannot
    // be read or stored) file items. The id of the last added item; none for an empty list.
    // Pictures are read, scaled, encoded and synced on a worker thread: when the files hold
    // one, every item of the call is added, in order, once the pictures are stored (to the
    // board that was open at the call, also when another board is open by then). Every picture
    // is read at most at its kept size (PictureReader).
    std::optional<QUuid> add(const QList<QUrl> &urls, QPointF at);
    // A dropped or pasted picture, as encoded bytes (read on the worker) or as an image, stored
    // on a worker as add() stores picture files, then placed centred on `at`. The id the item
    // will have.
    QUuid addPicture(const QByteArray &encoded, const QImage &image, QPointF at);
    // Pictures still being stored by add(), addPicture() or paste().
    int picturesPending() const { return m_picturesPending; }
    // At the end: waits until the deadline for the pictures still being stored (those whose
    // files are being written by then a little longer) and places those that are; the others
    // are given up and leave no file behind. Call before the last save.
    void finishPictures(const QDeadlineTimer &deadline);
    // A 160 x 130 note whose top left lies 75 points left of and 50 above `at` (never below
    // 0), holding the first 2000 characters of the text.
    QUuid addNote(const QString &text, QPointF at);
    // An image item for a picture already in the pictures folder, centred on `at`, 80...220
    // points wide; nothing when the picture cannot be loaded.
    std::optional<QUuid> placeImage(const QString &name, QPointF at);
    void removeItem(const QUuid &id);
    void removeItems(const QSet<QUuid> &ids);
    // Empties the board (items and strokes) after an undo point; titles and fit size stay.
    void clearAll();
    // Scales every item, letter size and stroke by the factor; ignores factors that are not
    // positive or within 0.001 of 1.
    void scaleAll(double factor);

    // The private clipboard format of copied items.
    static constexpr QLatin1String itemType = ItemClipboard::itemType; // "app.corkle.items"
    // Puts the items with these ids (in board order) on the clipboard; false, with nothing
    // written, when none of them is on the board.
    bool copyItems(const QList<QUuid> &ids);
    // Pastes what the clipboard holds (read by the caller; nothing for none): copied items (at
    // their copied places, 24 points further each time, fresh ids, no reminders), else files,
    // else a picture (as addPicture()), else text as a note at `at`. The added ids (files and a
    // picture: the item comes when the picture is stored, as with add()).
    // With a step of beginPendingStep(), what it adds lands through that step, and null content
    // ends the step. A picture that cannot be read gives way to the text beside it, if any.
    QList<QUuid> paste(const QMimeData *mime, QPointF at, quint64 step = 0);
    int pasteCount() const { return m_pasteCount; }

    // Pictures of image items: cachedImage() never blocks (a null image until the background
    // read is done, then imagesLoadedChanged()); image() reads at once.
    QImage cachedImage(const QString &name) { return m_pictures.cachedImage(name); }
    QImage image(const QString &name) { return m_pictures.image(name); }
    int imagesLoaded() const { return m_pictures.imagesLoaded(); }
    PictureCache &pictures() { return m_pictures; }

    // A time reminder that has come: the store key of its board (tab suffix included), the
    // board's custom or automatic title, and the item's text as stored.
    struct DueReminder
    {
        QString key;
        QString title;
        QString text;
        bool operator==(const DueReminder &) const = default;
    };
    // Sets (date, visit false), asks for the next visit (no date, visit true) or removes
    // (neither) the reminder of the open board's item, after an undo point.
    void setReminder(const QUuid &id, std::optional<Date> date, bool visit);
    // The time reminders of every stored board that are due at `now` (remind <= now), once:
    // they are cleared as they are returned.
    QList<DueReminder> takeDueReminders(Date now);
    // === End of item edits ================================================================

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
    void imagesLoadedChanged(int imagesLoaded);

private:
    void restoreSnapshot(Board snapshot);
    // Records `before` as the newest undo step (trimming the history to its limit) and empties
    // the redo history.
    void pushStep(const Board &before);
    // Adds a pending step's items to every state of the history that has the step, or, with
    // none, takes its empty step out of the history again; ends the step.
    void landStep(quint64 id, const QList<BoardItem> &items);
    void setContext(const PinContext &context);
    void setFront(const PinContext &front);
    void setTab(int tab);
    void setPinned(bool pinned);
    void setToday(bool today);
    void setSiteModes(QSet<QString> modes);

    void onQuietPeriod();
    // Every change of the open board restarts the quiet period; the first one since the last
    // save also starts the longest wait.
    void boardEdited();
    // The board becomes the open board with an empty undo history.
    void resetHistory();
    void noteVisit(const QString &key, const Board &board);
    // Clears the next-visit flags of the board, shows their texts and stores it at once.
    void takeVisitReminders(Board &board, const QString &storeKey);
    bool keepsOpenBoard() const { return m_pinned || m_today || m_visiting; }

    // The stored tabs, site boards and visits, into their members.
    void readSettings();
    // Each writes one entry of its setting, as the member holds it (absent: removed), onto the
    // setting as stored.
    void writeTabCount(const QString &key, bool atLeast = false);
    // Runs `made` with the context key once the settings have been read.
    void afterSettingsRead(const QString &key, std::function<void(const QString &)> made);
    void writeLastTab(const QString &key);
    void writeSiteMode(const QString &site);
    void writeLastVisit(const QString &key, double when);

    BoardStore &m_store;
    std::function<QDateTime()> m_clock;

    PinContext m_context;
    Board m_board;
    Board m_committed;
    QList<Board> m_undoStack;
    QList<Board> m_redoStack;
    int m_tab = 0;
    QHash<QString, int> m_tabCounts;
    QHash<QString, int> m_lastTabs;
    bool m_settingsReadOnce = false; // the settings file has been read
    bool m_pinned = false;
    bool m_today = false;
    bool m_visiting = false;
    PinContext m_front;
    QSet<QString> m_siteModes;
    std::optional<QString> m_visitReminder;
    std::optional<Recap> m_recap;
    QHash<QString, double> m_lastVisit;

    QTimer m_saveTimer;
    QTimer m_longestSaveWait;

    // Item edits, clipboard and pictures (AppStateItems.cpp).
    Date clockNow() const;
    QUuid appendItem(BoardItem item);
    // An item of add() or paste(): a file, or a picture (from a file or the clipboard) that a
    // worker stores first.
    struct PendingItem
    {
        QUrl url;
        QString path;  // the picture file to read
        QImage image;  // the dropped or pasted picture
        QByteArray encoded; // or its bytes as another program encoded them
        bool picture = false;
        QPointF at;
        QUuid id;
        QString stored;    // the picture's name in the pictures folder, once stored
        QImage redrawn;    // and its stored form
        QString text;      // a pasted picture's text, a note when the picture cannot be stored
    };
    struct PictureJob;
    std::optional<QUuid> addFiles(const QList<QUrl> &urls, QPointF at, quint64 step);
    QUuid addPicture(PendingItem item, quint64 step);
    // Stores the pictures on a worker, then places every item through the step (one of its
    // own when none is given).
    void storeThenPlace(QList<PendingItem> items, quint64 step);
    void handBack(const std::shared_ptr<PictureJob> &job);
    void placeItems(const QList<PendingItem> &items, quint64 step);

    // Changes on their way (beginPendingStep()). Positions count the history's states, oldest
    // first: the undo snapshots, the open board (at the undo stack's size), the redo snapshots
    // from the next on. A step's items belong in the states from `at` on.
    struct PendingStep
    {
        QString key; // the board it lands on
        int at = 0;
        bool gone = false; // taken back, and then the redo history went: it lands nowhere
        QList<Board> redoBefore; // the redo history the step cleared, back if nothing comes
    };
    QHash<quint64, PendingStep> m_pendingSteps;
    quint64 m_lastStep = 0;
    PictureCache m_pictures{m_store};
    int m_pasteCount = 0;
    int m_picturesPending = 0;
    // The pictures being stored; when the state goes, those still on a worker are given up.
    struct PictureJobs
    {
        QList<std::shared_ptr<PictureJob>> list;
        ~PictureJobs();
    };
    PictureJobs m_pictureJobs;
};

} // namespace corkle
