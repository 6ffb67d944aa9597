#pragma once
// The assistant's operations on the open board: the JSON operation list of a typed command,
// the notes it writes (summaries, to-do lists, note splits), topic groups, the mind map, and
// the layout and sizing they share.
//
// Every operation that changes the open board records one undo point first and assigns the
// board once, so one undo restores the board as it was. They work on the central state through
// its public interface only. Main thread only; the text measure needs a QGuiApplication.

#include "assistant/VisualMap.h"
#include "model/Board.h"
#include "model/Date.h"

#include <QJsonArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

namespace corkle {

class AppState;

namespace BoardOps {

// --- The operation language ------------------------------------------------------------------

// Limits of one operation list: past any of them the whole list is refused and the board stays
// as it was.
inline constexpr int kMaxOps = 200;
inline constexpr int kMaxNewItems = 500;
inline constexpr int kMaxTargets = 10000;

struct OpsResult
{
    std::optional<QString> followUp; // "organize" or "visual": the action to run afterwards
    bool refused = false;            // the list was too large; nothing was changed
};

// Applies the operation list to the open board, in order, on one working copy: one undo point,
// one assignment. `ids` are the numbered items (number 1 first); `width` is the visible board
// width (for "arrange"); `request` is the user's typed command (for the day of "remind").
OpsResult applyOps(AppState &state, const QJsonArray &ops, const QList<QUuid> &ids, double width,
                   const QString &request);

// --- Assistant notes and note splits ---------------------------------------------------------

// A 230-point note at (24, 24) holding the text (its first 2000 characters), as high as an
// estimate of its lines (97...420).
void addAINote(AppState &state, const QString &text, const QString &color);

struct Piece
{
    QString text;
    std::optional<Date> date; // the note's reminder
    bool operator==(const Piece &) const = default;
};

// Replaces the note `id` by one 160 x 130 note per piece, in a grid of 2 columns (up to four
// pieces) or 3, starting at the note's top left. With `keepOriginal` the note stays and the
// grid starts 12 points below it. An id that is not on the board: the grid starts at (24, 24).
// No pieces: nothing happens.
void replaceWithNotes(AppState &state, const std::optional<QUuid> &id, const QList<Piece> &pieces,
                      const QString &color, bool keepOriginal = false);

// --- Topic groups and the mind map -----------------------------------------------------------

struct Group
{
    QString title;
    QList<QUuid> ids; // members, in the order they are stacked
    bool operator==(const Group &) const = default;
};

// One bold title per group with its members stacked beneath, the columns wrapping at the width.
// Earlier titles and map decorations are removed first.
void arrangeGroups(AppState &state, const QList<Group> &groups, double width);

// Rebuilds the board as a mind map of the numbered notes `ids`, then tightens it to a margin
// of 20.
void applyVisual(AppState &state, const VisualMap &map, const QList<QUuid> &ids);

// --- Layout and sizing -----------------------------------------------------------------------

// The height an item of this kind and width needs for the text ("**" and "==" not counted).
double neededHeight(const QString &text, double width, BoardItem::Kind kind, FontChoice font,
                    double size);

// Lines the placeable items (notes, text items, pictures, files) up: "columns", "grid", "list"
// or "row"; the ids of `order` come first.
void layout(Board &board, double width, const QString &style, const QList<QUuid> &order);

// Moves the items at the positions `targets` to the "top", "bottom", "left" or "right" of all
// other items. Every position must be valid.
void move(Board &board, const QList<int> &targets, const QString &to);

// The model's text with its line-break stand-ins turned into line breaks, trimmed.
QString aiText(const QString &text);

// Grows note and text items whose text no longer fits (never shrinks; callouts and toggles
// are left alone). Assigns the open board once when anything grew; true then.
bool growToFit(AppState &state);

// growToFit(), then moves everything so that the content's top left lies at (pad, pad);
// returns the content's size plus `pad` on every side (zero for an empty board).
QSizeF tighten(AppState &state, double pad);

} // namespace BoardOps
} // namespace corkle
