#include "board/BoardView.h"

#include "canvas/BoardCanvas.h"
#include "canvas/CanvasRules.h"
#include "ui/Spring.h"
#include "ui/WindowDragArea.h"
#include "model/AppState.h"
#include "model/Color.h"
#include "notes/AllNotesBar.h"
#include "notes/AllNotesPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWindow>

namespace corkle {

namespace {
constexpr double kHiddenScale = 0.86;
constexpr double kCornerRadius = 14;
constexpr int kCloseSize = 22;
} // namespace

BoardView::BoardView(AppState &state, BoardUI &ui, Updater &, QWidget *parent)
    : QWidget(parent), m_state(state), m_ui(ui)
{
    setMinimumSize(420, 300);
    setAttribute(Qt::WA_TranslucentBackground);
    m_spring = new SpringAnimator(this);
    m_spring->addChannel(ui.shown() ? 1 : 0, 0.002);
    connect(m_spring, &SpringAnimator::stepped, this, qOverload<>(&QWidget::update));
    m_easeIn = new QVariantAnimation(this);
    m_easeIn->setEasingCurve(QEasingCurve::InQuad);
    connect(m_easeIn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_easeValue = v.toDouble();
        update();
    });
    connect(m_easeIn, &QVariantAnimation::finished, this, [this] {
        m_easing = false;
        updateAllNotes();
    });
    // Stepped also ends a motion that was turned back before it moved (no `finished` then).
    connect(m_spring, &SpringAnimator::stepped, this, &BoardView::updateAllNotes);
    connect(&ui, &BoardUI::showAllChanged, this, &BoardView::updateAllNotes);
    connect(&ui, &BoardUI::windowColorChanged, this, &BoardView::updateAllNotes);
    connect(&ui, &BoardUI::boardColorChanged, this, &BoardView::updateAllNotes);

    // Dragging the header's empty part moves the window.
    m_dragArea = new WindowDragArea(this);

    m_canvas = new canvas::BoardCanvas(state, ui, this);
    m_canvas->syncRef = [this](QSizeF size) { syncRef(size); };
    m_canvas->refSize = [this](QSizeF size) { return refSize(size); };
    m_canvas->boardScene().focusHook = [this](const QUuid &id) { setFocused(id); };
    connect(m_spring, &SpringAnimator::stepped, this, &BoardView::updateCanvasVisibility);
    connect(m_spring, &SpringAnimator::finished, this, &BoardView::updateCanvasVisibility);
    connect(m_easeIn, &QVariantAnimation::finished, this, &BoardView::updateCanvasVisibility);

    connect(&ui, &BoardUI::shownChanged, this, &BoardView::onShownChanged);
    connect(&ui, &BoardUI::boardColorChanged, this, qOverload<>(&QWidget::update));
    connect(&ui, &BoardUI::windowColorChanged, this, qOverload<>(&QWidget::update));
    connect(&state, &AppState::boardChanged, this, qOverload<>(&QWidget::update));
    connect(&state, &AppState::contextChanged, this, qOverload<>(&QWidget::update));
}

BoardView::~BoardView() = default;

double BoardView::reveal() const
{
    return m_easing ? m_easeValue : m_spring->value(0);
}

QString BoardView::title() const
{
    const Board &board = m_state.board();
    if (board.customTitle && !board.customTitle->isEmpty())
        return *board.customTitle;
    if (!m_state.context().title.isEmpty())
        return m_state.context().title;
    return board.title;
}

QRect BoardView::closeButtonRect() const
{
    return QRect(width() - 12 - kCloseSize, (kHeaderHeight - kCloseSize) / 2, kCloseSize, kCloseSize);
}

void BoardView::updateAllNotes()
{
    const bool moving = m_easing || m_spring->isRunning();
    const bool wanted = m_ui.showAll() && m_ui.allNotes && !moving && reveal() > 0.99;
    if (wanted && !m_allBar) {
        m_allBar = new AllNotesBar(*m_ui.allNotes, [this] { m_ui.setShowAll(false); },
                                   [this] {
                                       if (m_ui.onClose)
                                           m_ui.onClose();
                                   },
                                   this);
        m_allPanel = new AllNotesPanel(*m_ui.allNotes, this);
        m_allBar->hide();
        m_allPanel->hide();
    }
    if (!m_allBar)
        return;
    if (wanted) {
        m_allBar->setInk(inkFor(m_ui.windowColor()));
        if (m_allPanel->boardHex() != m_ui.boardColor())
            m_allPanel->setBoardHex(m_ui.boardColor());
        const QRect bar(8, kHeaderHeight, width() - 16, AllNotesBar::kHeight);
        const QRect panel(8, bar.bottom() + 1, width() - 16, height() - bar.bottom() - 1 - 8);
        m_allBar->setGeometry(bar);
        if (m_allPanel->geometry() != panel || m_allPanel->mask().isEmpty()) {
            m_allPanel->setGeometry(panel);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, panel.width(), panel.height()), 12, 12);
            m_allPanel->setMask(QRegion(clip.toFillPolygon().toPolygon()));
        }
    }
    if (m_allBar->isHidden() == wanted) {
        m_allBar->setVisible(wanted);
        m_allPanel->setVisible(wanted);
    }
}

void BoardView::onShownChanged(bool shown)
{
    const double target = shown ? 1 : 0;
    const BoardUI::Motion motion = m_ui.shownMotion();
    switch (motion.kind) {
    case BoardUI::Motion::Kind::None:
        m_easeIn->stop();
        m_easing = false;
        m_spring->jumpTo(0, target);
        update();
        break;
    case BoardUI::Motion::Kind::Spring:
        if (m_easing) {
            m_easeIn->stop();
            m_easing = false;
            m_spring->jumpTo(0, m_easeValue);
        }
        m_spring->animateTo(0, target, SpringParams{motion.response, motion.dampingFraction});
        break;
    case BoardUI::Motion::Kind::EaseIn:
        m_easeIn->stop();
        m_easeIn->setStartValue(reveal());
        m_easeIn->setEndValue(target);
        m_easeIn->setDuration(int(motion.duration * 1000));
        m_spring->jumpTo(0, target);
        m_easeValue = reveal();
        m_easing = true;
        m_easeIn->start();
        break;
    }
    updateAllNotes();
    updateCanvasVisibility();
}

void BoardView::layoutBoardFrame()
{
    const QRect area = QRect(0, kHeaderHeight, width(), height() - kHeaderHeight).adjusted(8, 0, -8, -8);
    m_canvas->setGeometry(area);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, area.width(), area.height()), 10, 10);
    m_canvas->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    m_ui.boardFrame = QRectF(area);
}

void BoardView::updateCanvasVisibility()
{
    // While the window grows or shrinks the whole view is drawn scaled; the canvas, a child
    // widget, cannot scale, so a snapshot of it is drawn in its place.
    const bool still = !m_easing && !m_spring->isRunning() && reveal() >= 0.999;
    if (still == m_canvas->isVisible())
        return;
    if (!still) {
        m_snapshot = m_canvas->grab();
        m_canvas->hide();
    } else {
        m_canvas->show();
        m_snapshot = QPixmap();
    }
    update();
}

void BoardView::setFocused(const QUuid &id)
{
    if (id != m_ui.editing())
        m_ui.setEditing(id);
}

void BoardView::syncRef(QSizeF size)
{
    if (!(size.width() > 10 && size.height() > 10))
        return;
    m_ui.lastBoardSize = size;
    if (m_ui.fit())
        return;
    const Board &board = m_state.board();
    if (board.refW == size.width() && board.refH == size.height())
        return;
    m_state.updateBoard([&](Board &b) {
        b.refW = size.width();
        b.refH = size.height();
    });
}

QSizeF BoardView::refSize(QSizeF size) const
{
    if (!m_ui.fit())
        return size;
    const Board &board = m_state.board();
    if (!board.refW || !board.refH || !(*board.refW > 10 && *board.refH > 10))
        return size;
    return QSizeF(*board.refW, *board.refH);
}

void BoardView::add(const BoardItem &item)
{
    m_canvas->add(item);
}

QPointF BoardView::dropPoint() const
{
    return canvas::dropPoint(m_ui);
}

void BoardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutBoardFrame();
    m_dragArea->setGeometry(0, 0, std::max(0, closeButtonRect().left() - 4), kHeaderHeight);
    updateAllNotes();
}

void BoardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = std::clamp(reveal(), 0.0, 1.2);
    const double scale = kHiddenScale + (1 - kHiddenScale) * std::min(r, 1.0);
    const QPointF anchor((m_ui.growFromRight ? 1.0 : 0.0) * width(), m_ui.growY * height());
    p.translate(anchor);
    p.scale(scale, scale);
    p.translate(-anchor);
    p.setOpacity(std::clamp(r, 0.0, 1.0));

    const QRectF all = rect();
    QPainterPath window;
    window.addRoundedRect(all, kCornerRadius, kCornerRadius);
    const QColor windowColor = colorFromHex(m_ui.windowColor());
    p.fillPath(window, windowColor);

    // The board area below the header: the canvas, or its snapshot while the window moves.
    const QRectF boardArea = m_ui.boardFrame;
    QPainterPath board;
    board.addRoundedRect(boardArea, 10, 10);
    p.fillPath(board, colorFromHex(m_ui.boardColor()));
    if (!m_canvas->isVisible() && !m_snapshot.isNull()) {
        p.save();
        p.setClipPath(board);
        p.drawPixmap(boardArea.topLeft(), m_snapshot);
        p.restore();
    }

    // Header: the title, plain text, cut to fit.
    const QColor ink = inkFor(m_ui.windowColor());
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.1);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(ink);
    const QRect titleRect(16, 0, closeButtonRect().left() - 24, kHeaderHeight);
    const QString shown = p.fontMetrics().elidedText(title(), Qt::ElideRight, titleRect.width());
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);

    // Close button.
    const QRectF close = closeButtonRect();
    QColor disc = ink;
    disc.setAlphaF(m_pressedClose ? 0.3 : 0.14);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(close);
    QPen cross(ink, 1.6);
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    const QRectF x = close.adjusted(7, 7, -7, -7);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
}

void BoardView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && closeButtonRect().contains(event->position().toPoint())) {
        m_pressedClose = true;
        update();
        return;
    }
    QWidget::mousePressEvent(event);
}

void BoardView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressedClose) {
        m_pressedClose = false;
        update();
        if (closeButtonRect().contains(event->position().toPoint()) && m_ui.onClose)
            m_ui.onClose();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace corkle
