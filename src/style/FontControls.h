#pragma once
// The font popover's content: its title, the three families, smaller and bigger with the size
// between them, and the three block kinds. The highlights and the size describe the first
// target item; the actions change every target (one board write per action). Follows the board
// in place through refresh().

#include "model/ItemLook.h"

#include <QWidget>

#include <array>

class QLabel;

namespace corkle {

class StyleActions;
class ToolButton;

class FontControls : public QWidget
{
    Q_OBJECT
public:
    FontControls(StyleActions &actions, bool compact, QWidget *parent = nullptr);

    // Reads the targets, the first item and the window ink again.
    void refresh();

    QLabel *title() const { return m_title; }
    ToolButton *familyButton(FontChoice choice) const { return m_family[size_t(choice)]; }
    ToolButton *smallerButton() const { return m_smaller; }
    ToolButton *biggerButton() const { return m_bigger; }
    QLabel *sizeLabel() const { return m_size; }
    ToolButton *blockButton(BlockKind kind) const { return m_block[size_t(kind)]; }

private:
    StyleActions &m_actions;
    QLabel *m_title = nullptr;
    std::array<ToolButton *, 3> m_family{};
    ToolButton *m_smaller = nullptr;
    ToolButton *m_bigger = nullptr;
    QLabel *m_size = nullptr;
    std::array<ToolButton *, 3> m_block{};
    std::array<QWidget *, 2> m_dividers{};
};

} // namespace corkle
