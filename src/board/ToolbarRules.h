#pragma once
// The toolbar's rules that draw nothing: which symbol each tool and the draw button show, where
// a dictated note goes and when dictation starts, the assistant's board width, and how fit mode
// rescales the board when it is switched off.

#include "model/Board.h"
#include "model/ItemLook.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace corkle::toolbar {

// "cursorarrow", "note.text", "textformat" for select, note and text; empty for the rest.
QString toolSymbol(Tool tool);
// "Move and select", "Sticky note", "Text"; empty for the rest.
QString toolTip(Tool tool);
// The draw button's symbol: the eraser, the shape being drawn, else the pen.
QString drawSymbol(Tool tool, ShapeKind shape);
QString shapeSymbol(ShapeKind shape);
QString shapeTitle(ShapeKind shape);

// The width the assistant lays notes out in: the reference size's width in fit mode, else the
// board area's. `ref` is refSize(lastBoardSize).
double boardWidth(bool fit, QSizeF lastBoardSize, QSizeF ref);

// A new dictated note: 170 × 130, centred a little above the middle of the reference size R.
inline constexpr QSizeF kDictatedNoteSize{170, 130};
QPointF dictatedNoteOrigin(QSizeF ref);
// The empty note dictate() adds, in the colour of new notes.
BoardItem dictatedNote(QSizeF ref, const QString &color, Date created);

// Where the picture picker opens: the user's pictures folder when it exists, else home.
QString pictureFolder();
// Dictation starts 50 ms after the call into a note being edited, 350 ms into a new one.
int dictationDelayMs(bool editing);

// The scale applied when fit mode ends, with the board area S and the reference size R:
// min(S.w / R.w, S.h / R.h), at least 0.2; none for an empty reference or an area of 10 or less.
std::optional<double> fitOffScale(QSizeF area, QSizeF ref);

// The more menu's first row.
QString todayRowTitle(bool today);

} // namespace corkle::toolbar
