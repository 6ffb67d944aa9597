#pragma once
// The assistant: its observable state (what the panel, the working and result cards and the
// board window show) and the one runner through which every assistant action goes.
//
// An entry point (organize, summarize, a question, a command, …) returns at once while busy()
// is true, checks its preconditions, prepares its inputs and calls perform() with its action
// and a work function. The work asks the model (askModel()), reads the answer and finishes
// with an Outcome: a success text with an apply step, or a failure text. The runner keeps the
// working card up for a minimum time, applies the change after the card has gone, writes the
// chat line and the notice, and shows a short result card.
//
// Published properties have a getter, a setter and a change signal; every assignment is
// emitted, also of an equal value. Main thread only. No widgets.

#include "assistant/AIError.h"
#include "assistant/LocalModel.h"
#include "assistant/PageSource.h"
#include "assistant/RelayClient.h"
#include "model/AppState.h"
#include "model/BoardJson.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace corkle {

class AccessibilityStatus;

class CorkleAI : public QObject
{
    Q_OBJECT

public:
    // Every assistant action. The raw names are the relay's "action" values and the follow-up
    // names of the board-operation language.
    enum class Action { Organize, Summarize, Checklist, PageSummary, PageTodos, Ask, Split, Recap,
                        Visual, Command };
    static const QList<Action> &allActions();
    static QString actionName(Action action);
    // Exact, case-sensitive match of a raw name; none for anything else.
    static std::optional<Action> actionFromName(QStringView name);

    // A board cited by an answer over all notes.
    struct BoardRef
    {
        QString key;   // store key
        QString title;
        bool operator==(const BoardRef &) const = default;
    };

    struct ChatLine
    {
        QUuid id;              // fresh for every line
        bool mine = false;     // typed by the user
        QString text;
        bool err = false;      // reports a failure
        QList<BoardRef> boards;
        bool operator==(const ChatLine &) const = default;

        static ChatLine make(bool mine, const QString &text, bool err = false,
                             const QList<BoardRef> &boards = {});
    };

    // The last answer of a question over all notes.
    struct Answer
    {
        QString text;
        QList<BoardRef> boards;
        bool operator==(const Answer &) const = default;
    };

    // The result card. `seq` tells apart two cards made in the same millisecond, so a card's
    // timer never clears a newer one.
    struct Flash
    {
        bool ok = true;
        QString text;
        QDateTime start;
        quint64 seq = 0;
        bool operator==(const Flash &) const = default;
    };

    // What a work function finishes with.
    struct Outcome
    {
        bool ok = false;
        QString text;                // success text (may be empty) or failure text
        std::function<void()> apply; // success only: the board and chat changes of the action
        // Success only, in place of `apply`: makes the changes, or changes nothing and returns
        // the failure text the run then ends with.
        std::function<std::optional<QString>()> attempt;

        static Outcome success(const QString &text, std::function<void()> apply);
        static Outcome attempted(const QString &text,
                                 std::function<std::optional<QString>()> attempt);
        static Outcome failure(const QString &text);
    };
    using Done = std::function<void(Outcome)>;
    // Starts the work and calls `done` once when it is over (from inside the call or later, on
    // the main thread). A `done` called after the assistant is gone, or a second time, does
    // nothing.
    using Work = std::function<void(Done)>;

    // The board a run started on. When the open board's store key has changed by the time the
    // result would be applied (or the state is gone), nothing is applied and the run fails.
    struct BoardGuard
    {
        QPointer<AppState> state;
        QString key;
        static BoardGuard of(AppState &state);
        bool holds() const { return state && state->openStoreKey() == key; }
    };
    static QString switchedBoardText();

    // The runner's pauses in milliseconds; tests shorten them.
    struct Pauses
    {
        int minWorking = 1100; // the working card stays up at least this long
        int cardExit = 250;    // after the card leaves, before the change is applied
        int okCard = 1700;     // a success card shows this long
        int failCard = 3200;   // a failure card shows this long
    };

    // The model's answer, or the failure the user reads.
    struct ModelAnswer
    {
        std::optional<QString> text;  // unchanged, not trimmed
        std::optional<AIError> error; // a back-end error
        QString modelError;           // otherwise: the on-device model's own error
        bool ok() const { return text.has_value(); }
        QString failureText() const;
    };
    using AnswerCallback = std::function<void(ModelAnswer)>;

    // Reads "aiCloudConsent" for cloudOn(), again when a late first read of the settings comes;
    // nothing else.
    explicit CorkleAI(QObject *parent = nullptr);
    ~CorkleAI() override;

    // The one instance of the program, made on first use (the application delegate makes it at
    // launch). Tests make their own instead.
    static CorkleAI &shared();

    // --- Published properties -----------------------------------------------------------
    bool busy() const { return m_busy; }
    bool panelOpen() const { return m_panelOpen; }
    void setPanelOpen(bool open);
    const std::optional<QString> &message() const { return m_message; }
    void setMessage(std::optional<QString> message);
    const std::optional<Action> &workingAction() const { return m_workingAction; }
    const std::optional<Flash> &flash() const { return m_flash; }
    const QString &question() const { return m_question; }
    void setQuestion(const QString &question);
    const std::optional<Answer> &answer() const { return m_answer; }
    void setAnswer(std::optional<Answer> answer);
    const QList<ChatLine> &chat() const { return m_chat; }
    void setChat(QList<ChatLine> chat);
    void appendChat(const ChatLine &line);
    bool chatAll() const { return m_chatAll; }
    void setChatAll(bool all);
    const std::optional<QString> &recapText() const { return m_recapText; }
    void setRecapText(std::optional<QString> text);
    // The user's consent to the relay. Setting it does not write "aiCloudConsent": the consent
    // switch of the panel writes both.
    bool cloudOn() const { return m_cloudOn; }
    void setCloudOn(bool on);

    // Plain fields.
    bool fromChat = false; // the running board action came from a chip of the panel
    std::function<void()> onLayoutChanged; // installed by the board window

    // --- Runner ---------------------------------------------------------------------------
    // The on-device model is available, or the user agreed to the relay and it has a service.
    bool canRun() const;
    // The relay's address names a service; a copy built without one has no relay at all.
    bool serviceSet() const;
    // The note and text items of the open board, in board order, that are no decoration and
    // hold more than white space and line breaks; whole and unchanged.
    static QList<BoardItem> boardNotes(const AppState &state);

    // Starts a run and returns at once. Does not refuse a second run while busy: entry points
    // check busy() first. Quiet (the recap) shows neither a working card nor a success card.
    void perform(Action action, bool quiet, Work work, std::optional<BoardGuard> guard = {});

    const Pauses &pauses() const { return m_pauses; }
    void setPauses(const Pauses &pauses) { m_pauses = pauses; }

    // --- Actions --------------------------------------------------------------------------
    // Every entry point returns at once while busy(); a failed precondition sets message().

    // A board action of a chip: organize, summarize, checklist and visual here; the page
    // actions go to runPage(), split to splitNote(); ask, recap and command do nothing.
    // `boardWidth` is the width a layout may use; `selected` the canvas selection (split).
    void run(Action action, AppState &state, double boardWidth,
             std::optional<QUuid> selected = std::nullopt);
    // Splits the selected note (else the newest) into notes with their reminders.
    void splitNote(AppState &state, std::optional<QUuid> selected);
    // The recap of the open board into recapText(); quiet.
    void catchUp(AppState &state);
    // Page summary or page to-dos of the web page in front.
    void runPage(Action action, AppState &state);
    // A question over the notes of every stored board; the answer goes to answer() and, with
    // `toChat`, into the chat with links to the boards it used.
    void ask(const QString &question, AppState &state, bool toChat);
    // A typed request that changes the open board in one undoable step.
    void command(const QString &request, AppState &state, double boardWidth);

    // One line describing a note or text item for a command.
    static QString describe(const BoardItem &item);
    // The nearest colour word of a stored colour, or "#" and the colour.
    static QString colorName(const QString &color);
    // The words of a text (folded, three characters or more).
    static QSet<QString> words(QStringView text);

    // What a question sends: the boards it numbered and the note lines within the budget.
    struct QuestionInput
    {
        QList<BoardRef> boards; // board n is boards[n - 1]
        QStringList lines;      // "[n] title: text", best scores first
        bool anyNote = false;   // some board holds a note
    };
    // Boards are visited in sorted key order. `budget` is the most characters of lines.
    static QuestionInput prepareQuestion(const BoardMap &boards, const QString &question,
                                         int budget);
    // The answer text and the boards its last "BOARDS:" line names (at most four).
    static Answer readAnswer(const QString &answer, const QList<BoardRef> &boards);
    // The characters of note lines a question may send, and of page text a page action sends.
    int textBudget() const;

    // Where the page actions read the page (the page reader unless replaced).
    void setPageSource(std::unique_ptr<PageSource> source);
    // The trust test of the page actions; none counts as not trusted. The test runs on a worker
    // of this object's own; a change waits for tests under way (each bounded in time), so the
    // status set before may go once this returns.
    void setAccessibility(AccessibilityStatus *status);
    // Delay of a command's follow-up action (0.4 s); tests shorten it.
    void setFollowUpDelay(int ms) { m_followUpDelay = ms; }

    static QString pageMissingText();
    static QString pageUnreadText(bool trusted);

    // --- Back ends ------------------------------------------------------------------------
    // Asks the on-device model when it is available, else the relay when the user agreed,
    // else fails at once, sending nothing (AIError::NoService when the relay has no service,
    // else AIError::Server). Calls `done` once, later, on the main thread, and never after the
    // assistant is gone.
    void askModel(Action action, const QStringList &notes, const QString &page,
                  const QString &title, const QString &question, AnswerCallback done);

    LocalModel &localModel() const { return *m_local; }
    void setLocalModel(std::unique_ptr<LocalModel> model);
    RelayClient &relay() { return m_relay; }
    // The on-device model must answer within this many milliseconds (90 s).
    int localDeadline() const { return m_localDeadline; }
    void setLocalDeadline(int ms) { m_localDeadline = ms; }

    // The instruction text of an action for the on-device model.
    static QString instructions(Action action);
    // The on-device model's user message.
    static QString userMessage(Action action, const QStringList &notes, const QString &page,
                               const QString &title, const QString &question,
                               const QString &today);
    // The relay's request body.
    static QJsonObject relayBody(const QString &device, Action action, const QStringList &notes,
                                 const QString &page, const QString &title,
                                 const QString &question, const QString &today);
    // "yyyy-MM-dd HH:mm" and the English weekday, local time, e.g. "2026-03-14 09:30 Saturday".
    static QString todayString(const QDateTime &now = QDateTime::currentDateTime());
    // The installation's identifier under "aiDeviceId": made (upper-case UUID text) and stored
    // when the setting holds no text, reused unchanged afterwards.
    static QString deviceId();

signals:
    void busyChanged(bool busy);
    void panelOpenChanged(bool open);
    void messageChanged(const std::optional<QString> &message);
    void workingActionChanged(const std::optional<corkle::CorkleAI::Action> &action);
    void flashChanged(const std::optional<corkle::CorkleAI::Flash> &flash);
    void questionChanged(const QString &question);
    void chatChanged(const QList<corkle::CorkleAI::ChatLine> &chat);
    void chatAllChanged(bool all);
    void recapTextChanged(const std::optional<QString> &text);
    void cloudOnChanged(bool on);

private:
    struct Run;
    void setBusy(bool busy);
    void setWorkingAction(std::optional<Action> action);
    void setFlash(std::optional<Flash> flash);

    void finished(const std::shared_ptr<Run> &run, Outcome outcome);
    // Keeps the working card up for its minimum time, takes it down, waits for its exit, then
    // continues; continues at once when no card is up.
    void finishWorking(const std::shared_ptr<Run> &run, std::function<void()> then);
    void conclude(const std::shared_ptr<Run> &run, const std::optional<QString> &okText,
                  const std::optional<QString> &failText);
    // Adds a line of the user, keeping the newest 40 lines.
    void appendUserLine(const QString &text);
    void readPage(Action action, const QString &url, const QString &title, int limit,
                  AppState *state, const Done &done);
    void askPage(Action action, const QString &text, const QString &title, int limit,
                 AppState *state, const Done &done);

    bool m_busy = false;
    bool m_panelOpen = false;
    std::optional<QString> m_message;
    std::optional<Action> m_workingAction;
    std::optional<Flash> m_flash;
    QString m_question;
    std::optional<Answer> m_answer;
    QList<ChatLine> m_chat;
    bool m_chatAll = false;
    std::optional<QString> m_recapText;
    bool m_cloudOn = false;

    Pauses m_pauses;
    quint64 m_flashSeq = 0;
    std::unique_ptr<LocalModel> m_local;
    RelayClient m_relay;
    int m_localDeadline = RelayClient::kDeadlineMs;
    std::unique_ptr<PageSource> m_pageSource;
    AccessibilityStatus *m_accessibility = nullptr;
    int m_followUpDelay = 400;
    std::unique_ptr<QThreadPool> m_checks; // the trust tests, waited for when the status changes
};

} // namespace corkle
