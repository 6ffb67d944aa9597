#pragma once
// The assistant panel's chat: the user's requests and the assistant's replies as bubbles, the
// board links of answers over all notes, an empty state, a typing row while a question or a
// command runs, and the panel's one-line notice. It keeps itself scrolled to the newest line.
//
// Rows are keyed by chat-line id and added, changed or removed one by one as the chat changes.
// Everything shown is plain text.

#include "assistant/CorkleAI.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QHash>
#include <QScrollArea>
#include <QTimer>

#include <array>
#include <functional>
#include <vector>

class QLabel;
class QSpacerItem;
class QVariantAnimation;
class QVBoxLayout;

namespace corkle {

// A board link of a chat line: its title (plain) and an arrow.
class BoardLinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    BoardLinkButton(const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One chat line: the badge for the assistant's lines and the bubble with its text and links.
class ChatBubble : public QWidget
{
    Q_OBJECT
public:
    ChatBubble(const CorkleAI::ChatLine &line, QWidget *parent = nullptr);

    const CorkleAI::ChatLine &line() const { return m_line; }
    QLabel *textLabel() const { return m_text; }
    const std::vector<BoardLinkButton *> &links() const { return m_links; }
    QRectF bubbleRect() const { return layoutFor(width()).bubble; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void linkClicked(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void syncErrorInk();
    struct Geometry
    {
        QRectF bubble;
        QRectF badge;
        QRect text;
        std::vector<QRect> links;
        int height = 0;
    };
    Geometry layoutFor(int width) const;

    CorkleAI::ChatLine m_line;
    QLabel *m_text = nullptr;
    std::vector<BoardLinkButton *> m_links;
    // The layouts asks for several widths in turn (its minimum, its hint, the real width):
    // the last few are kept, so a change elsewhere in the log lays out no text here.
    struct CachedGeometry
    {
        int width = -1;
        Geometry geometry;
    };
    mutable std::array<CachedGeometry, 4> m_cache;
    mutable size_t m_cacheNext = 0;
};

// The typing row: the badge and three dots that rise and brighten in turn. Its frame timer
// runs only while it is shown.
class TypingRow : public QWidget
{
    Q_OBJECT
public:
    explicit TypingRow(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    bool animating() const { return m_timer.isActive(); }
    QRectF dotsRect() const;

    // Paints the dots bubble into `bubble` for the time t (seconds).
    static void paintDots(QPainter &p, const QRectF &bubble, double t, const QColor &primary);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
};

class ChatLog : public QScrollArea
{
    Q_OBJECT
public:
    ChatLog(CorkleAI &ai, std::function<void(const QString &key)> onOpenBoard,
            QWidget *parent = nullptr);
    ~ChatLog() override;

    // For tests and the panel: the rows in chat order, and the other parts.
    const std::vector<ChatBubble *> &rows() const { return m_rows; }
    QWidget *emptyState() const { return m_empty; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QLabel *emptyHint() const { return m_emptyHint; }
    TypingRow *typingRow() const { return m_typing; }
    QLabel *notice() const { return m_notice; }

    // Keeps the newest line in view, moving there now or with a short animation.
    void scrollToEnd(bool animated);

protected:
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void syncNoticeInk();
    void syncChat();
    void syncTyping();
    void syncNotice();
    void syncEmpty();
    void followRange(int max);
    ChatBubble *makeRow(const CorkleAI::ChatLine &line);

    CorkleAI &m_ai;
    std::function<void(const QString &)> m_onOpenBoard;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QSpacerItem *m_emptyRoom = nullptr; // above the empty state
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    std::vector<ChatBubble *> m_rows;
    QHash<QUuid, ChatBubble *> m_byId;
    TypingRow *m_typing = nullptr;
    QLabel *m_notice = nullptr;
    QVariantAnimation *m_scroll = nullptr;
    bool m_follow = false;
    bool m_followAnimated = false;
};

} // namespace corkle
