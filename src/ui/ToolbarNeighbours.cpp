/*
 * Hands every caller the same instance, built on first use.
 */
#include "ui/ToolbarNeighbours.h"

namespace corkle {

ToolbarNeighbours &ToolbarNeighbours::shared()
{
    static ToolbarNeighbours neighbours;
    return neighbours;
}

} // namespace corkle
