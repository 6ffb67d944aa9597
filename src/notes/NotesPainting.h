#pragma once
// Drawing of the all-notes view's cards: board cards with their tilted mini notes, note cards
// and tiles. Pure painting over the model's values; the views call these from their delegates.
// Outside text is drawn as plain text.

#include "notes/AllNotesModel.h"
#include "notes/NotesIcons.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corkle {

class AppState;

namespace NotesLook {

inline constexpr double kCardHeight = 10 + 18 + 8 + 82 + 8 + 13 + 10; // board card, subtitle row included
inline constexpr double kPreviewHeight = 82;
inline constexpr double kNoteLineHeightPx = 12; // note card text size
inline constexpr int kNoteCardMaxLines = 8;

// Where mini note `i` (0, 1, 2) of a board card stands in the preview area, and its tilt.
struct MiniNotePlacement
{
    QPointF offset;  // top left of its 74 x 54 frame before rotation
    double degrees;  // rotation about its centre
};
MiniNotePlacement miniNotePlacement(int i);

// The items a board card previews: the first three notes and text boxes, in board order.
QList<const BoardItem *> previews(const AllNotesModel::Entry &entry);

// What a board card shows when it has no notes to preview: "Drawings" when the board has
// strokes, else "Images and files"; nothing when it has notes to show.
std::optional<QString> emptyPreviewLabel(const AllNotesModel::Entry &entry);

// "n drawing(s) on this board".
QString drawingsText(qsizetype strokes);
// The empty-results text for the search as typed.
QString nothingMatchesText(const QString &search);
inline const char *const kNoNotesText = "No notes yet. Open Corkle on any page or app and add one.";

QString symbolName(NotesSymbol symbol); // for tests and tooltips: "globe", "photo", ...
NotesSymbol symbolFor(AllNotesModel::Kind kind);

// The ink on a surface: "1E2A27" on light colours, "F3F0E6" on dark ones.
QColor ink(const QString &surfaceHex, double opacity = 1.0);
QFont uiFont(double pixelSize, QFont::Weight weight = QFont::Normal);

// Board card in `rect` (the card's own rectangle).
void paintBoardCard(QPainter &p, const QRectF &rect, const AllNotesModel::Entry &entry,
                    const QString &boardHex);

// The height a note card needs for the item at this width.
double noteCardHeight(const BoardItem &item, double width);
// Note card (text, picture or tile) in `rect`; pictures come from the state's cache.
void paintNoteCard(QPainter &p, const QRectF &rect, const BoardItem &item, const QString &boardHex,
                   AppState &state);
// A tile that stands in for a picture or file.
void paintTile(QPainter &p, const QRectF &rect, NotesSymbol symbol, const QString &text,
               const QString &boardHex);

// Text wrapped into `rect`, at most `maxLines` lines, the last one elided when more follows.
void drawWrapped(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, int maxLines);
// Lines the text takes at this width in this font, at most `maxLines`.
int wrappedLines(const QString &text, const QFont &font, double width, int maxLines);
// The two above keep the last texts they wrapped (a thousand short ones at most); this forgets
// them (for timing a first drawing).
void dropWrappedTexts();

} // namespace NotesLook

} // namespace corkle
