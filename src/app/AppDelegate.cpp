#include "app/AppDelegate.h"

#include "aipanel/AIMenuButton.h"
#include "aipanel/AIWorkingOverlay.h"
#include "app/AppIcon.h"
#include "app/BoardPanel.h"
#include "app/ClipboardPaste.h"
#include "app/ContextTracker.h"
#include "app/DictationAlerts.h"
#include "app/EventMonitor.h"
#include "app/HotKeys.h"
#include "app/IconPanel.h"
#include "app/NoticeLine.h"
#include "app/Notifier.h"
#include "app/PanelPlacement.h"
#include "app/QuickCapture.h"
#include "app/UpdaterHooks.h"
#include "assistant/CorkleAI.h"
#include "assistant/PageReader.h"
#include "board/BoardView.h"
#include "face/IconView.h"
#include "model/AppState.h"
#include "model/BoardAddress.h"
#include "model/Color.h"
#include "model/NoteText.h"
#include "model/SettingsWriter.h"
#include "model/TextCut.h"
#include "notes/AllNotesModel.h"
#include "notes/MarkdownExport.h"
#include "platform/AccessibilitySwitch.h"
#include "platform/FileOpener.h"
#include "platform/Platform.h"
#include "platform/WindowHints.h"
#include "speech/VoiceInput.h"
#include "style/SettingsView.h"
#include "text/RichNotes.h"
#include "tour/TourOverlay.h"
#include "tour/TourState.h"
#include "ui/Dialogs.h"
#include "ui/Popover.h"
#include "ui/ToolbarNeighbours.h"
#include "ui/WindowPalette.h"
#include "update/Updater.h"

#include <QAction>
#include <QNativeGestureEvent>
#include <QWindow>
#include <QApplication>
#include <QDesktopServices>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>

#include <limits>

namespace corkle {

Q_LOGGING_CATEGORY(lcLaunch, "corkle.launch", QtWarningMsg)
Q_LOGGING_CATEGORY(lcContext, "corkle.context", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCapture, "corkle.capture", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAccessibility, "corkle.accessibility", QtInfoMsg)

namespace {

// How long the end waits for pictures still being stored: a part of its budget of 2 s.
constexpr int kPictureEndWaitMs = 1000;
// How long, from its start, the end waits for a first read of the settings still under way (a
// slow disk): a part of the same budget, with room left for the write.
constexpr int kEndingReadWaitMs = 1000;

QRectF workAreaOf(const QScreen *screen)
{
    return screen ? QRectF(screen->availableGeometry()) : placement::fallbackWorkArea();
}

} // namespace

AppDelegate::AppDelegate(std::unique_ptr<Platform> platform, QObject *parent)
    : QObject(parent), m_platform(platform ? std::move(platform) : Platform::create())
{
    m_tracker = std::make_unique<ContextTracker>(*m_platform);
    PageReader::setDesktop({&m_platform->frontWindows(), &m_platform->accessibility(),
                            &m_platform->webAreaReader(), &m_platform->clipboardText()});
    PageReader::watchClipboard();
    m_timer.setInterval(kTickMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    m_reminderTimer.setInterval(kReminderMs);
    m_reminderTimer.setTimerType(Qt::CoarseTimer);
    // The board window's canvas makes its items when the board is first shown.
    m_boardUI.itemsWhenShown = true;
    m_orderOutTimer.setSingleShot(true);
    m_orderOutTimer.setInterval(kOrderOutMs);
    m_orderOutTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_orderOutTimer, &QTimer::timeout, this, [this] {
        if (!m_hiding)
            return;
        m_boardPanel->orderOut();
        m_hiding = false;
        refreshBadge();
    });
}

AppDelegate::~AppDelegate()
{
    // Requests in flight end, and their connections close, while the application object still
    // exists: no socket outlives it.
    CorkleAI::shared().relay().stop();
    PageReader::stopLoads();
    if (m_launchFinished)
        Updater::shared().stopNetwork();
    // Page reads, captures and the page actions' trust test in progress use the platform; they
    // end (each bounded in time) before it goes.
    PageReader::setDesktop({});
    QuickCapture::waitForReads();
    CorkleAI::shared().setAccessibility(nullptr);
    // The windows look at the state; they go first.
    delete m_boardPanel;
    delete m_iconPanel;
    delete m_statusItem;
    delete m_statusMenu;
    delete m_question;
    delete m_axAnswer;
    for (EventMonitor *monitor : {m_mouseMonitor, m_zoomMonitor, m_keyMonitor}) {
        if (monitor)
            qApp->removeEventFilter(monitor);
    }
    m_boardUI.allNotes = nullptr;
    m_allNotes.reset();
}

void AppDelegate::launch(LaunchPace pace)
{
    Q_ASSERT(!m_launched);
    m_launched = true;

    qCDebug(lcLaunch) << "state";
    m_state = std::make_unique<AppState>(m_store);

    qCDebug(lcLaunch) << "icon panel";
    makeIcon();

    if (pace == LaunchPace::AllAtOnce) {
        finishLaunching();
        return;
    }
    // The face's first picture is the one it keeps: the count of the board in front and the
    // chosen colour, motion and hat, all set before it is drawn. The sequence's own context
    // check and subscriptions repeat this later, changing nothing.
    qCDebug(lcLaunch) << "face";
    checkFrontAtLaunch();
    refreshBadge();
    m_iconView->setBodyColor(colorFromHex(m_boardUI.iconColor()));
    applyLiquidMotion(m_boardUI.liquidMotion());
    applyHat(m_boardUI.hat());
    // The rest once the face is on screen: its picture goes to the display first.
    connect(m_iconPanel, &IconPanel::firstDrawn, this, [this] {
        sendToDisplay();
        finishLaunching();
    }, Qt::QueuedConnection);
    QTimer::singleShot(kRestOfLaunchMs, this, &AppDelegate::finishLaunching);
}

void AppDelegate::checkFrontAtLaunch()
{
    qCDebug(lcLaunch) << "watch front window";
    // The context is worked out on the tracker's worker: its answer is applied when it comes,
    // also before the rest of the launch.
    if (!m_tracker->onChange) {
        m_tracker->onChange = [self = QPointer<AppDelegate>(this)] {
            if (self)
                self->tick();
        };
    }
    m_tracker->watch();

    qCDebug(lcLaunch) << "last browser";
    if (const auto front = m_platform->frontWindows().frontWindow()) {
        m_lastFrontPid = quint64(front->pid);
        PageReader::noteBrowser(*front);
    }

    qCDebug(lcLaunch) << "first tick";
    tick();
}

void AppDelegate::finishLaunching()
{
    if (m_launchFinished || !m_launched)
        return;
    m_launchFinished = true;
    QPointer<AppDelegate> self(this);

    qCDebug(lcLaunch) << "board panel";
    makeBoard();

    qCDebug(lcLaunch) << "status item";
    makeStatusItem();

    // Each follows its source for the whole run; each also runs once with the current value,
    // on the next turn of the event loop.
    qCDebug(lcLaunch) << "subscriptions";
    connect(m_state.get(), &AppState::boardChanged, this, [this] { refreshBadge(); },
            Qt::QueuedConnection);
    connect(&m_boardUI, &BoardUI::iconColorChanged, this,
            [this](const QString &hex) { m_iconView->setBodyColor(colorFromHex(hex)); },
            Qt::QueuedConnection);
    connect(&m_boardUI, &BoardUI::windowColorChanged, this, &AppDelegate::applyWindowColor,
            Qt::QueuedConnection);
    connect(&m_boardUI, &BoardUI::liquidMotionChanged, this, &AppDelegate::applyLiquidMotion,
            Qt::QueuedConnection);
    connect(&m_boardUI, &BoardUI::hatChanged, this, &AppDelegate::applyHat, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshBadge();
            m_iconView->setBodyColor(colorFromHex(m_boardUI.iconColor()));
            applyWindowColor(m_boardUI.windowColor());
            applyLiquidMotion(m_boardUI.liquidMotion());
            applyHat(m_boardUI.hat());
        },
        Qt::QueuedConnection);

    qCDebug(lcLaunch) << "close callback";
    m_boardUI.onClose = [self] {
        if (self)
            self->hideBoard();
    };

    qCDebug(lcLaunch) << "all notes";
    m_allNotes = std::make_unique<AllNotesModel>(m_store, *m_state);
    m_allNotes->onOpenBoard = [self] {
        if (self)
            self->m_boardUI.setShowAll(false);
    };
    m_boardUI.allNotes = m_allNotes.get();

    // Reminders set from the style bar record the notification permission request.
    m_boardUI.onAskPermission = [] { Notifier::shared().askPermission(); };

    qCDebug(lcLaunch) << "show-all callback";
    m_boardUI.onShowAll = [self] {
        if (self)
            self->showAllNotes(false);
    };

    qCDebug(lcLaunch) << "main menu";
    makeMainMenu();

    qCDebug(lcLaunch) << "rich-text service";
    RichNotes &richNotes = RichNotes::shared();

    qCDebug(lcLaunch) << "event monitors";
    installMonitors();
    // The note editor's key monitor must see keys before the board's: Qt asks the event filter
    // installed last first, so it goes in after the three above.
    richNotes.install();

    qCDebug(lcLaunch) << "accessibility question";
    QTimer::singleShot(kAccessibilityQuestionMs, this, [this] { askForAccessibilityIfNeeded(false); });
    DictationAlerts::install(this); // dictation's alerts, shown when it asks for them

    qCDebug(lcLaunch) << "activation observer";
    connect(&m_platform->frontWindows(), &FrontWindowSource::changed, this,
            &AppDelegate::appActivated);

    qCDebug(lcLaunch) << "tracker callback";
    m_tracker->onChange = [self] {
        if (self)
            self->tick();
    };

    qCDebug(lcLaunch) << "context timer";
    connect(&m_timer, &QTimer::timeout, this, &AppDelegate::tick);
    m_timer.start();

    checkFrontAtLaunch();

    qCDebug(lcLaunch) << "notifications";
    Notifier &notifier = Notifier::shared();
    notifier.setService(&m_platform->notifications());
    notifier.onOpen = [self](const QString &key) {
        if (!self)
            return;
        if (key == QLatin1String("corkle:update"))
            Updater::shared().install();
        else
            self->openReminder(key);
    };
    notifier.onUndelivered = [self](const QString &title, const QString &body, const QString &key) {
        if (self)
            self->showUndelivered(title, body, key);
    };
    tellRestored();

    qCDebug(lcLaunch) << "updater";
    connectUpdater(Updater::shared());
    Updater::shared().start();

    qCDebug(lcLaunch) << "reminder timer";
    connect(&m_reminderTimer, &QTimer::timeout, this, &AppDelegate::checkReminders);
    m_reminderTimer.start();
    QTimer::singleShot(kFirstReminderMs, this, &AppDelegate::checkReminders);

    qCDebug(lcLaunch) << "visit reminders";
    connect(
        m_state.get(), &AppState::visitReminderChanged, this,
        [this](const std::optional<QString> &text) {
            if (text && !boardVisible())
                showBoard();
        },
        Qt::QueuedConnection);

    qCDebug(lcLaunch) << "hot keys";
    registerHotKeys();
    qCDebug(lcLaunch) << "launched";
}

void AppDelegate::applicationWillTerminate()
{
    // A first read of the settings still under way is waited for a while, so that what changed
    // meanwhile is written onto what it finds.
    const QDeadlineTimer readWait(kEndingReadWaitMs);
    // A face still gliding to its place after a drag is put there, and the place saved.
    if (m_iconView)
        m_iconView->finishMove();
    // Pictures dropped or pasted just before are placed if they are stored in time.
    if (m_state) {
        m_state->finishPictures(QDeadlineTimer(kPictureEndWaitMs));
        m_state->save();
    }
    // The writes run on the store's and the settings' own threads: wait for them before the
    // process ends, within the end's one budget (the store's closing takes what is left).
    const QDeadlineTimer end(BoardStore::kFinishWaitMs);
    m_store.finish(int(end.remainingTime()));
    if (!flushSettings(end, readWait))
        qCWarning(lcLaunch, "the settings were still being written when the wait ended");
}

void AppDelegate::windowWillClose()
{
    m_state->save();
    QMetaObject::invokeMethod(this, &AppDelegate::refreshBadge, Qt::QueuedConnection);
}

void AppDelegate::appActivated()
{
    const auto front = m_platform->frontWindows().frontWindow();
    const std::optional<quint64> pid = front ? std::optional<quint64>(quint64(front->pid))
                                             : std::nullopt;
    // Only a change of application counts as an activation; title changes reach tick()
    // through the tracker's own callback.
    if (pid == m_lastFrontPid)
        return;
    m_lastFrontPid = pid;
    if (front)
        PageReader::noteBrowser(*front);
    m_tracker->watch();
    tick();
}

void AppDelegate::tick()
{
    const std::optional<PinContext> ctx = m_tracker->current();
    if (!ctx)
        return;
    const bool changed = ctx->key != m_state->context().key;
    m_state->switchTo(*ctx);
    if (changed) {
        qCDebug(lcContext) << "front context" << ctx->key;
        refreshBadge();
    }
}

void AppDelegate::checkReminders()
{
    const QList<AppState::DueReminder> due = m_state->takeDueReminders(nowDate());
    for (const AppState::DueReminder &r : due) {
        const QString title = r.title.isEmpty() ? QStringLiteral("Corkle reminder")
                                                : QStringLiteral("Corkle · ") + r.title;
        QString body = NoteText::visibleText(r.text).trimmed();
        if (body.isEmpty())
            body = QStringLiteral("You asked Corkle to remind you about this board.");
        Notifier::shared().show(title, body, r.key);
    }
}

void AppDelegate::openReminder(const QString &key)
{
    const QUrl url = urlForBoardKey(key);
    if (!url.isEmpty()) {
        // A program or desktop entry is shown in its folder, never run.
        if (url.isLocalFile())
            openFileSafely(url.toLocalFile());
        else
            QDesktopServices::openUrl(url);
    }
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(kOpenBoardDelayMs, this, [self, key, hasUrl = !url.isEmpty()] {
        if (!self)
            return;
        AppState &state = *self->m_state;
        const bool todayKey = key.startsWith(QLatin1String("today:"));
        const QString todayNow = AppState::todayContext(QDateTime::currentDateTime()).key;
        if (todayKey && keyWithoutTabSuffix(key) == todayNow) {
            if (!state.today())
                state.toggleToday();
        } else if (!key.isEmpty() && (todayKey || !hasUrl)) {
            // A stored board: also the Today board of an earlier day, which holds the item.
            const Board board = state.store().board(key);
            // An empty custom title names nothing: the board's own title stands.
            QString title = board.customTitle && !board.customTitle->isEmpty() ? *board.customTitle : board.title;
            if (title.isEmpty())
                title = todayKey ? QStringLiteral("Today") : QStringLiteral("Saved board");
            state.openStored(key, title, QStringLiteral("Saved board"));
        }
        if (!self->boardVisible())
            self->showBoard();
    });
}

void AppDelegate::tellRestored()
{
    const BoardStore::Restored &restored = m_store.restored();
    if (restored.from.isEmpty())
        return;
    QString body = QStringLiteral("Corkle was closed before it had saved your last changes. They are on "
                                  "your boards again.");
    if (!restored.keptAs.isEmpty()) {
        body += QStringLiteral(" The notes as they were before are kept in the Corkle folder as “%1”.")
                    .arg(QFileInfo(restored.keptAs).fileName());
    }
    Notifier::shared().show(QStringLiteral("Your latest notes are back"), body, QString());
}

void AppDelegate::showUndelivered(const QString &title, const QString &body, const QString &key)
{
    // Qt's own X11 tray draws its messages itself; its D-Bus tray would hand them to the same
    // notification service that just failed.
    const bool trayDrawsMessages = m_statusItem && m_statusItem->isVisible()
                                   && QSystemTrayIcon::isSystemTrayAvailable()
                                   && QGuiApplication::platformName() == QLatin1String("xcb")
                                   && !m_platform->notifications().hasStatusNotifierHost();
    if (trayDrawsMessages) {
        m_trayMessageKey = key;
        m_statusItem->showMessage(title, body);
        return;
    }
    m_noticeLine->add({title, body, key});
    if (!boardVisible())
        showBoard();
}

void AppDelegate::captureSelection()
{
    // The window where the text was selected, taken at the key press. Its context may still be
    // on its way from the tracker's worker when the key follows a switch of windows: the note
    // waits for it (the worker's answer comes within its own time limit), so that it never
    // lands on the board of the window before.
    const std::optional<FrontWindow> front = m_platform->frontWindows().frontWindow();
    m_tracker->current();
    captureWhenSettled(front, QDeadlineTimer(kCaptureContextWaitMs));
}

void AppDelegate::captureWhenSettled(const std::optional<FrontWindow> &front, QDeadlineTimer deadline)
{
    QPointer<AppDelegate> self(this);
    if (m_tracker->asking() && !deadline.hasExpired()) {
        QTimer::singleShot(kCaptureContextPollMs, this, [self, front, deadline] {
            if (self)
                self->captureWhenSettled(front, deadline);
        });
        return;
    }
    const std::optional<PinContext> ctx = m_tracker->current();
    QuickCapture::grabSelection(*m_platform, front, [self, ctx](std::optional<QString> text) {
        if (self)
            self->finishCapture(text, ctx);
    });
}

void AppDelegate::finishCapture(const std::optional<QString> &text,
                                const std::optional<PinContext> &ctx)
{
    if (!QuickCapture::hasText(text)) {
        qCDebug(lcCapture) << "nothing selected";
        QApplication::beep();
        Notifier::shared().show(QStringLiteral("Nothing selected"),
                                QStringLiteral("Select some text first, then press Ctrl+Alt+C."),
                                QString());
        return;
    }
    if (ctx)
        m_state->switchTo(*ctx);
    QString note = leftGraphemes(text->trimmed(), 1800);
    if (ctx && (m_state->pinned() || m_state->today() || m_state->visiting()))
        note += QStringLiteral("\n\u2014 ") + ctx->title;
    double y = 66;
    const Board &board = m_state->board();
    if (!board.items.isEmpty()) {
        double bottom = -std::numeric_limits<double>::infinity();
        for (const BoardItem &item : board.items)
            bottom = std::max(bottom, item.y + item.h);
        y = bottom + 66;
    }
    m_state->addNote(note, QPointF(99, y));
    qCDebug(lcCapture) << "note added";
    refreshBadge();
    if (!boardVisible())
        showBoard();
}

void AppDelegate::registerHotKeys()
{
    HotKeys &keys = HotKeys::shared();
    keys.setSource(&m_platform->globalKeys());
    QPointer<AppDelegate> self(this);
    keys.add(HotKeys::kBoard, 'p', QStringLiteral("Ctrl+Alt+P"), [self] {
        if (self)
            self->toggleBoard();
    });
    keys.add(HotKeys::kSearch, 'k', QStringLiteral("Ctrl+Alt+K"), [self] {
        if (self)
            self->showAllNotes(true);
    });
    keys.add(HotKeys::kCapture, 'c', QStringLiteral("Ctrl+Alt+C"), [self] {
        if (self)
            self->captureSelection();
    });
    if (!keys.taken().isEmpty()) {
        const QStringList taken = keys.taken();
        Notifier::shared().show(
            taken.size() == 1 ? QStringLiteral("A Corkle hot key is taken")
                              : QStringLiteral("Corkle hot keys are taken"),
            QStringLiteral("Another program already uses %1.")
                .arg(QLocale().createSeparatedList(taken)),
            QString());
    }
}

QMessageBox *AppDelegate::accessibilityQuestion() const
{
    return m_question;
}

QMessageBox *AppDelegate::accessibilityAnswer() const
{
    return m_axAnswer;
}

bool AppDelegate::boardVisible() const
{
    return m_boardPanel && m_boardPanel->isVisible();
}

void AppDelegate::refreshBadge()
{
    const Board &board = m_state->board();
    m_iconView->refreshBadge(int(board.items.size() + board.strokes.size()), boardVisible());
}

void AppDelegate::applyWindowColor(const QString &hex)
{
    m_boardPanel->setPalette(windowPalette(luminance(hex) > 0.6));
}

void AppDelegate::applyLiquidMotion(bool on)
{
    m_iconView->setLiquidMotion(on);
    if (!on)
        m_iconView->settle();
}

void AppDelegate::applyHat(const QString &hat)
{
    m_iconView->setHat(hatFromRawValue(hat).value_or(Hat::Off));
}

// --- Panels -------------------------------------------------------------------------------

namespace {

// Where the face starts: its stored place, or the default on the main screen.
QPoint storedIconOrigin()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRectF work = workAreaOf(primary);
    QList<QRectF> allWork;
    for (const QScreen *screen : QGuiApplication::screens())
        allWork.append(workAreaOf(screen));

    const StoredSettings settings;
    std::optional<QPointF> stored;
    if (const QVariant x = settings.value(QStringLiteral("iconX")); x.isValid())
        stored = QPointF(x.toDouble(), settings.value(QStringLiteral("iconY")).toDouble());
    // A position on no screen (also a damaged one) gives way to the default on the main screen.
    return placement::startIconOrigin(work, allWork, stored ? &*stored : nullptr).toPoint();
}

} // namespace

void AppDelegate::makeIcon()
{
    auto *panel = new IconPanel;
    panel->move(storedIconOrigin());
    // Read late (a slow disk), the stored place comes in when it is; a place the face was
    // dragged to meanwhile was written, and holds.
    if (!settingsRead()) {
        whenSettingsRead(panel, [panel] {
            const QPoint origin = storedIconOrigin();
            if (panel->pos() != origin)
                panel->move(origin);
        });
    }

    auto *view = new IconView;
    connect(view, &IconView::clicked, this, &AppDelegate::toggleBoard);
    connect(view, &IconView::dragStarted, this, [this] {
        if (boardVisible()) {
            m_reopenAfterDrag = true;
            m_boardPanel->orderOut();
        }
    });
    connect(view, &IconView::moved, this, [this] {
        saveIconPosition();
        if (m_reopenAfterDrag) {
            m_reopenAfterDrag = false;
            QTimer::singleShot(220, this, &AppDelegate::showBoard);
        }
        refreshBadge();
    });
    // The icon's menu is built anew for every right click.
    connect(view, &IconView::menuRequested, this, [this](const QPoint &at) {
        finishLaunching();
        QMenu *menu = makeMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    panel->setContent(view);

    panel->orderFront();
    m_iconPanel = panel;
    m_iconView = view;
}

namespace {

// The neighbours whose controls the toolbar shows: each piece that brings one adds it here.
void installToolbarNeighbours()
{
    auto &n = ToolbarNeighbours::shared();
    n.voice = &VoiceInput::shared();
    n.copyBoard = MarkdownExport::copyBoard;
    n.saveBoard = MarkdownExport::saveBoard;
    n.saveAll = MarkdownExport::saveAll;
    n.makeSettings = [](BoardUI &ui, const SettingsActions &actions, QWidget *parent) -> QWidget * {
        auto *settings = new SettingsView(ui, actions, parent);
        // "Show the tour again" (the button has closed the popover): from the first step,
        // also over a running tour.
        settings->onTour = [] { TourState::shared().start(TourState::full()); };
        return settings;
    };
    n.makeAIButton = [](const AIButtonFields &fields, QWidget *parent) -> QWidget * {
        return AIMenuButton::forToolbar(fields, CorkleAI::shared(), VoiceInput::shared(), parent);
    };
}

} // namespace

void AppDelegate::makeBoard()
{
    installToolbarNeighbours();
    auto *panel = new BoardPanel;
    CorkleAI::shared().setAccessibility(&m_platform->accessibility());
    auto *view = new BoardView(*m_state, m_boardUI, CorkleAI::shared(), Updater::shared());
    view->setWorkingOverlay(new AIWorkingOverlay(CorkleAI::shared()));
    view->setTourOverlay(new TourOverlay(TourState::shared()));
    panel->setContent(view);
    panel->resize(int(placement::kBoardWidth), int(placement::kBoardHeight));
    QPointer<AppDelegate> self(this);
    panel->onWillClose = [self] {
        if (self)
            self->windowWillClose();
    };
    // The panel's own pinches, before their dispatch.
    panel->onGesture = [self](QNativeGestureEvent *event) {
        return self && self->m_boardPanel && self->handleZoom(self->m_boardPanel->windowHandle(), event);
    };
    m_boardPanel = panel;
    // The board's popovers and the assistant's panel leave the face in sight.
    Popover::setKeepClear([self] {
        return self && self->m_iconPanel && self->m_iconPanel->isVisible() ? self->m_iconPanel->frameGeometry() : QRect();
    });
    setDialogHost(panel);
    m_noticeLine = new NoticeLine;
    m_noticeLine->onOpen = [self](const QString &key) {
        if (!self)
            return;
        if (key == QLatin1String("corkle:update"))
            Updater::shared().install();
        else
            self->openReminder(key);
    };
    panel->setTopLine(m_noticeLine);
}

void AppDelegate::showBoard()
{
    m_hiding = false;
    m_orderOutTimer.stop();
    placeBoard(true);
    const QRectF icon = m_iconPanel->geometry();
    const QRectF board = m_boardPanel->geometry();
    m_boardUI.growFromRight = placement::growFromRight(icon, board);
    m_boardUI.growY = placement::growY(icon, board);
    m_boardPanel->setWindowOpacity(1);
    if (m_boardUI.liquidMotion()) {
        m_boardUI.setShown(false);
        m_boardPanel->orderFront();
        QPointer<AppDelegate> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->m_boardUI.setShown(true, BoardUI::Motion::spring(0.42, 0.78));
            },
            Qt::QueuedConnection);
    } else {
        m_boardUI.setShown(true);
        m_boardPanel->orderFront();
    }
    refreshBadge();
    // The first showing after a new version may start the full tour or that version's news.
    TourState &tour = TourState::shared();
    tour.checkVersion();
    tour.boardShown();
}

void AppDelegate::hideBoard()
{
    m_state->save();
    QPointer<AppDelegate> self(this);
    // A hidden board comes back on the page's own board, not on all notes or a stored board.
    QTimer::singleShot(300, this, [self] {
        if (!self)
            return;
        self->m_boardUI.setShowAll(false);
        self->m_state->leaveStored();
    });
    if (boardVisible() && !m_hiding) {
        m_hiding = true;
        if (m_boardUI.liquidMotion())
            m_boardUI.setShown(false, BoardUI::Motion::easeIn(0.14));
        m_orderOutTimer.start();
    }
}

void AppDelegate::toggleBoard()
{
    finishLaunching(); // a click on the face as soon as it shows
    if (boardVisible() && !m_hiding)
        hideBoard();
    else
        showBoard();
}

void AppDelegate::showFromOtherStart()
{
    finishLaunching();
    if (!m_iconPanel->isVisible())
        m_iconPanel->orderFront();
    if (boardVisible() && !m_hiding)
        m_boardPanel->orderFront();
    else
        showBoard();
}

void AppDelegate::placeBoard(bool force)
{
    if (!force && !boardVisible())
        return;
    const QRectF icon = m_iconPanel->geometry();
    const QScreen *screen = QGuiApplication::screenAt(icon.center().toPoint());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRectF work = screen ? QRectF(screen->availableGeometry()) : icon;
    const QRectF frame = placement::boardFrame(icon, work, m_boardPanel->size());
    m_boardPanel->move(qRound(frame.x()), qRound(frame.y()));
    m_boardPanel->update();
}

void AppDelegate::showAllNotes(bool search)
{
    if (m_allNotes) {
        m_allNotes->reload();
        m_allNotes->setOpenKey(std::nullopt);
        if (search)
            m_allNotes->setWantsSearchFocus(true);
    }
    m_boardUI.setShowAll(true);
    if (!boardVisible())
        showBoard();
    else
        m_boardPanel->orderFront();
}

void AppDelegate::saveIconPosition()
{
    writeSetting(QStringLiteral("iconX"), double(m_iconPanel->x()));
    writeSetting(QStringLiteral("iconY"), double(m_iconPanel->y()));
}

// --- Monitors and the accessibility question --------------------------------------------

void AppDelegate::installMonitors()
{
    // Installed once, never removed. Each holds the delegate weakly: once it is gone, every
    // event passes. The key monitor also sees the window's ShortcutOverride, Qt's offer of a key
    // to the window's actions before its press. Qt asks the filter installed last first: a
    // monitor that must see keys before this one is installed after it.
    m_mouseMonitor = new EventMonitor({QEvent::MouseButtonPress, QEvent::MouseButtonDblClick,
                                       QEvent::MouseButtonRelease, QEvent::MouseMove},
                                      this);
    m_zoomMonitor = new EventMonitor({QEvent::Wheel, QEvent::NativeGesture}, this);
    m_keyMonitor = new EventMonitor({QEvent::KeyPress, QEvent::ShortcutOverride}, this);
    QPointer<AppDelegate> self(this);
    m_mouseMonitor->setHandler([self](QObject *window, QEvent *event) {
        return self && self->handleResize(window, event);
    });
    m_zoomMonitor->setHandler([self](QObject *window, QEvent *event) {
        return self && self->handleZoom(window, event);
    });
    m_keyMonitor->setHandler([self](QObject *window, QEvent *event) {
        return self && self->handleKey(window, event);
    });
    for (EventMonitor *monitor : {m_mouseMonitor, m_zoomMonitor, m_keyMonitor})
        qApp->installEventFilter(monitor);
    // Text fields and views paste without waiting on the clipboard's owner.
    qApp->installEventFilter(new ClipboardPaste::EditorPasteFilter(m_platform->selections(), this));
    // While the board title is edited every key goes to the title field.
    m_keyMonitor->setPassWhile([this] { return m_boardUI.editingTitle(); });
}

void AppDelegate::askForAccessibilityIfNeeded(bool force)
{
    if (m_platform->accessibility().isEnabled())
        return;
    // "Don't Ask Again" is stored: with the settings not read yet, asked once they are.
    if (!force && !settingsRead()) {
        whenSettingsRead(this, [this] { askForAccessibilityIfNeeded(false); });
        return;
    }
    if (readSetting(QStringLiteral("axDontAsk")).toBool() && !force)
        return;
    if (m_question) {
        m_question->raise();
        m_question->activateWindow();
        return;
    }

    auto *box = new QMessageBox(dialogParent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Corkle"));
    box->setText(QStringLiteral("Let Corkle see which file or window you're on?"));
    box->setInformativeText(
        QStringLiteral("With the desktop's accessibility support turned on, Corkle keeps a "
                       "separate board for each web page, file and window. Without it, Corkle "
                       "still works, with one board per app.")
        + QStringLiteral("\n\n")
        + QStringLiteral("Already turned it on and still seeing this? Log out and back in: the "
                         "desktop starts its accessibility support with the session."));
    // "Open Settings" switches the desktop's accessibility support on.
    QPushButton *turnOn = box->addButton(QStringLiteral("Open Settings"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    QPushButton *never = box->addButton(QStringLiteral("Don't Ask Again"), QMessageBox::DestructiveRole);
    box->setDefaultButton(turnOn);
    QPointer<AppDelegate> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, turnOn, never](QAbstractButton *b) {
        if (!self)
            return;
        if (b == turnOn)
            self->openAccessibility();
        else if (b == never)
            writeSetting(QStringLiteral("axDontAsk"), true);
    });
    m_question = box;
    box->winId();
    keepOnAllWorkspaces(box->windowHandle());
    box->show();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        box->move(screen->availableGeometry().center() - box->rect().center());
    box->raise();
    box->activateWindow();
}

void AppDelegate::menuAccessibility()
{
    if (m_platform->accessibility().isEnabled()) {
        qCInfo(lcAccessibility, "the desktop's accessibility support is already on");
        tellAccessibility(false,
                          QStringLiteral("Corkle can see which file or window you're on."),
                          QStringLiteral("The desktop's accessibility support is on. A program started "
                                         "before it was switched on may need a restart."));
        return;
    }
    qCInfo(lcAccessibility, "asking whether to switch on the desktop's accessibility support");
    askForAccessibilityIfNeeded(true);
}

void AppDelegate::openAccessibility()
{
    qCInfo(lcAccessibility, "switching on the desktop's accessibility support");
    turnOnAccessibility(this, [this](const QString &error) {
        if (error.isEmpty()) {
            qCInfo(lcAccessibility, "the desktop's accessibility support is switched on");
            tellAccessibility(false,
                              QStringLiteral("Accessibility support is on."),
                              QStringLiteral("Programs started from now on show Corkle their pages, files "
                                             "and windows; one that was already running may need a restart."));
        } else {
            qCWarning(lcAccessibility).noquote() << "could not switch on accessibility support:" << error;
            tellAccessibility(true,
                              QStringLiteral("Couldn't switch on accessibility support."),
                              error + QStringLiteral("\n\nIt can be switched on in the desktop's "
                                                     "accessibility settings."));
        }
    });
}

void AppDelegate::tellAccessibility(bool warning, const QString &text, const QString &info)
{
    delete m_axAnswer;
    auto *box = new QMessageBox(dialogParent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setIcon(warning ? QMessageBox::Warning : QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Corkle"));
    box->setText(text);
    box->setInformativeText(info);
    box->setStandardButtons(QMessageBox::Ok);
    // Only says what happened: the face and the board go on taking clicks while it shows.
    box->setWindowModality(Qt::NonModal);
    m_axAnswer = box;
    box->winId();
    keepOnAllWorkspaces(box->windowHandle());
    box->show();
    box->raise();
    box->activateWindow();
}

void AppDelegate::openFolder()
{
    QDir().mkpath(m_store.folder());
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_store.folder()));
}

void AppDelegate::quit()
{
    qCDebug(lcLaunch, "quitting");
    m_state->save();
    // Not quit(): that asks every window to close first, and a popover refuses.
    QCoreApplication::exit(0);
}

// --- Menus ----------------------------------------------------------------------------------

void AppDelegate::makeStatusItem()
{
    m_statusMenu = makeMenu();
    m_statusItem = new QSystemTrayIcon(appIcon(), this);
    // Until the board window shows it in a banner, a failed save shows in the tool tip.
    const auto showSaveError = [this](const QString &error) {
        m_statusItem->setToolTip(error.isEmpty() ? QStringLiteral("Corkle")
                                                 : QStringLiteral("Corkle: ") + error);
    };
    showSaveError(m_store.saveError());
    connect(&m_store, &BoardStore::saveErrorChanged, this, showSaveError);
    m_statusItem->setContextMenu(m_statusMenu);
    // A click opens the same menu, as a right click does.
    connect(m_statusItem, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    m_statusMenu->popup(QCursor::pos());
            });
    // A click on a message shown in place of a notification opens it like the notification.
    connect(m_statusItem, &QSystemTrayIcon::messageClicked, this, [this] {
        const QString key = std::exchange(m_trayMessageKey, QString());
        if (key == QLatin1String("corkle:update"))
            Updater::shared().install();
        else
            openReminder(key);
    });
    m_statusItem->show();
}

QMenu *AppDelegate::makeMenu()
{
    auto *menu = new QMenu;
    auto add = [this, menu](const QString &title, void (AppDelegate::*action)()) {
        QAction *item = menu->addAction(title);
        connect(item, &QAction::triggered, this, action);
    };
    add(QStringLiteral("Open / Close Board"), &AppDelegate::menuToggleBoard);
    add(QStringLiteral("Show / Hide Corkle"), &AppDelegate::menuToggleIcon);
    add(QStringLiteral("All Notes…"), &AppDelegate::menuAllNotes);
    add(QStringLiteral("Search Notes (Ctrl+Alt+K)"), &AppDelegate::menuSearch);
    add(QStringLiteral("Today's Board"), &AppDelegate::menuToday);
    add(QStringLiteral("Move Corkle to Other Side"), &AppDelegate::menuSwitchSide);
    menu->addSeparator();
    add(QStringLiteral("Accessibility Permission…"), &AppDelegate::menuAccessibility);
    add(QStringLiteral("Open Notes Folder"), &AppDelegate::openFolder);
    add(QStringLiteral("Check for Updates…"), &AppDelegate::menuCheckUpdates);
    // Without a menu bar, the application menu's own commands live here too.
    add(QStringLiteral("Show the Tour"), &AppDelegate::menuTour);
    add(QStringLiteral("About Corkle"), &AppDelegate::menuAbout);
    menu->addSeparator();
    add(QStringLiteral("Quit Corkle"), &AppDelegate::quit);
    return menu;
}

void AppDelegate::makeMainMenu()
{
    // There is no menu bar: the commands are actions of the board window, with their keys.
    auto add = [this](const QString &title, const QKeySequence &keys, auto &&action) {
        auto *item = new QAction(title, m_boardPanel);
        item->setShortcut(keys);
        item->setShortcutContext(Qt::WindowShortcut);
        connect(item, &QAction::triggered, this, action);
        m_boardPanel->addAction(item);
        return item;
    };
    add(QStringLiteral("About Corkle"), {}, &AppDelegate::menuAbout);
    add(QStringLiteral("Check for Updates…"), {}, &AppDelegate::menuCheckUpdates);
    add(QStringLiteral("Open / Close Board"), QKeySequence(Qt::CTRL | Qt::Key_B),
        &AppDelegate::menuToggleBoard);
    add(QStringLiteral("Show the Tour"), {}, &AppDelegate::menuTour);
    add(QStringLiteral("Hide Corkle"), QKeySequence(Qt::CTRL | Qt::Key_H), &AppDelegate::menuHide);
    // Ctrl+Q quits from every window of Corkle's, also while a popover has the keyboard.
    add(QStringLiteral("Quit Corkle"), QKeySequence(Qt::CTRL | Qt::Key_Q), &AppDelegate::quit)
        ->setShortcutContext(Qt::ApplicationShortcut);

    // The Edit commands go to the view that has the keyboard, when it has that command.
    auto forward = [this](const char *slot) {
        return [this, slot] {
            if (QWidget *focus = m_boardPanel->focusWidget()) {
                if (focus->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
                    QMetaObject::invokeMethod(focus, slot);
            }
        };
    };
    add(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), forward("undo"));
    add(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), forward("redo"));
    add(QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), forward("cut"));
    add(QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), forward("copy"));
    add(QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] {
        if (QWidget *focus = m_boardPanel->focusWidget())
            ClipboardPaste::pasteInto(m_platform->selections(), focus);
    });
    add(QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), forward("selectAll"));
}

void AppDelegate::menuToggleBoard()
{
    toggleBoard();
}

void AppDelegate::menuToggleIcon()
{
    if (m_iconPanel->isVisible())
        m_iconPanel->hide();
    else
        m_iconPanel->orderFront();
}

void AppDelegate::menuAllNotes()
{
    showAllNotes(false);
}

void AppDelegate::menuSearch()
{
    showAllNotes(true);
}

void AppDelegate::menuToday()
{
    if (!m_state->today())
        m_state->toggleToday();
    if (!boardVisible())
        showBoard();
}

void AppDelegate::menuSwitchSide()
{
    m_iconView->switchSide();
}

void AppDelegate::menuCheckUpdates()
{
    Updater::shared().check(true);
}

void AppDelegate::menuTour()
{
    if (!boardVisible())
        showBoard();
    // Held by the delegate: gone with it.
    QTimer::singleShot(kTourDelayMs, this, [] { TourState::shared().start(TourState::full()); });
}

void AppDelegate::menuAbout()
{
    // Not modal, above the board while it shows (else free-standing), raised where it is seen.
    auto *box = aboutBox(dialogParent());
    adoptDialog(box);
    box->show();
    raiseDialog(box);
}

QMessageBox *AppDelegate::aboutBox(QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A message box is application-modal unless told otherwise: the face and the board go on
    // taking clicks while it shows.
    box->setWindowModality(Qt::NonModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("About Corkle"));
    box->setIconPixmap(appIcon().pixmap(64, 64));
    box->setText(QStringLiteral("Corkle"));
    box->setInformativeText(QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()));
    // The two short lines alone make a box so narrow that the window manager cuts its title:
    // room for the title in a bold title-bar font, and for the title bar's icon and buttons.
    QFont title = QApplication::font("QMdiSubWindowTitleBar");
    title.setBold(true);
    const int width = QFontMetrics(title).horizontalAdvance(box->windowTitle()) + kTitleBarRoom;
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    return box;
}

void AppDelegate::menuHide()
{
    // Both panels go; a second start of Corkle, or "Show / Hide Corkle" in the tray, brings the
    // face back.
    if (boardVisible() && !m_hiding)
        hideBoard();
    m_iconPanel->hide();
}

} // namespace corkle
