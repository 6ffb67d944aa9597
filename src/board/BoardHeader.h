#pragma once
// The header row of the expanded bar and the compact bar that replaces the four rows.
//
// Header, left to right: context symbol, title (or the title field while editing) with its
// subtitle, rename and add-board buttons, "On every app" badge (pinned), "This page" (visiting),
// Page/Site switch, spring, zoom slot, pin, hide toolbar, close.
// Compact bar: title, spring, zoom slot, pin, show toolbar, close.
//
// Both rows drag the window by their empty parts. They update only what they show.

#include "board/FrameLinks.h"
#include "ui/GlassPanel.h"

#include <QWidget>

class QHBoxLayout;
class QLineEdit;

namespace corkle {

class LineLabel;
class SymbolButton;
class TextToolButton;
class ToolButton;
class WindowDragArea;

class BoardHeader : public QWidget
{
    Q_OBJECT
public:
    explicit BoardHeader(const FrameLinks &links, QWidget *parent = nullptr);

    QWidget *zoomSlot() const { return m_zoomSlot; }

    // Parts, for tests and screenshots.
    LineLabel *titleLabel() const { return m_title; }
    LineLabel *subtitleLabel() const { return m_subtitle; }
    QWidget *symbolView() const { return m_symbol; }
    QString symbolName() const { return m_symbolName; }
    QLineEdit *titleField() const { return m_field; }
    SymbolButton *saveTitleButton() const { return m_save; }
    SymbolButton *renameButton() const { return m_rename; }
    SymbolButton *addBoardButton() const { return m_addBoard; }
    QWidget *pinnedBadge() const { return m_badge; }
    SymbolButton *backButton() const { return m_back; }
    QWidget *siteToggle() const { return m_site; }
    TextToolButton *pageButton() const { return m_page; }
    TextToolButton *siteButton() const { return m_siteButton; }
    ToolButton *pinButton() const { return m_pin; }
    ToolButton *hideToolbarButton() const { return m_hide; }
    SymbolButton *closeButton() const { return m_close; }

    void refresh();
    // Redraws the symbols and buttons in the window's ink.
    void refreshLook();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshTitle();
    void scopeTapped(bool site);

    FrameLinks m_links;
    WindowDragArea *m_drag = nullptr;
    QWidget *m_symbol = nullptr;
    QString m_symbolName;
    QWidget *m_titleBox = nullptr;
    LineLabel *m_title = nullptr;
    LineLabel *m_subtitle = nullptr;
    SymbolButton *m_rename = nullptr;
    SymbolButton *m_addBoard = nullptr;
    QLineEdit *m_field = nullptr;
    SymbolButton *m_save = nullptr;
    QWidget *m_badge = nullptr;
    SymbolButton *m_back = nullptr;
    QWidget *m_site = nullptr;
    TextToolButton *m_page = nullptr;
    TextToolButton *m_siteButton = nullptr;
    QWidget *m_zoomSlot = nullptr;
    ToolButton *m_pin = nullptr;
    ToolButton *m_hide = nullptr;
    SymbolButton *m_close = nullptr;
};

class CompactBar : public GlassPanel
{
    Q_OBJECT
public:
    explicit CompactBar(const FrameLinks &links, QWidget *parent = nullptr);

    QWidget *zoomSlot() const { return m_zoomSlot; }
    LineLabel *titleLabel() const { return m_title; }
    ToolButton *pinButton() const { return m_pin; }
    ToolButton *showToolbarButton() const { return m_show; }
    SymbolButton *closeButton() const { return m_close; }

    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    FrameLinks m_links;
    WindowDragArea *m_drag = nullptr;
    LineLabel *m_title = nullptr;
    QWidget *m_zoomSlot = nullptr;
    ToolButton *m_pin = nullptr;
    ToolButton *m_show = nullptr;
    SymbolButton *m_close = nullptr;
};

// The pin button of both rows and the close button of both rows.
ToolButton *makePinButton(const FrameLinks &links, QWidget *parent);
void refreshPinButton(ToolButton *pin, const FrameLinks &links);
SymbolButton *makeCloseButton(const FrameLinks &links, QWidget *parent);

} // namespace corkle
