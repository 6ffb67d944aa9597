/*
 * Carries an assistant action from its start to the result the user sees, and publishes the state
 * on the way. perform() marks the assistant busy and queues the work; the work's Outcome goes
 * through finished(), which waits out the working card, checks that the same board is still open
 * and only then changes anything. conclude() ends both good and failed runs: it clears busy,
 * writes the chat line and shows a timed card. askModel() is the way to a model, on the device or
 * through the relay, and the text builders below it make what each of them is sent. Callbacks hold
 * the assistant weakly or use it as timer context, so nothing runs on it after its destruction.
 */
#include "assistant/CorkleAI.h"

#include "assistant/TextTrim.h"
#include "model/SettingsWriter.h"
#include "update/ServiceAddress.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLocale>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

namespace corkle {

namespace {

// Passed to every settings call below, so consent and device identifier are read from and written
// to the same file.
const SettingsFile kSettings{QStringLiteral("Corkle"), QStringLiteral("Corkle")};

// These two answer in the chat: perform() leaves the panel open and shows no working card, and
// conclude() reports a failure as a chat line and shows no success card.
bool isChatAction(CorkleAI::Action action)
{
    return action == CorkleAI::Action::Ask || action == CorkleAI::Action::Command;
}

// "1. first\n2. second"
QString numbered(const QStringList &notes)
{
    // Numbers start at 1, so number n stands for notes[n - 1]; applyOps() counts its ids the same
    // way. An empty list gives an empty string.
    QString out;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('\n');
        out += QString::number(i + 1) + QLatin1String(". ") + notes[i];
    }
    return out;
}

} // namespace

// --- Value types ---------------------------------------------------------------------------

const QList<CorkleAI::Action> &CorkleAI::allActions()
{
    // actionFromName() searches this list, so an action left out of it could not be found by its
    // name.
    static const QList<Action> all = {Action::Organize, Action::Summarize, Action::Checklist,
                                      Action::PageSummary, Action::PageTodos, Action::Ask,
                                      Action::Split, Action::Recap, Action::Visual,
                                      Action::Command};
    return all;
}

QString CorkleAI::actionName(Action action)
{
    // These strings are sent in the relay's request body and matched by actionFromName(), so
    // changing one changes what both accept.
    switch (action) {
    case Action::Organize: return QStringLiteral("organize");
    case Action::Summarize: return QStringLiteral("summarize");
    case Action::Checklist: return QStringLiteral("checklist");
    case Action::PageSummary: return QStringLiteral("page_summary");
    case Action::PageTodos: return QStringLiteral("page_todos");
    case Action::Ask: return QStringLiteral("ask");
    case Action::Split: return QStringLiteral("split");
    case Action::Recap: return QStringLiteral("recap");
    case Action::Visual: return QStringLiteral("visual");
    case Action::Command: return QStringLiteral("command");
    }
    return {};
}

std::optional<CorkleAI::Action> CorkleAI::actionFromName(QStringView name)
{
    // Compares with actionName() rather than a second table, so the two directions cannot drift
    // apart.
    for (Action action : allActions()) {
        if (actionName(action) == name)
            return action;
    }
    return std::nullopt;
}

CorkleAI::ChatLine CorkleAI::ChatLine::make(bool mine, const QString &text, bool err,
                                            const QList<BoardRef> &boards)
{
    // The new id makes two lines with the same text compare as different.
    return ChatLine{QUuid::createUuid(), mine, text, err, boards};
}

CorkleAI::Outcome CorkleAI::Outcome::success(const QString &text, std::function<void()> apply)
{
    // The step is only stored here; finished() runs it once the working card has gone and the
    // board guard holds.
    return Outcome{true, text, std::move(apply), {}};
}

CorkleAI::Outcome CorkleAI::Outcome::attempted(const QString &text,
                                               std::function<std::optional<QString>()> attempt)
{
    // `apply` stays empty: finished() looks at `attempt` first and would not run both.
    Outcome outcome{true, text, {}, {}};
    outcome.attempt = std::move(attempt);
    return outcome;
}

CorkleAI::Outcome CorkleAI::Outcome::failure(const QString &text)
{
    return Outcome{false, text, {}, {}};
}

CorkleAI::BoardGuard CorkleAI::BoardGuard::of(AppState &state)
{
    // Takes the key at the moment of the call, so it has to be made before the work starts. The
    // state is held weakly: once it is destroyed, holds() is false.
    return BoardGuard{&state, state.openStoreKey()};
}

QString CorkleAI::switchedBoardText()
{
    return QStringLiteral(
        "You switched to another board while the AI was working. Nothing was changed.");
}

QString CorkleAI::ModelAnswer::failureText() const
{
    // Meant for an answer without text. A back-end error has its own wording; otherwise the
    // on-device model's message is put behind a fixed opening.
    if (error)
        return aiErrorText(*error);
    return QStringLiteral("The AI couldn't do it: ") + modelError;
}

// --- State ---------------------------------------------------------------------------------

CorkleAI::CorkleAI(QObject *parent)
    : QObject(parent)
    , m_local(std::make_unique<UnavailableLocalModel>())
    , m_pageSource(makeReaderPageSource())
    , m_checks(std::make_unique<QThreadPool>())
{
    // With a single thread the trust tests run one after another.
    m_checks->setMaxThreadCount(1);
    // Without a stored value the consent counts as not given.
    m_cloudOn = readSetting(QStringLiteral("aiCloudConsent"), false, kSettings).toBool();
    // Read late (a slow disk), the stored consent comes in when it is; a consent given or taken
    // back meanwhile was written, and holds.
    if (!settingsRead(kSettings)) {
        whenSettingsRead(this, [this] {
            const bool on = readSetting(QStringLiteral("aiCloudConsent"), false, kSettings).toBool();
            if (on != m_cloudOn)
                setCloudOn(on);
        }, kSettings);
    }
}

// Defined here because the header only forward-declares QThreadPool, which unique_ptr must see
// whole to delete. The pool is the last member and so is destroyed first, and its destructor waits
// for running tests while the other members still exist.
CorkleAI::~CorkleAI() = default;

void CorkleAI::setAccessibility(AccessibilityStatus *status)
{
    // Blocks until tests using the old status are over; setting the same pointer again needs no
    // wait.
    if (status != m_accessibility)
        m_checks->waitForDone();
    m_accessibility = status;
}

CorkleAI &CorkleAI::shared()
{
    // The application object owns the instance and deletes it at exit; the QPointer then turns
    // null instead of dangling.
    static QPointer<CorkleAI> instance;
    if (!instance)
        instance = new CorkleAI(QCoreApplication::instance());
    return *instance;
}

void CorkleAI::setBusy(bool busy)
{
    // As in the setters below, the value is stored before the signal goes out, so a slot that
    // calls the getter sees the new one.
    m_busy = busy;
    emit busyChanged(m_busy);
}

void CorkleAI::setPanelOpen(bool open)
{
    m_panelOpen = open;
    emit panelOpenChanged(m_panelOpen);
}

void CorkleAI::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    emit messageChanged(m_message);
}

void CorkleAI::setWorkingAction(std::optional<Action> action)
{
    m_workingAction = action;
    emit workingActionChanged(m_workingAction);
}

void CorkleAI::setFlash(std::optional<Flash> flash)
{
    m_flash = std::move(flash);
    emit flashChanged(m_flash);
}

void CorkleAI::setQuestion(const QString &question)
{
    m_question = question;
    emit questionChanged(m_question);
}

void CorkleAI::setAnswer(std::optional<Answer> answer)
{
    // Emits nothing, unlike the setters around it: code that shows the answer gets no notice from
    // here.
    m_answer = std::move(answer);
}

void CorkleAI::setChat(QList<ChatLine> chat)
{
    m_chat = std::move(chat);
    emit chatChanged(m_chat);
}

void CorkleAI::appendChat(const ChatLine &line)
{
    // Sets no limit on the length of the chat, and the signal carries the whole list.
    m_chat.append(line);
    emit chatChanged(m_chat);
}

void CorkleAI::setChatAll(bool all)
{
    m_chatAll = all;
    emit chatAllChanged(m_chatAll);
}

void CorkleAI::setRecapText(std::optional<QString> text)
{
    m_recapText = std::move(text);
    emit recapTextChanged(m_recapText);
}

void CorkleAI::setCloudOn(bool on)
{
    m_cloudOn = on;
    emit cloudOnChanged(m_cloudOn);
}

bool CorkleAI::canRun() const
{
    // The same conditions askModel() uses to choose a back end; when this is false, askModel() can
    // only deliver an error.
    return m_local->available() || (m_cloudOn && serviceSet());
}

bool CorkleAI::serviceSet() const
{
    return serviceAddressSet(m_relay.base());
}

QList<BoardItem> CorkleAI::boardNotes(const AppState &state)
{
    QList<BoardItem> notes;
    // Returns copies, so a run can keep working with them while the board changes.
    for (const BoardItem &item : state.board().items) {
        if (item.carriesText() && item.deco != true && !trimWhiteAndBreaks(item.text).isEmpty())
            notes.append(item);
    }
    return notes;
}

// --- Runner --------------------------------------------------------------------------------

struct CorkleAI::Run
{
    // State of one perform() call, shared by the queued start, the Done callback and the timers;
    // it lives until the last of them lets go.
    Action action = Action::Organize;
    bool quiet = false;
    QElapsedTimer clock;
    std::optional<BoardGuard> guard;
    Work work; // kept until the run ends
    bool done = false;
};

void CorkleAI::perform(Action action, bool quiet, Work work, std::optional<BoardGuard> guard)
{
    // Set before returning, although the work itself is only queued, so an entry point called in
    // the same turn already finds the assistant busy.
    setBusy(true);
    setMessage(std::nullopt);
    setFlash(std::nullopt);
    if (!isChatAction(action))
        setPanelOpen(false);
    // Without a working action, finishWorking() has no card to wait for and continues at once.
    if (!quiet && !isChatAction(action))
        setWorkingAction(action);

    auto run = std::make_shared<Run>();
    run->action = action;
    run->quiet = quiet;
    // Started before the work is queued, so the card's minimum time includes the wait for the
    // event loop.
    run->clock.start();
    run->guard = std::move(guard);
    run->work = std::move(work);

    // The work starts on the next turn of the event loop, like any other task.
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            // The work may keep `done` longer than the assistant lives, so it checks a weak
            // pointer before touching anything.
            QPointer<CorkleAI> self(this);
            Done done = [self, run](Outcome outcome) {
                if (!self || run->done)
                    return;
                run->done = true;
                self->finished(run, std::move(outcome));
            };
            // An empty work function still ends in an Outcome; otherwise busy would stay set for
            // good.
            if (run->work)
                run->work(done);
            else
                done(Outcome::failure(aiErrorText(AIError::Server)));
        },
        Qt::QueuedConnection);
}

void CorkleAI::finished(const std::shared_ptr<Run> &run, Outcome outcome)
{
    // A failure changes nothing on the board, so the guard is not asked, but the working card
    // still gets its full time.
    if (!outcome.ok) {
        finishWorking(run, [this, run, text = outcome.text] { conclude(run, std::nullopt, text); });
        return;
    }
    finishWorking(run, [this, run, outcome] {
        // Checked after the pauses and directly before the change, because the user can switch
        // boards while the card is up.
        if (run->guard && !run->guard->holds()) {
            conclude(run, std::nullopt, switchedBoardText());
            return;
        }
        if (outcome.attempt) {
            // A returned text means failure, with nothing changed; no value means the changes were
            // made.
            if (const std::optional<QString> failed = outcome.attempt()) {
                conclude(run, std::nullopt, *failed);
                return;
            }
        } else if (outcome.apply) {
            outcome.apply();
        }
        // The card was taken down before the change, so this normally continues without another
        // pause.
        finishWorking(run, [this, run, text = outcome.text] { conclude(run, text, std::nullopt); });
    });
}

void CorkleAI::finishWorking(const std::shared_ptr<Run> &run, std::function<void()> then)
{
    if (!m_workingAction) {
        then();
        return;
    }
    // Clearing the action takes the card down; `then` follows after the exit pause, and is dropped
    // if the assistant is destroyed first.
    auto leave = [this, then = std::move(then)] {
        setWorkingAction(std::nullopt);
        QTimer::singleShot(m_pauses.cardExit, this, then);
    };
    // With the default pauses, an answer after 300 ms waits another 800 ms, then the 250 ms exit;
    // an answer after 1100 ms or more waits only for the exit.
    const qint64 elapsed = run->clock.elapsed();
    if (elapsed < m_pauses.minWorking)
        QTimer::singleShot(int(m_pauses.minWorking - elapsed), this, leave);
    else
        leave();
}

void CorkleAI::conclude(const std::shared_ptr<Run> &run, const std::optional<QString> &okText,
                        const std::optional<QString> &failText)
{
    run->work = nullptr;
    setBusy(false);
    if (failText)
        setMessage(*failText);

    // Worked out before `fromChat` is cleared below, since the card decision further down still
    // needs it.
    const bool inChat = isChatAction(run->action) || fromChat;
    if (isChatAction(run->action)) {
        // On success the work's apply step wrote the reply line itself.
        if (failText)
            appendChat(ChatLine::make(false, *failText, true));
    } else if (fromChat) {
        // Reset here so that the next run does not count as started from the panel.
        fromChat = false;
        QString text;
        if (failText)
            text = *failText;
        else if (okText->isEmpty())
            text = QStringLiteral("Done \u2713");
        else
            text = *okText + QStringLiteral(" \u2713");
        appendChat(ChatLine::make(false, text, failText.has_value()));
    }

    // A quiet run hides only its success: its failure still gets a card.
    if (!failText && (run->quiet || isChatAction(run->action) || okText->isEmpty()))
        return;
    // A failure told in the open panel's chat needs no card on the board, which the panel covers.
    if (failText && inChat && m_panelOpen)
        return;
    const Flash card{!failText, failText ? *failText : *okText, QDateTime::currentDateTime(),
                     ++m_flashSeq};
    setFlash(card);
    // If another card has replaced this one, or perform() has cleared it, the comparison fails and
    // the timer does nothing.
    QTimer::singleShot(card.ok ? m_pauses.okCard : m_pauses.failCard, this, [this, card] {
        if (m_flash == card)
            setFlash(std::nullopt);
    });
}

// --- Back ends -----------------------------------------------------------------------------

void CorkleAI::setLocalModel(std::unique_ptr<LocalModel> model)
{
    // m_local must never be null, as canRun() and askModel() use it without a check; a null model
    // becomes one that reports itself unavailable.
    m_local = model ? std::move(model) : std::make_unique<UnavailableLocalModel>();
}

void CorkleAI::askModel(Action action, const QStringList &notes, const QString &page,
                        const QString &title, const QString &question, AnswerCallback done)
{
    QPointer<CorkleAI> self(this);
    // Shared by all copies of `deliver`, so whichever of reply and timeout comes first wins and
    // `done` runs at most once.
    auto delivered = std::make_shared<bool>(false);
    auto deliver = [self, delivered, done = std::move(done)](ModelAnswer answer) {
        if (!self || *delivered)
            return;
        *delivered = true;
        done(std::move(answer));
    };

    // An available on-device model is the only one asked: if it fails or times out, the request
    // does not go on to the relay.
    if (m_local->available()) {
        // The on-device model gets the same deadline as the relay; a late answer is dropped.
        auto *deadline = new QTimer(this);
        deadline->setSingleShot(true);
        deadline->setTimerType(Qt::PreciseTimer);
        connect(deadline, &QTimer::timeout, this, [deliver, deadline] {
            deadline->deleteLater();
            deliver({std::nullopt, AIError::Server, {}});
        });
        // Started before respond(), so that a reply given from inside that call finds a running
        // timer to stop.
        deadline->start(m_localDeadline);
        QPointer<QTimer> timer(deadline);
        m_local->respond(instructions(action),
                         userMessage(action, notes, page, title, question, todayString()),
                         [deliver, timer](LocalModel::Reply reply) {
                             // Null once the timed-out timer is deleted. Until then, a reply in
                             // the short gap is dropped by the `delivered` flag.
                             if (!timer)
                                 return; // past the deadline
                             timer->stop();
                             timer->deleteLater();
                             if (reply.text)
                                 deliver({reply.text, std::nullopt, {}});
                             else
                                 deliver({std::nullopt, std::nullopt, reply.error});
                         });
        return;
    }

    if (m_cloudOn && serviceSet()) {
        const QJsonObject body = relayBody(deviceId(), action, notes, page, title,
                                           question, todayString());
        m_relay.post(body, [deliver](RelayClient::Reply reply) {
            if (reply.text)
                deliver({reply.text, std::nullopt, {}});
            else
                deliver({std::nullopt, reply.error, {}});
        });
        return;
    }

    // No back end may be used: fail at once, sending nothing. A copy built without the service
    // says so, whatever the consent.
    const AIError error = serviceSet() ? AIError::Server : AIError::NoService;
    // Queued, so the caller's callback does not run before askModel() has returned.
    QMetaObject::invokeMethod(
        this, [deliver, error] { deliver({std::nullopt, error, {}}); }, Qt::QueuedConnection);
}

QString CorkleAI::userMessage(Action action, const QStringList &notes, const QString &page,
                              const QString &title, const QString &question, const QString &today)
{
    switch (action) {
    case Action::Organize:
    case Action::Summarize:
    case Action::Checklist:
    case Action::Recap:
    case Action::Visual:
        return QStringLiteral("Notes:\n") + numbered(notes);
    case Action::PageSummary:
    case Action::PageTodos:
        return QStringLiteral("Page title: ") + title + QStringLiteral("\n\nPage text:\n") + page;
    case Action::Ask:
        // Not numbered here: the lines prepared for a question already begin with the number of
        // their board, as in "[2] title: text", and a second number would compete with it.
        return QStringLiteral("Question: ") + question + QStringLiteral("\n\nNotes:\n")
               + notes.join(QLatin1Char('\n'));
    // value(0) gives an empty string for an empty list, where an index would be out of range. The
    // date lets the model work out days such as "tomorrow".
    case Action::Split:
        return QStringLiteral("Today is ") + today + QStringLiteral(".\n\nNote:\n")
               + notes.value(0);
    case Action::Command:
        // Notes "Milk" and "Call" become "1. Milk" and "2. Call" on separate lines; an empty board
        // is stated in words instead of leaving the list blank.
        return QStringLiteral("Today is ") + today + QStringLiteral(".\n\nRequest: ") + question
               + QStringLiteral("\n\nItems:\n")
               + (notes.isEmpty() ? QStringLiteral("(the board is empty)") : numbered(notes));
    }
    return {};
}

QJsonObject CorkleAI::relayBody(const QString &device, Action action, const QStringList &notes,
                                const QString &page, const QString &title,
                                const QString &question, const QString &today)
{
    QJsonObject body;
    body.insert(QStringLiteral("device"), device);
    body.insert(QStringLiteral("action"), actionName(action));
    body.insert(QStringLiteral("notes"), QJsonArray::fromStringList(notes));
    // The title travels only with page text; without a page it is left out even when given.
    if (!page.isEmpty()) {
        body.insert(QStringLiteral("page"), page);
        body.insert(QStringLiteral("title"), title);
    }
    if (!question.isEmpty())
        body.insert(QStringLiteral("question"), question);
    // Only these two actions send the local time; userMessage() names it for the same two.
    if (action == Action::Command || action == Action::Split)
        body.insert(QStringLiteral("today"), today);
    return body;
}

QString CorkleAI::todayString(const QDateTime &now)
{
    // The C locale keeps the weekday English whatever the language of the system.
    return QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm dddd"));
}

QString CorkleAI::deviceId()
{
    // Made once, when the file holds none, and never changed: a change of the stored value, so
    // that a code made before a late read of the settings gives way to the one read.
    const QString key = QStringLiteral("aiDeviceId");
    // Made on every call, but it takes effect only when nothing usable is stored.
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    changeSetting(key, [made](const QVariant &stored) {
        // A value of another type or an empty string counts as missing and is replaced.
        return stored.typeId() == QMetaType::QString && !stored.toString().isEmpty() ? stored : QVariant(made);
    }, kSettings);
    // Reads the setting back instead of returning `made`, since a stored identifier takes
    // precedence.
    return readSetting(key, {}, kSettings).toString();
}

} // namespace corkle
