#pragma once
// The rules of the text blocks of notes and text boxes: callout icons, toggle title and body,
// folding, and how an item grows with its text. Plain functions on a BoardItem.

#include "model/Board.h"

#include <QString>
#include <QStringList>

namespace corkle::canvas {

// The callout icons in cycle order; the first is the default.
const QStringList &calloutIcons();
// The icon after the current one (an unset or foreign icon counts as the first).
QString nextCalloutIcon(const std::optional<QString> &icon);

// Toggle header height, also the height of a folded toggle: 52 for a note, 34 for a text box.
double toggleHeaderHeight(const BoardItem &item);
// Everything before the first line feed; everything after it.
QString toggleTitleLine(const QString &text);
QString toggleBodyText(const QString &text);
// The text with a new title (line feeds become spaces) or a new body.
QString withToggleTitle(const QString &text, QString title);
QString withToggleBody(const QString &text, const QString &body);
// An unset `open` counts as expanded.
bool toggleExpanded(const BoardItem &item);
// Folds an expanded toggle (remembering its height) or unfolds a folded one.
void toggleOpen(BoardItem &item);

inline constexpr double kMaxGrownHeight = 1400;
// Grows the item by d for its text, up to 1400; never shrinks it, also not one that its
// handles made taller than that. False when nothing changes.
bool grow(BoardItem &item, double d);

} // namespace corkle::canvas
