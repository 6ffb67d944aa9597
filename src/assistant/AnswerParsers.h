#pragma once
// Readers of the model's answers. They are forgiving: each takes what fits its form, drops the
// rest line by line or item by item, and never fails; an answer with nothing usable gives an
// empty list or no value. Pure functions, safe on any thread.
//
// Lines are the pieces between line feeds; empty pieces are dropped. Lengths and cuts count
// characters as the user sees them (grapheme clusters).

#include "assistant/VisualMap.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corkle::answer {

// One group of an organize answer: its title and the 0-based indexes of its notes.
struct Group
{
    QString title;
    QList<int> indexes;
    bool operator==(const Group &) const = default;
};

// Lines "Title: 1, 4, 5" of `count` notes numbered from 1. Every index is taken at most once:
// an index already in an earlier group, or written twice on one line, is dropped after its
// first use. Titles are trimmed of spaces, "-", "•", "*", "#" and '"', cut to 40 characters,
// and trimmed again, so that a cut never ends a title in a blank or an opening quote.
// Indexes no line took end in a last group "…" when there is any group at all.
QList<Group> parseGroups(const QString &answer, int count);

// The JSON object between the first "{" and the last "}" of the text, or none.
std::optional<QJsonObject> json(const QString &text);

// A mind map of `count` notes: at most 8 branches of at most 8 notes, each note naming a note
// number within 1…count; palette colours, distinct for the first four branches.
std::optional<VisualMap> parseVisual(const QString &answer, int count);
// The branch colours, in the order they are handed out.
const QStringList &visualPalette();

// To-do lines, each starting with "☐". A line that does not start with "☐" loses its leading
// list markers ("-", "•", "*", "1." or "1)", each followed by a space or the end) and gets
// "☐ " in front; lines of two characters or fewer are dropped.
QStringList checklistLines(const QString &answer);

// One note of a split answer, with its reminder time (never before `now`).
struct SplitNote
{
    QString text;
    std::optional<QDateTime> date;
    bool operator==(const SplitNote &) const = default;
};

struct SplitList
{
    QList<SplitNote> notes; // at most 12
    bool cut = false;       // the answer held more than 12 notes
};

// Lines "text | yyyy-MM-dd HH:mm" (or "| yyyy-MM-dd", read as 09:00 that day, or "| -"), local
// time. Reading stops after the thirteenth note.
SplitList parseSplit(const QString &answer, const QDateTime &now = QDateTime::currentDateTime());

} // namespace corkle::answer
