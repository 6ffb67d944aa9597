#pragma once
// What the board window gives each row of its frame (header, compact bar, tab strip, toolbar,
// notice strip) when it makes it: the state objects the row shows and changes, and the few
// actions that belong to the whole window, as callbacks. When the window's ink changes the
// window tells its rows (their refresh functions); a row never reaches back for the window.

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <functional>

namespace corkle {

class AppState;
class BoardUI;
class CorkleAI;
class Updater;
struct BoardItem;

namespace frame {
inline constexpr int kHeaderHeight = 42;
inline constexpr int kTabStripHeight = 28;
inline constexpr int kCompactHeight = 28;
} // namespace frame

struct FrameLinks
{
    AppState &state;
    BoardUI &ui;
    CorkleAI &ai;
    Updater &updater;

    // The window ink (dark on light window colours) and the header's title.
    std::function<QColor()> ink;
    std::function<QString()> title;
    // Whether a compositing manager runs (no banner entry motion without one).
    std::function<bool()> compositing;
    // Gives the keyboard to an item, or takes it from every item with a null id.
    std::function<void(const QUuid &)> setFocused;

    // Title editing and boards.
    std::function<void()> startEditingTitle;
    std::function<void()> commitTitle;
    std::function<void()> cancelTitle;
    std::function<void()> addBoard;
    // Asks, then deletes the board of tab `index`.
    std::function<void(int index)> confirmDeleteBoard;
    // Asks, then merges the front site's pages.
    std::function<void()> confirmMerge;

    // The canvas, as the toolbar needs it: where new items land, the size fit mode scales
    // against, recording the canvas area's size, and adding an item with animation.
    std::function<QPointF()> dropPoint;
    std::function<QSizeF(QSizeF)> refSize;
    std::function<void(QSizeF)> syncRef;
    std::function<void(const BoardItem &)> add;
};

} // namespace corkle
