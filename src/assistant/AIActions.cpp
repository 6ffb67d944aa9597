// The assistant's board actions (organize, summary, to-do list, mind map), the note split, the
// recap, the page actions and typed board commands: each checks its preconditions, fixes its
// inputs and hands the runner a work function whose result changes the board it started on.

#include "assistant/AnswerParsers.h"
#include "assistant/BoardOps.h"
#include "assistant/CorkleAI.h"
#include "assistant/TextTrim.h"

#include "model/TextCut.h"
#include "platform/AccessibleReader.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QLocale>
#include <QTimer>
#include <QtConcurrent>

#include <cmath>

namespace corkle {

namespace {

using Action = CorkleAI::Action;
using Outcome = CorkleAI::Outcome;

// Stands in for a line feed where the model should still see that a note had several lines. A note
// stays one entry without a real break; actions that don't need the structure put a plain space
// instead.
const QString kReturnMark = QStringLiteral(" \u23CE ");

// Used when the back end reports success but the answer has nothing usable in it; the user reads
// the same text as for a server error.
QString emptyAnswerText()
{
    return aiErrorText(AIError::Server);
}

// Every line feed replaced, then cut to `limit` characters.
QString oneLine(const QString &text, const QString &lineFeed, qsizetype limit)
{
    // Replacing comes before cutting, so the inserted text counts towards the limit: with
    // kReturnMark each line feed grows from one character to three, and "a\nb" takes five.
    QString line = text;
    line.replace(QLatin1Char('\n'), lineFeed);
    return leftGraphemes(line, limit);
}

// Calls `then` with the answer text, or ends the run with the back end's failure.
CorkleAI::AnswerCallback answered(const CorkleAI::Done &done, std::function<void(const QString &)> then)
{
    // The callback holds its own copies of both functions, since the answer can come after the
    // caller has returned. It calls `done` itself only on failure; on success that duty passes to
    // `then`, which must call `done` on each of its paths.
    return [done, then = std::move(then)](CorkleAI::ModelAnswer answer) {
        if (!answer.ok()) {
            done(Outcome::failure(answer.failureText()));
            return;
        }
        then(*answer.text);
    };
}

// The pointer leads into the board's own list, so use it before anything changes the items. Null
// means that the item is no longer on the board.
const BoardItem *findItem(const Board &board, const QUuid &id)
{
    for (const BoardItem &item : board.items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

} // namespace

// --- Board actions -------------------------------------------------------------------------

void CorkleAI::run(Action action, AppState &state, double boardWidth, std::optional<QUuid> selected)
{
    // One action at a time: a request during a run is dropped without a message, not queued.
    if (m_busy)
        return;
    switch (action) {
    // These have no work here; recap and command start through catchUp() and command(). A
    // follow-up that names one of them therefore ends here without effect.
    case Action::Ask:
    case Action::Recap:
    case Action::Command:
        return;
    case Action::PageSummary:
    case Action::PageTodos:
        runPage(action, state);
        return;
    case Action::Split:
        splitNote(state, selected);
        return;
    case Action::Organize:
    case Action::Summarize:
    case Action::Checklist:
    case Action::Visual:
        break;
    }

    // Organizing and the mind map relate notes to each other and need two. The summary and the
    // to-do list pass with a single note, so for them only the empty board is refused below.
    const QList<BoardItem> notes = boardNotes(state);
    const bool needsTwo = action == Action::Organize || action == Action::Visual;
    if (needsTwo && notes.size() < 2) {
        setMessage(QStringLiteral("Add at least two notes first."));
        return;
    }
    if (notes.isEmpty()) {
        setMessage(QStringLiteral("Write a note first."));
        return;
    }

    const bool visual = action == Action::Visual;
    QStringList texts;
    QList<QUuid> ids;
    for (const BoardItem &note : notes) {
        // The two lists run in parallel: a note's position is the number by which the answer
        // refers to it, and `ids` turns that number back into the note. Both are fixed before the
        // model is asked, so edits made meanwhile cannot shift the numbering. The mind map gets
        // longer texts with their line structure marked.
        texts << oneLine(note.text, visual ? kReturnMark : QStringLiteral(" "), visual ? 1200 : 400);
        ids << note.id;
    }

    // The answer may come after this object is gone, so the callbacks test the guarded pointer
    // before each use. The state is held by a plain pointer and has to outlive the run.
    QPointer<CorkleAI> self(this);
    AppState *st = &state;
    Work work = [self, action, texts, ids, st, boardWidth](const Done &done) {
        if (!self)
            return;
        self->askModel(action, texts, {}, {}, {}, answered(done, [self, action, texts, ids, st, boardWidth, done](const QString &answer) {
            switch (action) {
            case Action::Organize: {
                // The parser knows just how many notes there were, not which ones; the loop below
                // translates its zero-based indexes into ids.
                const QList<answer::Group> groups = answer::parseGroups(answer, int(texts.size()));
                if (groups.isEmpty()) {
                    done(Outcome::failure(QStringLiteral("Couldn't organize these notes. Try again.")));
                    return;
                }
                QList<BoardOps::Group> placed;
                for (const answer::Group &group : groups) {
                    BoardOps::Group g{group.title, {}};
                    for (int index : group.indexes) {
                        // A number without a note is skipped and the rest of the group kept: with
                        // three notes, indexes 0, 2 and 5 give the first and the third note.
                        if (index >= 0 && index < ids.size())
                            g.ids << ids[index];
                    }
                    placed << g;
                }
                // The board is not touched here. The change travels inside the outcome as a
                // function, for the runner to carry out; this holds for the other actions too.
                done(Outcome::success(QStringLiteral("Notes organized"), [self, st, placed, boardWidth] {
                    BoardOps::arrangeGroups(*st, placed, boardWidth);
                    if (self && self->onLayoutChanged)
                        self->onLayoutChanged();
                }));
                return;
            }
            case Action::Visual: {
                // As with the groups, the answer is read against the number of notes alone, so
                // `ids` has to go along with the map when it is applied.
                const std::optional<VisualMap> map = answer::parseVisual(answer, int(texts.size()));
                if (!map) {
                    done(Outcome::failure(QStringLiteral("Couldn't design this board. Try again.")));
                    return;
                }
                done(Outcome::success(QStringLiteral("Board redesigned"), [self, st, map = *map, ids] {
                    BoardOps::applyVisual(*st, map, ids);
                    if (self && self->onLayoutChanged)
                        self->onLayoutChanged();
                }));
                return;
            }
            case Action::Summarize: {
                // Trimmed before the test, so an answer of blanks and line breaks counts as empty
                // and does not leave a note with nothing but the star.
                const QString summary = trimWhiteAndBreaks(answer).toString();
                if (summary.isEmpty()) {
                    done(Outcome::failure(emptyAnswerText()));
                    return;
                }
                done(Outcome::success(QStringLiteral("Summary added"), [st, summary] {
                    BoardOps::addAINote(*st, QStringLiteral("\u2726 ") + summary, QStringLiteral("9CD3F5"));
                }));
                return;
            }
            case Action::Checklist: {
                const QStringList lines = answer::checklistLines(answer);
                if (lines.isEmpty()) {
                    done(Outcome::failure(QStringLiteral("Couldn't find any to-dos.")));
                    return;
                }
                done(Outcome::success(QStringLiteral("To-do list ready"), [st, lines] {
                    BoardOps::addAINote(*st, lines.join(QLatin1Char('\n')), QStringLiteral("7EE0A1"));
                }));
                return;
            }
            default:
                done(Outcome::failure(emptyAnswerText()));
                return;
            }
        }));
    };
    // The guard is taken now, while `state` still shows the board the notes came from; taken when
    // the answer arrives, it could describe another board.
    perform(action, false, std::move(work), BoardGuard::of(state));
}

// --- Split and recap -----------------------------------------------------------------------

void CorkleAI::splitNote(AppState &state, std::optional<QUuid> selected)
{
    // run() has tested this already; the test here covers a direct call.
    if (m_busy)
        return;
    const QList<BoardItem> notes = boardNotes(state);
    if (notes.isEmpty()) {
        setMessage(QStringLiteral("Write or dictate a note first, then split it."));
        return;
    }
    // The selected note is split if it is among the board's notes; with no selection, or one not
    // found there, the newest note is taken. The pointer leads into the local list, so what the
    // work needs is copied out of it below.
    const BoardItem *target = nullptr;
    if (selected) {
        for (const BoardItem &note : notes) {
            if (note.id == *selected) {
                target = &note;
                break;
            }
        }
    }
    if (!target) {
        target = &notes.first();
        for (const BoardItem &note : notes) {
            // Strictly newer, so of two notes with the same time the one earlier in the list
            // stays.
            if (note.created > target->created)
                target = &note;
        }
    }

    // The full text is kept beside the cut one: the model gets at most 2000 characters, while the
    // later test for an edit must compare everything. The cut text is a beginning of the original,
    // so equal sizes mean that nothing was lost.
    const QString original = target->text;
    const QString text = leftGraphemes(original, 2000);
    const bool textCut = text.size() != original.size();
    const QUuid id = target->id;
    // An item that is not a note passes on no colour of its own; its pieces get the one that
    // colorName() calls yellow.
    const QString color = target->kind == BoardItem::Kind::Note ? target->color : QStringLiteral("F5C84C");

    QPointer<CorkleAI> self(this);
    AppState *st = &state;
    Work work = [self, text, original, textCut, id, color, st](const Done &done) {
        if (!self)
            return;
        self->askModel(Action::Split, {text}, {}, {}, {}, answered(done, [=](const QString &answer) {
            // The time handed to the parser is that of the answer's arrival, not of the request.
            const answer::SplitList split = answer::parseSplit(answer, QDateTime::currentDateTime());
            // Also covers an answer from which no note could be read. The original stays
            // untouched.
            if (split.notes.size() < 2) {
                done(Outcome::failure(QStringLiteral("This note has only one idea. Nothing to split.")));
                return;
            }
            QList<BoardOps::Piece> pieces;
            for (const answer::SplitNote &note : split.notes) {
                BoardOps::Piece piece{note.text, std::nullopt};
                // A date that is present but invalid is dropped; the piece is still made, without
                // a date.
                if (note.date && note.date->isValid())
                    piece.date = dateFromDateTime(*note.date);
                pieces << piece;
            }
            // Text the new notes cannot hold keeps the original note on the board.
            const bool keep = textCut || split.cut;
            // Unlike a plain success, an attempted change can still refuse: it returns the text to
            // show, or nothing when it went through. The test has to run at this late moment
            // because the note can be edited while the model works.
            done(Outcome::attempted(
                QStringLiteral("Split into %1 notes").arg(pieces.size()),
                [st, id, original, pieces, color, keep]() -> std::optional<QString> {
                    const BoardItem *now = findItem(st->board(), id);
                    if (now && now->text != original)
                        return QStringLiteral("The note changed while the AI was working. Nothing was split.");
                    // If the note was deleted meanwhile, the pieces are still added, but there is
                    // no original left to keep. `now` is read before the call changes the items it
                    // points into.
                    BoardOps::replaceWithNotes(*st, id, pieces, color, keep && now);
                    return std::nullopt;
                }));
        }));
    };
    perform(Action::Split, false, std::move(work), BoardGuard::of(state));
}

// Unlike the actions the user picks, an empty board gives no message here; the recap is just left
// out.
void CorkleAI::catchUp(AppState &state)
{
    if (m_busy)
        return;
    QStringList lines;
    for (const BoardItem &note : boardNotes(state))
        lines << oneLine(note.text, QStringLiteral(" "), 300);
    if (lines.isEmpty())
        return;
    // Bounds the request: 40 notes of at most 300 characters make 12,000 at most. Those kept are
    // the first in the order of boardNotes().
    lines = lines.mid(0, 40);

    QPointer<CorkleAI> self(this);
    Work work = [self, lines](const Done &done) {
        if (!self)
            return;
        self->askModel(Action::Recap, lines, {}, {}, {}, answered(done, [self, done](const QString &answer) {
            const QString recap = trimWhiteAndBreaks(answer).toString();
            if (recap.isEmpty()) {
                done(Outcome::failure(emptyAnswerText()));
                return;
            }
            // The result goes into the recap text and not onto the board, so it needs this object
            // alive, and it carries no message.
            done(Outcome::success(QString(), [self, recap] {
                if (self)
                    self->setRecapText(recap);
            }));
        }));
    };
    perform(Action::Recap, true, std::move(work), BoardGuard::of(state));
}

// --- Page actions --------------------------------------------------------------------------

QString CorkleAI::pageMissingText()
{
    return QStringLiteral(
        "Open a web page in Firefox, Chrome, Chromium, Edge, Brave, Vivaldi or Opera first.");
}

// `trusted` tells whether accessibility is on. If it is, turning it on cannot help, and the advice
// is only to copy the text.
QString CorkleAI::pageUnreadText(bool trusted)
{
    if (trusted)
        return QStringLiteral(
            "Couldn't read this page. Select its text, copy it with Ctrl+C and try again.");
    return QStringLiteral(
        "Corkle needs the desktop's accessibility support to read the page. Turn it on with "
        "\u201CAccessibility Permission\u2026\u201D in Corkle's menu, or copy the page's text "
        "with Ctrl+C and try again.");
}

// Characters of page text per request. A run reads this once at its start, so the limit stays the
// same even if the local model comes or goes meanwhile.
int CorkleAI::textBudget() const
{
    return m_local->available() ? 2600 : 9000;
}

// Null puts the standard reader back, so the page actions can use the source without testing it.
void CorkleAI::setPageSource(std::unique_ptr<PageSource> source)
{
    m_pageSource = source ? std::move(source) : makeReaderPageSource();
}

void CorkleAI::runPage(Action action, AppState &state)
{
    if (m_busy || (action != Action::PageSummary && action != Action::PageTodos))
        return;
    // The address in the context goes before that of the front window.
    const QString url = !state.context().url.isEmpty() ? state.context().url : state.front().url;
    const QString title = state.front().title;
    // A browser without a known address is enough to go on: its shown text may be readable, and
    // readPage() then leaves out loading the page again.
    if (url.isEmpty() && !m_pageSource->browserPID()) {
        setMessage(pageMissingText());
        return;
    }
    const int limit = textBudget();

    QPointer<CorkleAI> self(this);
    AppState *st = &state;
    Work work = [self, action, url, title, limit, st](const Done &done) {
        if (self)
            self->readPage(action, url, title, limit, st, done);
    };
    perform(action, false, std::move(work), BoardGuard::of(state));
}

// The reading cascade: the shown text; when short, the page loaded again; when still short,
// text copied lately.
void CorkleAI::readPage(Action action, const QString &url, const QString &title, int limit,
                        AppState *state, const Done &done)
{
    // A text counts as enough from 300 characters on. Shown 80 and loaded 5000 goes straight to
    // askPage(); shown 80 and loaded 150 still looks at the clipboard, and without a copy the 150
    // are used.
    constexpr qsizetype kShort = 299;
    auto withClipboard = [this, action, title, limit, state, done](QString text) {
        if (graphemeCount(text) > kShort) {
            askPage(action, text, title, limit, state, done);
            return;
        }
        m_pageSource->recentClipboard(this, [this, action, title, limit, state, done,
                                             text](std::optional<QString> copied) {
            QString chosen = text;
            // From 200 characters on, the copied text wins even over a longer page text: 200
            // copied replace 250 read, as copying is what the user is told to do when reading
            // fails.
            if (copied && graphemeCount(*copied) >= 200)
                chosen = *copied;
            askPage(action, chosen, title, limit, state, done);
        });
    };
    // A failed read counts as empty text and moves on to the next step. Each step starts in the
    // callback of the one before, so no more than one source is asked at a time.
    m_pageSource->visibleText(12000, this, [this, url, withClipboard](std::optional<QString> shown) {
        const QString text = shown.value_or(QString());
        if (graphemeCount(text) > kShort || url.isEmpty()) {
            withClipboard(text);
            return;
        }
        m_pageSource->text(url, this, [text, withClipboard](std::optional<QString> fetched) {
            // The longer text wins; at equal length the shown one stays.
            if (fetched && graphemeCount(text) < graphemeCount(*fetched))
                withClipboard(*fetched);
            else
                withClipboard(text);
        });
    });
}

void CorkleAI::askPage(Action action, const QString &text, const QString &title, int limit,
                       AppState *state, const Done &done)
{
    // Too little to ask the model about. The run fails in any case; the check only decides which
    // advice is shown.
    if (graphemeCount(text) < 120) {
        // The trust test asks the accessibility bus: off the main thread, on the worker that
        // setAccessibility() waits for before the status may go.
        AccessibilityStatus *status = m_accessibility;
        auto *watcher = new QFutureWatcher<bool>(this);
        // Connected before the future is set, so that a check which ends at once is not missed.
        // deleteLater() waits for the event loop, so result() on the next line still reads a
        // living watcher.
        connect(watcher, &QFutureWatcher<bool>::finished, this, [watcher, done] {
            watcher->deleteLater();
            done(Outcome::failure(pageUnreadText(watcher->result())));
        });
        // The worker gets the bare status pointer and nothing of this object. No status counts as
        // not enabled, which leads to the advice to turn accessibility on.
        watcher->setFuture(
            QtConcurrent::run(m_checks.get(), [status] { return status && status->isEnabled(); }));
        return;
    }
    const QString page = leftGraphemes(text, limit);
    askModel(action, {}, page, title, {}, answered(done, [action, title, state, done](const QString &answer) {
        if (action == Action::PageSummary) {
            const QString summary = trimWhiteAndBreaks(answer).toString();
            if (summary.isEmpty()) {
                done(Outcome::failure(emptyAnswerText()));
                return;
            }
            const QString note = QStringLiteral("\u2726 ") + leftGraphemes(title, 60) + QLatin1Char('\n') + summary;
            done(Outcome::success(QStringLiteral("Page summary added"), [state, note] {
                BoardOps::addAINote(*state, note, QStringLiteral("9CD3F5"));
            }));
            return;
        }
        const QStringList lines = answer::checklistLines(answer);
        if (lines.isEmpty()) {
            done(Outcome::failure(QStringLiteral("Couldn't find any to-dos on this page.")));
            return;
        }
        done(Outcome::success(QStringLiteral("To-do list ready"), [state, lines] {
            BoardOps::addAINote(*state, lines.join(QLatin1Char('\n')), QStringLiteral("7EE0A1"));
        }));
    }));
}

// --- Commands ------------------------------------------------------------------------------

void CorkleAI::appendUserLine(const QString &text)
{
    // Works on a copy and sets it once, so the chat is not seen above its limit. The oldest lines
    // go first: at 41 lines, one is removed from the front.
    QList<ChatLine> chat = m_chat;
    chat.append(ChatLine::make(true, text));
    if (chat.size() > 40)
        chat.remove(0, chat.size() - 40);
    setChat(std::move(chat));
}

void CorkleAI::command(const QString &request, AppState &state, double boardWidth)
{
    const QString trimmed = trimWhiteAndBreaks(request).toString();
    if (m_busy || trimmed.isEmpty())
        return;
    QStringList described;
    QList<QUuid> ids;
    for (const BoardItem &item : boardNotes(state)) {
        described << describe(item);
        ids << item.id;
    }
    // The question enters the chat and leaves the input field before the model is asked, so it
    // stays readable there if the run fails.
    appendUserLine(trimmed);
    setQuestion(QString());

    QPointer<CorkleAI> self(this);
    AppState *st = &state;
    // Kept in a variable because it serves twice: for this run, and for the follow-up action that
    // may start after it.
    const BoardGuard guard = BoardGuard::of(state);
    Work work = [self, trimmed, described, ids, st, boardWidth, guard](const Done &done) {
        if (!self)
            return;
        self->askModel(Action::Command, described, {}, {}, trimmed, answered(done, [=](const QString &answer) {
            const std::optional<QJsonObject> object = answer::json(answer);
            // An answer that is not JSON is taken as plain speech: it becomes the reply, and the
            // board stays as it is.
            if (!object) {
                const QString plain = trimWhiteAndBreaks(answer).toString();
                const QString line = plain.isEmpty() ? QStringLiteral("Done.") : leftGraphemes(plain, 600);
                done(Outcome::success(QString(), [self, line] {
                    if (self)
                        self->appendChat(ChatLine::make(false, line));
                }));
                return;
            }
            const QJsonValue replyValue = object->value(QStringLiteral("reply"));
            const QString reply = replyValue.isString() ? replyValue.toString() : QStringLiteral("Done.");
            QJsonArray ops;
            const QJsonValue opsValue = object->value(QStringLiteral("ops"));
            if (opsValue.isArray()) {
                ops = opsValue.toArray();
                // All or nothing: a single entry that is not an object empties the whole list, so
                // [{…}, "x"] changes nothing, though the reply is still shown. The break must
                // follow at once, since the assignment replaces the array being walked.
                for (const QJsonValue &op : std::as_const(ops)) {
                    if (!op.isObject()) {
                        ops = QJsonArray();
                        break;
                    }
                }
            }
            done(Outcome::attempted(QString(), [=]() -> std::optional<QString> {
                std::optional<QString> followUp;
                if (!ops.isEmpty()) {
                    // Runs before the reply is added to the chat, so a refused answer does not
                    // leave a line claiming that something was done. `ids` are those of the notes
                    // as they were described to the model.
                    const BoardOps::OpsResult result = BoardOps::applyOps(*st, ops, ids, boardWidth, trimmed);
                    if (result.refused)
                        return QStringLiteral("The AI's answer asked for too many changes at once. Nothing was changed.");
                    followUp = result.followUp;
                }
                // The changes to the board stand even if this object has gone; only the chat line
                // and the follow-up are left out.
                if (!self)
                    return std::nullopt;
                self->appendChat(ChatLine::make(false, leftGraphemes(reply, 600)));
                if (followUp) {
                    // A name that matches no action is ignored. The action starts from a timer,
                    // not from here, because run() does nothing while m_busy is set; with `self`
                    // as its context, the timer is dropped if this object is destroyed first.
                    if (const std::optional<Action> next = actionFromName(*followUp)) {
                        QTimer::singleShot(self->m_followUpDelay, self, [self, next, guard, boardWidth] {
                            // Only on the board the command was for.
                            if (self && guard.holds())
                                self->run(*next, *guard.state, boardWidth, std::nullopt);
                        });
                    }
                }
                return std::nullopt;
            }));
        }));
    };
    perform(Action::Command, false, std::move(work), guard);
}

// Gives the model one line per item, such as "[note · yellow · size 20] Buy milk". Values at their
// default are left out to save room, and the limit of 400 covers the bracket and the text
// together.
QString CorkleAI::describe(const BoardItem &item)
{
    const bool text = item.kind == BoardItem::Kind::Text;
    QStringList details;
    details << (text ? QStringLiteral("text") : QStringLiteral("note"));
    if (item.kind == BoardItem::Kind::Note)
        details << colorName(item.color);
    if (item.tc)
        details << QStringLiteral("letters ") + colorName(*item.tc);
    // The fraction is dropped before the comparison with the default, which is 18 for text and 16
    // for a note: 16.7 on a note becomes 16 and is not mentioned.
    if (item.fs && std::isfinite(*item.fs)) {
        const double whole = std::trunc(*item.fs);
        if (whole != (text ? 18.0 : 16.0))
            details << QStringLiteral("size ") + QString::number(whole, 'f', 0);
    }
    if (item.font)
        details << *item.font;
    if (item.align)
        details << *item.align;
    if (item.remind) {
        // The C locale keeps the digits and the form the same whatever language the desktop uses.
        details << QStringLiteral("reminder ")
                       + QLocale::c().toString(dateTimeFromDate(*item.remind).toLocalTime(),
                                               QStringLiteral("yyyy-MM-dd HH:mm"));
    } else if (item.remindVisit == true) {
        details << QStringLiteral("reminder next visit");
    }
    QString body = item.text;
    body.replace(QLatin1Char('\n'), kReturnMark);
    return leftGraphemes(QLatin1Char('[') + details.join(QStringLiteral(" \u00B7 ")) + QStringLiteral("] ") + body, 400);
}

// Finds the nearest named colour by squared distance in RGB. 7EE0A1, the colour of the to-do
// notes, differs from green A7E3B5 by 41, 3 and 20: 1681 + 9 + 400 = 2090, below the limit, so it
// is called green.
QString CorkleAI::colorName(const QString &color)
{
    struct Named
    {
        const char *word;
        int rgb;
    };
    static constexpr Named table[] = {
        {"white", 0xFFFFFF},  {"black", 0x1E1E1E},  {"gray", 0x9A9A9A},   {"yellow", 0xF5C84C},
        {"pink", 0xF7A8C4},   {"blue", 0x9CD3F5},   {"green", 0xA7E3B5},  {"orange", 0xF7B267},
        {"purple", 0xC3B1F5}, {"red", 0xF28B82},    {"cream", 0xF3F0E6},  {"dark green", 0x1E2A27},
    };
    const QString upper = color.toUpper();
    bool ok = false;
    const qulonglong value = upper.toULongLong(&ok, 16);
    // Text that is not a hexadecimal number counts as 000000. Its nearest entry is black at 3 ×
    // 30² = 2700, beyond the limit, so such text comes back as it is, in capitals after a "#", and
    // not under a wrong name.
    const qulonglong rgb = ok ? value : 0;
    const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < int(std::size(table)); ++i) {
        const int dr = r - ((table[i].rgb >> 16) & 0xFF);
        const int dg = g - ((table[i].rgb >> 8) & 0xFF);
        const int db = b - (table[i].rgb & 0xFF);
        const int distance = dr * dr + dg * dg + db * db;
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    // 2500 is 50 squared: a colour 50 or more away from its nearest entry is given by its code.
    if (bestDistance < 2500)
        return QString::fromLatin1(table[best].word);
    return QLatin1Char('#') + upper;
}

} // namespace corkle
