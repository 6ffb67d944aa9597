#pragma once
// The suggestion chips under the chat: the board and page actions in the scope "This board",
// the two question chips in the scope "All notes". The chips run left to right and wrap onto
// another line where the panel is too narrow, so every chip shows whole; every chip is
// disabled while the assistant is busy.

#include "aipanel/AIPanelEnv.h"
#include "ui/Fonts.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

namespace corkle {

// One chip: a capsule outline with an optional symbol and its title.
class AIChipButton : public QAbstractButton
{
    Q_OBJECT
public:
    AIChipButton(const QString &title, std::optional<AISymbol> symbol, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    std::optional<AISymbol> m_symbol;
    PixelFont m_font;
};

class AIChipsRow : public QWidget
{
    Q_OBJECT
public:
    explicit AIChipsRow(AIPanelEnv &env, QWidget *parent = nullptr);

    // The chips in display order.
    const std::vector<AIChipButton *> &chips() const { return m_chips; }
    // Shows the chips that the scope and the page now call for.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, heightForWidth(0)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncEnabled();
    // Places the chips in lines for `width`; gives the height they take. Moves them only
    // when `place` is true.
    int flow(int width, bool place) const;

    AIPanelEnv &m_env;
    std::vector<AIChipButton *> m_chips;
    // What the chips were made for: the scope and whether the page chips show.
    std::optional<std::pair<bool, bool>> m_madeFor;
};

} // namespace corkle
