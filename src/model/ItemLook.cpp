/*
 * Maps the tool, shape and block enums to their names and back, and reads an item's shape and
 * block style from its optional text. Names are found by the enum's value and values by the name's
 * position, so both directions share one table per enum and cannot disagree.
 */
#include "model/ItemLook.h"

#include <array>

namespace corkle {

namespace {

template<typename E, size_t N>
std::optional<E> fromName(const std::array<const char16_t *, N> &names, QStringView name)
{
    for (size_t i = 0; i < N; ++i) {
        if (name == QStringView(names[i]))
            return E(i);
    }
    return std::nullopt;
}

// The order must match the enum declarations: Tool::Pen has the value 2 and finds "pen" at index
// 2. A new enumerator needs its name at the same position.
constexpr std::array<const char16_t *, 6> kTools{u"select", u"note", u"pen", u"eraser", u"text", u"shape"};
constexpr std::array<const char16_t *, 3> kShapes{u"rect", u"oval", u"arrow"};
constexpr std::array<const char16_t *, 3> kBlocks{u"plain", u"callout", u"toggle"};

} // namespace

QString toolName(Tool tool) { return QString::fromUtf16(kTools[size_t(tool)]); }
std::optional<Tool> toolFromName(QStringView name) { return fromName<Tool>(kTools, name); }
QString shapeKindName(ShapeKind kind) { return QString::fromUtf16(kShapes[size_t(kind)]); }
std::optional<ShapeKind> shapeKindFromName(QStringView name) { return fromName<ShapeKind>(kShapes, name); }
QString blockKindName(BlockKind kind) { return QString::fromUtf16(kBlocks[size_t(kind)]); }
std::optional<BlockKind> blockKindFromName(QStringView name) { return fromName<BlockKind>(kBlocks, name); }

ShapeKind shapeKind(const BoardItem &item)
{
    if (item.shape) {
        if (const auto kind = shapeKindFromName(*item.shape))
            return *kind;
    }
    return ShapeKind::Rect;
}

BlockKind blockKind(const BoardItem &item)
{
    if (item.block) {
        if (const auto kind = blockKindFromName(*item.block))
            return *kind;
    }
    return BlockKind::Plain;
}

} // namespace corkle
