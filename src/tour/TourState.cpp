/*
 * Turns a version comparison into a running tour. checkVersion() compares the stored version with
 * the running one and parks the result in m_pending; boardShown() moves it from there into a
 * delayed start(), which fills m_steps. From then on next(), back() and end() change m_index or
 * drop the list, and the two signals tell whoever displays it. checkVersion() has to run before
 * boardShown(), because a board show acts on nothing but what is already pending.
 */
#include "tour/TourState.h"

#include "model/SettingsWriter.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

namespace corkle {

namespace {

// Gives the step a fresh random id on each call. The tours below keep their steps in static lists,
// so a step's id stays the same for the life of the process but differs in the next one.
TourState::Step step(const char *icon, const QString &title, const QString &text, QStringList targets = {})
{
    return TourState::Step{QUuid::createUuid(), QString::fromLatin1(icon), title, text, std::move(targets)};
}

// Passed to every settings call below: the check that the settings are read, the read and the
// write have to mean the same file.
const SettingsFile kSettings{QStringLiteral("Corkle"), QStringLiteral("Corkle")};

} // namespace

TourState::TourState(QObject *parent) : QObject(parent) {}

TourState &TourState::shared()
{
    // Allocated once and not deleted here, so no destructor runs among the static objects at exit.
    static TourState *tour = new TourState;
    return *tour;
}

const QList<TourState::Step> &TourState::full()
{
    static const QList<Step> steps = {
        step("hand.wave.fill", QStringLiteral("Welcome to Corkle"),
             QStringLiteral("Every page, file and app gets its own board. Leave a note, come back later, and "
                            "it's right there waiting. This takes one minute.")),
        step("note.text", QStringLiteral("Sticky notes"),
             QStringLiteral("This is the sticky note tool. Pick it and click the board, or just double-click "
                            "anywhere on the board."),
             {QStringLiteral("note")}),
        step("textformat", QStringLiteral("Text"), QStringLiteral("This one adds a text box, for titles or longer text."),
             {QStringLiteral("text")}),
        step("pencil.tip.crop.circle", QStringLiteral("Draw, shapes and images"),
             QStringLiteral("Here: draw with the pen, add boxes, circles and arrows, or insert images and files "
                            "(you can also drag them onto the board)."),
             {QStringLiteral("draw")}),
        step("cursorarrow.click.2", QStringLiteral("Select, move and resize"),
             QStringLiteral("One click picks a note: drag it to move it, pull any corner to make it bigger (the "
                            "letters too). Double-click to type. Drag on an empty spot to pick several."),
             {QStringLiteral("select")}),
        step("bold.italic.underline", QStringLiteral("Style your notes"),
             QStringLiteral("Pick a note and this bar shows its style buttons: font and size (Aa), bold, "
                            "highlight, bullets, numbers, checkboxes and alignment."),
             {QStringLiteral("style"), QStringLiteral("note")}),
        step("bell.fill", QStringLiteral("Reminders"),
             QStringLiteral("With a note picked, tap Remind in this bar to get a notification in an hour, "
                            "tomorrow, next week, any day and time you pick, or the next time you open this "
                            "page."),
             {QStringLiteral("remind"), QStringLiteral("style"), QStringLiteral("note")}),
        step("globe", QStringLiteral("This page or the whole site"),
             QStringLiteral("\"Page\" keeps a board for this page. \"Site\" shares one board across the whole "
                            "website."),
             {QStringLiteral("scope"), QStringLiteral("header")}),
        step("sparkles", QStringLiteral("Corkle AI"),
             QStringLiteral("Tap the sparkles to chat with your board: make a mind map, organize by topic, "
                            "summarize, make a to-do list, or ask anything about all your notes."),
             {QStringLiteral("ai")}),
        step("sun.max.fill", QStringLiteral("Today"),
             QStringLiteral("In this \u22EF menu: Today's board, just for the day's to-dos and ideas, wherever "
                            "you are."),
             {QStringLiteral("more")}),
        step("square.grid.2x2.fill", QStringLiteral("All notes"),
             QStringLiteral("Also in the \u22EF menu (or Ctrl+K): every board you have. Search all your notes "
                            "and open any board to read or edit it."),
             {QStringLiteral("more")}),
        step("plus.magnifyingglass", QStringLiteral("Zoom"),
             QStringLiteral("Use \u2212 % + up here, pinch the touchpad, or Ctrl + scroll. Click the % to go "
                            "back to 100%."),
             {QStringLiteral("zoom")}),
        step("face.smiling.inverse", QStringLiteral("You're all set"),
             QStringLiteral("Click the green face at the edge of your screen to open the board of whatever you "
                            "have in front. You can watch this tour again in Settings.")),
    };
    return steps;
}

const QHash<QString, QList<TourState::Step>> &TourState::whatsNew()
{
    static const QHash<QString, QList<Step>> tours = {
        {QStringLiteral("0.9.6"),
         {
             step("sparkles", QStringLiteral("What's new in Corkle"),
                  QStringLiteral("A quick look at what changed. It takes 20 seconds.")),
             step("bubble.left.and.bubble.right.fill", QStringLiteral("A new AI chat"),
                  QStringLiteral("The conversation on top, suggestions right above the box, and the box at the "
                                 "bottom. Ask about this board or all your notes."),
                  {QStringLiteral("ai")}),
             step("list.bullet", QStringLiteral("Lists and alignment"),
                  QStringLiteral("Bullets and numbers next to the checklist, and left, center or right for any "
                                 "note."),
                  {QStringLiteral("style"), QStringLiteral("note")}),
             step("bell.fill", QStringLiteral("Reminders, your way"),
                  QStringLiteral("In an hour, tomorrow, next week, or any day and time you pick."),
                  {QStringLiteral("remind"), QStringLiteral("style"), QStringLiteral("note")}),
             step("play.circle.fill", QStringLiteral("A guided tour"),
                  QStringLiteral("Want to see it again? \u22EF menu \u2192 Settings \u2192 Show the tour again."),
                  {QStringLiteral("more")}),
         }},
    };
    return tours;
}

const TourState::Step *TourState::current() const
{
    // m_steps is tested first because end() leaves m_index where it was: an index in range alone
    // does not mean that a tour runs.
    if (!m_steps || m_index < 0 || m_index >= m_steps->size())
        return nullptr;
    return &m_steps->at(m_index);
}

QString TourState::version() const
{
    const QString v = m_versionOverride ? *m_versionOverride : QCoreApplication::applicationVersion();
    // An empty version must not reach the comparison in checkVersion(): it would equal the empty
    // value of a fresh install, and the first tour would not become due. An empty override is
    // replaced as well.
    return v.isEmpty() ? QStringLiteral("?") : v;
}

void TourState::checkVersion()
{
    // Decided from the stored version only: with the settings not read yet, once they are, for
    // the board show that asked.
    if (!settingsRead(kSettings)) {
        // The board may be shown several times before the settings are read; the flag lets just
        // the first of these calls register a callback.
        if (!m_awaitingSettings) {
            m_awaitingSettings = true;
            whenSettingsRead(this, [this] {
                // Cleared before deciding again, so that checkVersion() could register anew if it
                // had to wait once more.
                m_awaitingSettings = false;
                checkVersion();
                // The board show that came with the early check found nothing pending, so it is
                // repeated here after the decision.
                boardShown();
            }, kSettings);
        }
        return;
    }
    const QString running = version();
    const QString stored = readSetting(kVersionKey, {}, kSettings).toString();
    // Leaves m_pending alone: a tour decided earlier in this run and not yet started stays due.
    if (stored == running)
        return;
    // Recorded at the decision, not when the tour ends, so the next check in this version returns
    // above. The value in stored was read before this and still tells a fresh install from an
    // update.
    writeSetting(kVersionKey, running, kSettings);
    if (stored.isEmpty()) {
        m_pending = full();
    } else {
        // Going from "0.9.5" to "0.9.6" finds the entry and makes it due. Going from "0.9.6" to
        // "0.9.7" finds none, and assigning nullopt also drops a tour that was still pending.
        const auto it = whatsNew().constFind(running);
        m_pending = it == whatsNew().constEnd() ? std::nullopt : std::optional<QList<Step>>(*it);
    }
}

void TourState::boardShown()
{
    if (!m_pending || m_steps)
        return;
    // Copied out and cleared before the timer is set, so a second board show within the delay
    // finds nothing pending and does not schedule the tour twice.
    const QList<Step> due = *m_pending;
    m_pending.reset();
    // The timer's context is this object: a tour that is gone starts nothing.
    QTimer::singleShot(kStartDelayMs, this, [this, due] { start(due); });
}

void TourState::start(const QList<Step> &steps)
{
    if (steps.isEmpty())
        return;
    // A tour that ended on a later step left its index behind, so indexChanged is sent here only
    // if the value really moves.
    const bool indexMoved = m_index != 0;
    // Reset before the new list goes in. With index 12 left from the 13 steps and a new list of 5,
    // current() would be null for listeners of stepsChanged.
    m_index = 0;
    if (indexMoved)
        emit indexChanged();
    m_steps = steps;
    emit stepsChanged();
}

void TourState::next()
{
    if (!m_steps)
        return;
    // With 13 steps, index 11 moves to 12, and the next call at 12 ends the tour instead of
    // running past the list.
    if (m_index < m_steps->size() - 1) {
        ++m_index;
        emit indexChanged();
    } else {
        end();
    }
}

void TourState::back()
{
    if (!m_steps || m_index < 1)
        return;
    --m_index;
    emit indexChanged();
}

void TourState::end()
{
    if (!m_steps)
        return;
    m_steps.reset();
    emit stepsChanged();
}

} // namespace corkle
