/*
 * Mirrors the open context's boards as a row of buttons that follows the signals of AppState.
 * refresh() adds or drops buttons at the end of the row, relabels them and scrolls the open one
 * into view; an edit of the open board takes the shorter path through refreshOpenTitle(). Clicks
 * and menu choices go to AppState or FrameLinks, and the row catches up through the signals.
 */
#include "board/TabStrip.h"

#include "board/FrameRules.h"
#include "board/FrameWidgets.h"
#include "model/AppState.h"
#include "model/BoardUI.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace corkle {

TabStrip::TabStrip(const FrameLinks &links, QWidget *parent) : QScrollArea(parent), m_links(links)
{
    setFixedHeight(frame::kTabStripHeight);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(10, 0, 10, 0);
    m_layout->setSpacing(4);
    m_add = symbolToolButton(QStringLiteral("plus"), 10, QSize(22, 22), m_row);
    m_add->setToolTip(QStringLiteral("Add a board"));
    connect(m_add, &QAbstractButton::clicked, this, [this] { m_links.addBoard(); });
    m_layout->addWidget(m_add);
    m_layout->addStretch(1);
    setWidget(m_row);
    m_row->setAutoFillBackground(false); // setWidget() turned it on

    AppState &state = m_links.state;
    connect(&state, &AppState::tabChanged, this, &TabStrip::refresh);
    connect(&state, &AppState::contextChanged, this, &TabStrip::refresh);
    connect(&state, &AppState::boardChanged, this, &TabStrip::refreshOpenTitle);
    refresh();
}

void TabStrip::refresh()
{
    AppState &state = m_links.state;
    const int count = state.tabCount();
    // Buttons go from the end only, so the index captured by a button's handlers stays equal to
    // its place in m_tabs.
    while (m_tabs.size() > count)
        delete m_tabs.takeLast();
    while (m_tabs.size() < count) {
        const int index = int(m_tabs.size());
        auto *tab = new TextToolButton(QString(), 11, QFont::DemiBold, 10, 22, m_row);
        tab->setToolTip(QStringLiteral("Right-click to rename or delete"));
        tab->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tab, &QAbstractButton::clicked, this, [this, index] {
            // Focus and selection are dropped before the switch, so neither still names an item of
            // the board being left.
            m_links.setFocused(QUuid());
            m_links.ui.setSelected(QUuid());
            m_links.state.selectTab(index);
        });
        connect(tab, &QWidget::customContextMenuRequested, this,
                [this, index, tab](const QPoint &pos) { showMenu(index, tab->mapToGlobal(pos)); });
        // The layout holds the tabs, then "+", then the stretch. With two tabs "+" stands at 2, so
        // a third tab inserted at 2 pushes it right.
        m_layout->insertWidget(index, tab, 0, Qt::AlignVCenter);
        tab->show();
        m_tabs.append(tab);
    }
    const QColor ink = m_links.ink();
    for (int i = 0; i < count; ++i) {
        m_tabs[i]->setLabelText(state.tabTitle(i));
        m_tabs[i]->setLook({i == state.tab(), ink});
    }
    m_add->setLook({false, ink});
    setVisible(count >= 2 && !m_links.ui.compact());
    // Comes after setVisible(), because a hidden strip makes this return at once.
    revealOpenTab();
}

void TabStrip::revealOpenTab()
{
    const int open = m_links.state.tab();
    if (open < 0 || open >= m_tabs.size() || !isVisible())
        return;
    // The row takes its new width now rather than at its next layout, so that the tabs just
    // added stand where they will be drawn.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
    m_row->layout()->activate();
    // "+" is scrolled to first and the tab second, so the tab wins when the two do not fit
    // together.
    if (open == m_tabs.size() - 1)
        ensureWidgetVisible(m_add, 10, 0);
    ensureWidgetVisible(m_tabs[open], 10, 0);
}

void TabStrip::refreshOpenTitle()
{
    // Only the open board's label can change with an edit of the open board.
    const AppState &state = m_links.state;
    // A different count means the buttons no longer match the boards, and relabelling one of them
    // would not be enough.
    if (state.tabCount() != m_tabs.size()) {
        refresh();
        return;
    }
    const int tab = state.tab();
    if (tab >= 0 && tab < m_tabs.size())
        m_tabs[tab]->setLabelText(state.tabTitle(tab));
}

QMenu *TabStrip::menuFor(int index)
{
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->addAction(QStringLiteral("Rename"), this, [this, index] {
        AppState &state = m_links.state;
        // startEditingTitle() takes no index, so the board to rename has to be the open one first.
        if (index != state.tab())
            state.selectTab(index);
        // After the menu has closed; the strip goes with the window, and the call with it.
        QTimer::singleShot(0, this, [this] { m_links.startEditingTitle(); });
    });
    m_menu->addAction(QStringLiteral("Delete this board…"), this,
                      [this, index] { m_links.confirmDeleteBoard(index); });
    return m_menu;
}

void TabStrip::showMenu(int index, const QPoint &globalPos)
{
    menuFor(index)->popup(globalPos);
}

void TabStrip::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    // A wheel step of -120 moves the row on by 60 pixels; setValue() keeps the result within the
    // bar's range.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
    event->accept();
}

} // namespace corkle
