#pragma once
// The row of the open context's boards, shown from two boards on: one tab per board (the open
// one highlighted), then "+". A tab's menu renames it or deletes it after a question. No
// scroll bars: the wheel scrolls the row sideways, and the open tab is brought into view
// whenever the tabs change (with "+" when it is the last).

#include "board/FrameLinks.h"

#include <QList>
#include <QScrollArea>

class QHBoxLayout;
class QMenu;

namespace corkle {

class TextToolButton;
class ToolButton;

class TabStrip : public QScrollArea
{
    Q_OBJECT
public:
    explicit TabStrip(const FrameLinks &links, QWidget *parent = nullptr);

    const QList<TextToolButton *> &tabs() const { return m_tabs; }
    ToolButton *addButton() const { return m_add; }
    // The menu of tab `index` (built on demand; for tests the same one is shown).
    QMenu *menuFor(int index);

    void refresh();

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    void refreshOpenTitle();
    void revealOpenTab();
    void showMenu(int index, const QPoint &globalPos);

    FrameLinks m_links;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QList<TextToolButton *> m_tabs;
    ToolButton *m_add = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace corkle
