#pragma once
// The closed sets the board window stores or passes by name (FontChoice lives with BoardItem), and the look of a board item
// that the canvas, the style bar and the assistant's sizing agree on.
//
// Each set reads exactly its case names (case matters) and gives nothing for any other text.

#include "model/Board.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corkle {

enum class Tool { Select, Note, Pen, Eraser, Text, Shape };
enum class ShapeKind { Rect, Oval, Arrow };
enum class BlockKind { Plain, Callout, Toggle };
// Whether a palette colour paints a note's paper or only its text. No stored name.
enum class ColorTarget { Note, Text };

QString toolName(Tool tool);
std::optional<Tool> toolFromName(QStringView name);
QString shapeKindName(ShapeKind kind);
std::optional<ShapeKind> shapeKindFromName(QStringView name);
QString blockKindName(BlockKind kind);
std::optional<BlockKind> blockKindFromName(QStringView name);

// Notes and text boxes carry text; pictures, shapes and files do not.
inline bool hasText(const BoardItem &item) { return item.carriesText(); }
// The font choice and letter size are BoardItem::fontChoice() and BoardItem::fontSize().
// The shape a shape item draws: rect when `shape` is unset or names no kind.
ShapeKind shapeKind(const BoardItem &item);
// The block style: callout and toggle by their exact names, plain otherwise.
BlockKind blockKind(const BoardItem &item);

} // namespace corkle
