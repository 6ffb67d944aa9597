/*
 * Shows the assistant's conversation as a column of bubbles in a scroll area and keeps it in step
 * with the CorkleAI object. That object's signals run the sync methods, which bring rows, empty
 * state, typing row and notice into line with its current state; the constructor runs them once by
 * hand. A bubble derives its geometry from its width alone, and its height, the placing of its
 * children and its painting all read that one result. Heights settle only when the layout runs, so
 * scrolling hangs on the scroll bar's range: scrollToEnd sets a follow flag, and range changes
 * then move the view until the user scrolls.
 */
#include "aipanel/ChatLog.h"

#include "aipanel/AIBadge.h"
#include "aipanel/AISymbols.h"
#include "model/Color.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corkle {

namespace {

constexpr int kBadgeSide = 22;
constexpr int kRowSpacing = 8;
// Free width kept on the far side of a bubble, so that even a long line shows which side it
// belongs to.
constexpr int kMinSpacer = 40;
constexpr int kPadX = 12;
constexpr int kPadY = 9;
constexpr int kPartSpacing = 6;
constexpr double kBubbleRadius = 15;

QColor primaryOf(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

// The widest line of the text, unwrapped.
int naturalWidth(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    // Measured line by line, because the text as one string would count its lines end to end. An
    // empty text still gives one empty piece, so the result is then 2.
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line.toString()));
    return widest + 2;
}

// The empty state's room above it, which a short log takes back before anything scrolls.
constexpr int kEmptyTop = 90;

// The log's content: its height follows from its width, never from a minimum of its own, so
// the scroll area gives it exactly the height its rows take at the log's width. The room
// above the empty state is not counted: the scroll area gives the content the log's whole
// height when that is more, and the room takes what is left, up to its full height.
class LogContent final : public QWidget
{
public:
    QSize minimumSizeHint() const override { return {0, 0}; }
    int heightForWidth(int width) const override
    {
        // The layout's answer includes the spacer, so its current height is taken off again: 90 in
        // an empty chat, 0 once there are rows. A negative answer means that no height follows
        // from the width, and it is passed on untouched.
        const int h = QWidget::heightForWidth(width);
        return h < 0 || !room ? h : h - room->sizeHint().height();
    }
    // Owned by the content's layout, not by this class. It is null until the ChatLog constructor
    // sets it.
    QSpacerItem *room = nullptr;
};

} // namespace

// --- BoardLinkButton -----------------------------------------------------------------------

BoardLinkButton::BoardLinkButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setFont(aiLook::font(12, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize BoardLinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const int arrow = int(std::ceil(aiSymbolBox(12)));
    // The 4 is the gap between title and arrow. paintEvent takes off the same 4 and the same
    // rounded arrow, so at exactly this width the title fits without an ellipsis; change both
    // together.
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + 4;
    return {textWidth + arrow, std::max(fm.height(), arrow)};
}

void BoardLinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    const QColor ink = isDown() ? aiLook::faded(aiLook::kLink, 0.7) : aiLook::kLink;
    const double arrow = aiSymbolBox(12);
    const int textRoom = std::max(0, width() - int(std::ceil(arrow)) - 4);
    double x = 0;
    if (!text().isEmpty()) {
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, textRoom);
        p.setPen(ink);
        // drawText with a plain string never interprets mark-up.
        p.drawText(QRect(0, 0, textRoom, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // The arrow follows the text as shown, not the button's right edge, so it stays beside a
        // shortened title too.
        x = fontMetrics().horizontalAdvance(shown) + 4;
    }
    drawAISymbol(p, AISymbol::ArrowUpRight, QRectF(x, (height() - arrow) / 2, arrow, arrow), ink, 1.3);
}

// --- ChatBubble ----------------------------------------------------------------------------

ChatBubble::ChatBubble(const CorkleAI::ChatLine &line, QWidget *parent) : QWidget(parent), m_line(line)
{
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(aiLook::font(13));
    m_text->setText(line.text);
    // The user's own lines are tested first, here and in paintEvent, so an error flag on such a
    // line changes nothing.
    if (line.mine) {
        QPalette pal = m_text->palette();
        pal.setColor(QPalette::WindowText, aiLook::kDarkInk);
        m_text->setPalette(pal);
    } else if (line.err) {
        syncErrorInk();
    }
    for (const auto &ref : line.boards) {
        auto *link = new BoardLinkButton(ref.title, this);
        // Copied because the reference points into the caller's line, which the click handler may
        // outlive.
        const QString key = ref.key;
        connect(link, &QAbstractButton::clicked, this, [this, key] { emit linkClicked(key); });
        m_links.push_back(link);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The layout has to ask heightForWidth for the height, since wrapped text grows taller as the
    // row gets narrower.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Works in the bubble's own coordinates first, then shifts everything into place. At width 300 an
// assistant line has lead 30, so the bubble may be 300 - 30 - 40 = 230 wide and its inside 206. A
// one-line text 100 wide and 16 high then gives a bubble of 124 by 34 at x 30, with the badge at y
// 12, level with the bubble's bottom.
ChatBubble::Geometry ChatBubble::layoutFor(int width) const
{
    // Width is the only key, so a result holds only while the text and links stay as constructed.
    // ChatLog::syncChat respects this by making a new row for a changed line.
    for (const CachedGeometry &entry : m_cache)
        if (entry.width == width)
            return entry.geometry;
    Geometry g;
    const int lead = m_line.mine ? 0 : kBadgeSide + kRowSpacing;
    // The lower bound of 44 leaves at least 20 for the text, however narrow the row, so the inner
    // width never reaches zero or below.
    const int maxBubble = std::max(2 * kPadX + 20, width - lead - kMinSpacer);
    const int maxInner = maxBubble - 2 * kPadX;
    int inner = std::min(maxInner, naturalWidth(m_text->fontMetrics(), m_line.text));
    std::vector<QSize> linkSizes;
    for (const auto *link : m_links) {
        const QSize s = link->sizeHint();
        linkSizes.push_back(s);
        // A link can widen a bubble whose text is short, but not past the limit; a longer title is
        // shortened when the button paints itself.
        inner = std::max(inner, std::min(maxInner, s.width()));
    }
    const int textHeight = m_text->heightForWidth(inner);
    int y = kPadY;
    g.text = QRect(kPadX, y, inner, textHeight);
    y += textHeight;
    for (const QSize &s : linkSizes) {
        y += kPartSpacing;
        g.links.push_back(QRect(kPadX, y, std::min(inner, s.width()), s.height()));
        y += s.height();
    }
    y += kPadY;
    const int bubbleWidth = inner + 2 * kPadX;
    // A row is never lower than the badge. A bubble lower than that is pushed down to the row's
    // bottom edge by the height - y below.
    const int height = std::max(y, kBadgeSide);
    const double left = m_line.mine ? width - bubbleWidth : lead;
    g.bubble = QRectF(left, height - y, bubbleWidth, y);
    g.badge = m_line.mine ? QRectF() : QRectF(0, height - kBadgeSide, kBadgeSide, kBadgeSide);
    const QPoint shift = g.bubble.topLeft().toPoint();
    g.text.translate(shift);
    for (QRect &r : g.links)
        r.translate(shift);
    g.height = height;
    // The four entries are overwritten in turn, the oldest first.
    m_cache[m_cacheNext] = {width, g};
    m_cacheNext = (m_cacheNext + 1) % m_cache.size();
    return g;
}

int ChatBubble::heightForWidth(int width) const
{
    return layoutFor(width).height;
}

QSize ChatBubble::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

void ChatBubble::resizeEvent(QResizeEvent *)
{
    const Geometry g = layoutFor(width());
    m_text->setGeometry(g.text);
    // layoutFor adds one rectangle per link in the order of m_links, so the same index fits both.
    for (size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->setGeometry(g.links[i]);
}

// The colour goes to the label's palette, not to this widget's. The resulting change event
// therefore reaches the label, and changeEvent here does not call itself again.
void ChatBubble::syncErrorInk()
{
    // Orange, deepened as far as the faint orange bubble on this window needs (a ratio of 1
    // gives the bubble's fill as laid over the window).
    const QColor bubble = legibleOn(aiLook::faded(aiLook::kOrange, 0.14), palette().color(QPalette::Window), 1);
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, legibleOn(aiLook::kOrange, bubble));
    m_text->setPalette(pal);
}

void ChatBubble::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_line.err && !m_line.mine)
        syncErrorInk();
}

void ChatBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Geometry g = layoutFor(width());
    if (!m_line.mine)
        paintAIBadge(p, g.badge, 6, 9);
    QColor fill;
    if (m_line.mine)
        fill = aiLook::kAccent;
    else if (m_line.err)
        fill = aiLook::faded(aiLook::kOrange, 0.14);
    else
        fill = aiLook::faded(primaryOf(this), 0.07);
    QPainterPath shape;
    shape.addRoundedRect(g.bubble, kBubbleRadius, kBubbleRadius);
    p.fillPath(shape, fill);
}

// --- TypingRow -----------------------------------------------------------------------------

namespace {
// 14 of padding at each end, three dots 6 wide and two gaps of 4 make 54. paintDots repeats these
// numbers for the dot centres, so they must change together.
constexpr double kDotsWidth = 14 + 3 * 6 + 2 * 4 + 14;
constexpr double kDotsHeight = 12 + 6 + 12;
} // namespace

TypingRow::TypingRow(QWidget *parent) : QWidget(parent)
{
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    // Only the dots' bubble is repainted on a tick; the badge beside it does not move.
    connect(&m_timer, &QTimer::timeout, this, [this] { update(dotsRect().toAlignedRect()); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TypingRow::sizeHint() const
{
    return {int(kBadgeSide + kRowSpacing + kDotsWidth), int(kDotsHeight)};
}

QRectF TypingRow::dotsRect() const
{
    return QRectF(kBadgeSide + kRowSpacing, height() - kDotsHeight, kDotsWidth, kDotsHeight);
}

// Draws one frame from the time alone and keeps no state, so a late tick skips ahead instead of
// slowing the motion. The dot centres lie 17, 27 and 37 from the bubble's left edge.
void TypingRow::paintDots(QPainter &p, const QRectF &bubble, double t, const QColor &primary)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(bubble, kBubbleRadius, kBubbleRadius);
    p.fillPath(shape, aiLook::faded(primary, 0.07));
    p.setPen(Qt::NoPen);
    const double cy = bubble.center().y();
    for (int i = 0; i < 3; ++i) {
        // One wave lasts 2π / 6, about 1.05 s, and each dot trails the one before by 0.8 / 6,
        // about 0.13 s. Cutting off the negative half lets a dot rest for half of each wave. At
        // the peak it stands 3 higher and its strength goes from 0.35 to 0.9.
        const double b = std::max(0.0, std::sin(6 * t - 0.8 * i));
        p.setBrush(aiLook::faded(primary, 0.35 + 0.55 * b));
        const double cx = bubble.left() + 14 + 3 + i * (6 + 4);
        p.drawEllipse(QPointF(cx, cy - 3 * b), 3, 3);
    }
    p.restore();
}

void TypingRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAIBadge(p, QRectF(0, height() - kBadgeSide, kBadgeSide, kBadgeSide), 6, 9);
    paintDots(p, dotsRect(), aiLook::clockSeconds(), palette().color(QPalette::WindowText));
}

void TypingRow::showEvent(QShowEvent *)
{
    m_timer.start();
}

void TypingRow::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

// --- ChatLog -------------------------------------------------------------------------------

ChatLog::ChatLog(CorkleAI &ai, std::function<void(const QString &)> onOpenBoard, QWidget *parent)
    : QScrollArea(parent), m_ai(ai), m_onOpenBoard(std::move(onOpenBoard))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    m_content = new LogContent;
    m_content->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_layout->setContentsMargins(14, 14, 14, 14);
    m_layout->setSpacing(10);

    // Above the empty state: its full height when the log has room, less in a short log (a
    // spacing row it may take back entirely), so the empty chat never scrolls.
    m_emptyRoom = new QSpacerItem(0, kEmptyTop, QSizePolicy::Minimum, QSizePolicy::Maximum);
    // The spacer is item 0 of the layout and the empty state item 1. syncChat inserts chat rows
    // from index 2 on, so anything added above them must change that offset as well.
    m_layout->addItem(m_emptyRoom);
    static_cast<LogContent *>(m_content)->room = m_emptyRoom;
    m_empty = new QWidget(m_content);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(6);
    emptyLayout->addWidget(new AIBadge(44, 14, 19, m_empty), 0, Qt::AlignHCenter);
    emptyLayout->addSpacing(4);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setTextFormat(Qt::PlainText);
    m_emptyTitle->setFont(aiLook::font(14, QFont::Bold));
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    m_emptyTitle->setWordWrap(true);
    emptyLayout->addWidget(m_emptyTitle);
    m_emptyHint = new QLabel(m_empty);
    m_emptyHint->setTextFormat(Qt::PlainText);
    m_emptyHint->setFont(aiLook::font(12));
    m_emptyHint->setAlignment(Qt::AlignHCenter);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(m_emptyHint);
    m_layout->addWidget(m_empty);

    m_typing = new TypingRow(m_content);
    m_layout->addWidget(m_typing);
    m_notice = new QLabel(m_content);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFont(aiLook::font(12));
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    syncNoticeInk();
    m_layout->addWidget(m_notice);
    m_layout->addSpacing(1); // the end the log scrolls to
    m_layout->addStretch(1);
    // The scroll area takes ownership of the content here, and with it of the rows and labels
    // inside.
    setWidget(m_content);

    m_scroll = new QVariantAnimation(this);
    m_scroll->setDuration(350);
    m_scroll->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { verticalScrollBar()->setValue(v.toInt()); });
    // A new row changes the range only once the layout has run, after scrollToEnd has already
    // looked at the old maximum. This connection carries the view on to the real end.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { followRange(max); });
    // Holding the handle ends the following, so a later range change does not pull the view away.
    // The next scrollToEnd turns it on again.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { m_follow = false; });

    connect(&m_ai, &CorkleAI::chatChanged, this, [this] {
        // Only a change in the number of rows scrolls. A row made again for a new error flag or
        // new links leaves the reader where they are.
        const qsizetype before = qsizetype(m_rows.size());
        syncChat();
        syncEmpty();
        syncNotice();
        if (qsizetype(m_rows.size()) != before)
            scrollToEnd(true);
    });
    connect(&m_ai, &CorkleAI::busyChanged, this, [this] {
        syncTyping();
        scrollToEnd(true);
    });
    connect(&m_ai, &CorkleAI::workingActionChanged, this, [this] { syncTyping(); });
    connect(&m_ai, &CorkleAI::messageChanged, this, [this] { syncNotice(); });
    connect(&m_ai, &CorkleAI::chatAllChanged, this, [this] { syncEmpty(); });

    // The signals report later changes only, so the state that already exists is read once here.
    syncChat();
    syncEmpty();
    syncTyping();
    syncNotice();
}

ChatLog::~ChatLog() = default;

// Makes the row and enters it in m_byId; the caller puts it into m_rows and the layout. The three
// must always agree.
ChatBubble *ChatLog::makeRow(const CorkleAI::ChatLine &line)
{
    auto *row = new ChatBubble(line, m_content);
    connect(row, &ChatBubble::linkClicked, this, [this](const QString &key) {
        // The panel is closed before the board is opened. The callback may be empty, hence the
        // test.
        m_ai.setPanelOpen(false);
        if (m_onOpenBoard)
            m_onOpenBoard(key);
    });
    m_byId.insert(line.id, row);
    return row;
}

// Brings the rows into line with the chat in two passes. The first drops rows whose id is gone.
// The second walks the chat, and after step i the rows 0 to i match its lines. With rows A, B, C
// and a chat of B, C, A, step 0 gives B, A, C, step 1 gives B, C, A, and step 2 finds A in place.
// Line ids must be unique within the chat for this to work.
void ChatLog::syncChat()
{
    const auto &chat = m_ai.chat();
    // Rows of lines that are gone.
    QSet<QUuid> ids;
    ids.reserve(chat.size());
    for (const auto &line : chat)
        ids.insert(line.id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!ids.contains((*it)->line().id)) {
            // The id is read from the row, so this has to come before the row is deleted.
            m_byId.remove((*it)->line().id);
            m_layout->removeWidget(*it);
            delete *it;
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // New and changed lines, in chat order.
    for (qsizetype i = 0; i < chat.size(); ++i) {
        const auto &line = chat[i];
        const size_t at = size_t(i);
        if (at < m_rows.size() && m_rows[at]->line().id == line.id) {
            if (m_rows[at]->line() == line)
                continue;
            // A changed line (its error flag or its links): its row is made again.
            ChatBubble *old = m_rows[at];
            m_byId.remove(line.id);
            m_layout->removeWidget(old);
            delete old;
            m_rows.erase(m_rows.begin() + i);
        } else if (ChatBubble *moved = m_byId.value(line.id)) {
            // A line that moved: take its row out and put it in its place.
            m_layout->removeWidget(moved);
            m_rows.erase(std::find(m_rows.begin(), m_rows.end(), moved));
            m_byId.remove(line.id);
            delete moved;
        }
        ChatBubble *row = makeRow(line);
        m_rows.insert(m_rows.begin() + i, row);
        // Hidden widgets still count as layout items, so the offset of 2 holds whether or not the
        // empty state shows.
        m_layout->insertWidget(int(2 + i), row);
        // A child added to a parent that is already on screen starts hidden.
        row->show();
    }
}

void ChatLog::syncEmpty()
{
    const bool empty = m_ai.chat().isEmpty();
    if (empty) {
        if (m_ai.chatAll()) {
            m_emptyTitle->setText(QStringLiteral("Ask anything about all your notes"));
            m_emptyHint->setText(QStringLiteral("For example: “What did I need to tell the client?”"));
        } else {
            m_emptyTitle->setText(QStringLiteral("What should I do with this board?"));
            m_emptyHint->setText(QStringLiteral(
                "For example: “make it a mind map”, “delete repeated notes” or “what do I have to do on Monday?”"));
        }
    }
    m_empty->setVisible(empty);
    // A spacer has no visibility of its own, so its height must go to 0 or it would still push the
    // first bubble down. The layout does not notice changeSize by itself, hence the invalidate.
    const int room = empty ? kEmptyTop : 0;
    if (m_emptyRoom->sizeHint().height() != room) {
        m_emptyRoom->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Maximum);
        m_layout->invalidate();
    }
}

void ChatLog::syncTyping()
{
    // Hiding the row also stops its frame timer, through hideEvent.
    m_typing->setVisible(m_ai.busy() && !m_ai.workingAction());
}

void ChatLog::syncNotice()
{
    const auto &message = m_ai.message();
    const auto &chat = m_ai.chat();
    // A message that the last chat line already shows word for word is not repeated below it. The
    // isEmpty test comes first because last() needs a line to return.
    const bool show = message && (chat.isEmpty() || chat.last().text != *message);
    if (show)
        m_notice->setText(*message);
    m_notice->setVisible(show);
}

void ChatLog::scrollToEnd(bool animated)
{
    // The flag stays set after the end is reached, so later growth is followed too, in the manner
    // chosen by this call.
    m_follow = true;
    m_followAnimated = animated;
    followRange(verticalScrollBar()->maximum());
}

// Called by scrollToEnd and on every change of the scroll range, so it may run several times for
// one new row. Each call aims at the latest maximum.
void ChatLog::followRange(int max)
{
    if (!m_follow)
        return;
    QScrollBar *bar = verticalScrollBar();
    // A hidden log jumps at once, since nobody would see the movement.
    if (!m_followAnimated || !isVisible()) {
        m_scroll->stop();
        bar->setValue(max);
        return;
    }
    if (bar->value() == max && m_scroll->state() != QAbstractAnimation::Running)
        return;
    // A glide still under way is aimed anew from where the bar stands now, with the full 350 ms
    // again, so the view does not jump back.
    const int from = bar->value();
    m_scroll->stop();
    m_scroll->setStartValue(from);
    m_scroll->setEndValue(max);
    m_scroll->start();
}

void ChatLog::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Rows that came while the log was hidden changed its content's height without a word to
    // the scroll area, which sizes the content only on its own resize or layout request: the
    // content, cut to its old height, squeezed every row. Lay it out for the width shown now.
    m_layout->invalidate();
    QEvent request(QEvent::LayoutRequest);
    // Sent, not posted: the range has to be up to date before scrollToEnd reads the maximum on the
    // next line.
    QCoreApplication::sendEvent(this, &request);
    // Showing the log always starts at the newest line, wherever the reader had left it.
    scrollToEnd(false);
}

void ChatLog::syncNoticeInk()
{
    QPalette pal = m_notice->palette();
    pal.setColor(QPalette::WindowText, legibleOn(aiLook::kOrange, palette().color(QPalette::Window)));
    m_notice->setPalette(pal);
}

// A switch between light and dark changes the window colour that the notice's orange was matched
// to, so it is worked out again.
void ChatLog::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        syncNoticeInk();
}

void ChatLog::wheelEvent(QWheelEvent *event)
{
    m_follow = false;
    // Without this a glide under way would set the bar again on its next frame and undo the
    // wheel's step. Following resumes at the next scrollToEnd, not when the user wheels back to
    // the end.
    m_scroll->stop();
    QScrollArea::wheelEvent(event);
}

} // namespace corkle
