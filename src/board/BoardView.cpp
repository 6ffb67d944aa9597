/*
 * Stacks the header, tab, tool and style rows over the canvas and animates the whole window as a
 * picture. For a reveal, a working blur or a switch to all notes, the live widgets are hidden and
 * a snapshot in m_shot takes their place; paintEvent() draws it from the current animation values,
 * and endEffectIfStill(), run as each animation ends, brings the widgets back once nothing holds
 * the effect. The rows act through the callbacks in FrameLinks, which change AppState and BoardUI,
 * whose signals lead back to the slots here. Delete and merge questions are answered later, so
 * their handlers first compare m_generation.
 */
#include "board/BoardView.h"

#include "assistant/BoardOps.h"
#include "assistant/CorkleAI.h"
#include "board/BoardHeader.h"
#include "board/FrameRules.h"
#include "board/Notices.h"
#include "board/TabStrip.h"
#include "board/Toolbar.h"
#include "board/ZoomControl.h"
#include "canvas/BoardCanvas.h"
#include "canvas/BoardScene.h"
#include "canvas/CanvasRules.h"
#include "model/AppState.h"
#include "model/Color.h"
#include "notes/AllNotesBar.h"
#include "notes/AllNotesPanel.h"
#include "platform/Compositing.h"
#include "platform/WindowHints.h"
#include "style/StyleActions.h"
#include "style/StyleBar.h"
#include "tour/TourState.h"
#include "ui/Blur.h"
#include "ui/GlassPanel.h"
#include "ui/Spring.h"
#include "ui/TourTargets.h"
#include "update/Updater.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corkle {

namespace {
constexpr double kWindowRadius = 14;
constexpr int kCanvasRadius = 12;

// A blurred copy made at half the resolution (a quarter of the work) and drawn at the size of
// the original: the blur hides the lost detail.
QImage halfBlurred(const QImage &shot, double radius)
{
    // Pixel size, radius and pixel ratio are all halved, so the logical size stays the same. A
    // shot of 800 x 600 pixels at ratio 2 becomes 400 x 300 at ratio 1: both cover 400 x 300
    // units, and a radius of 20 becomes 10.
    QImage half = shot.scaled(shot.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    half = blurred(half, radius / 2);
    half.setDevicePixelRatio(shot.devicePixelRatio() / 2);
    return half;
}

// Rounds one corner of the canvas: paints the window colour outside a quarter circle. Four small
// widgets cost far less than a mask on the canvas, which would make every canvas frame clip and
// repaint as a whole. The pointer passes through them: a press in the corner is the canvas's.
class CornerCover : public QWidget
{
public:
    CornerCover(int corner, const BoardUI &ui, QWidget *parent) : QWidget(parent), m_corner(corner), m_ui(ui)
    {
        setFixedSize(kCanvasRadius, kCanvasRadius);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = kCanvasRadius;
        // Circle centre at the inner corner of this square.
        const QPointF c((m_corner & 1) ? 0 : r, (m_corner & 2) ? 0 : r);
        // What is painted is the square minus the circle. For corner 3 (bottom right) the centre
        // is (0, 0), so only points more than 12 units from the top left of the square get the
        // window colour.
        QPainterPath outside;
        outside.addRect(QRectF(0, 0, r, r));
        QPainterPath arc;
        arc.addEllipse(c, r, r);
        p.fillPath(outside.subtracted(arc), colorFromHex(m_ui.windowColor()));
    }

private:
    int m_corner; // bit 0: right, bit 1: bottom
    const BoardUI &m_ui;
};
constexpr int kWorkingBlurMs = 350;
const SpringParams kSwitchSpring{0.35, 0.85};
} // namespace

// The animations are made and connected before the rows, and the rows before the model signals,
// because the slots use the rows without a null check. The state, ui, ai and updater objects are
// held by reference and must outlive the view.
BoardView::BoardView(AppState &state, BoardUI &ui, CorkleAI &ai, Updater &updater, QWidget *parent)
    : QWidget(parent), m_state(state), m_ui(ui), m_ai(ai), m_updater(updater)
{
    setMinimumSize(420, 300);
    setAttribute(Qt::WA_TranslucentBackground);
    m_ink = frame::ink(ui.windowColor());
    m_light = frame::lightAppearance(ui.windowColor());

    m_spring = new SpringAnimator(this);
    // Channel 0 is how far the window is shown, from 0 (hidden) to 1 (full). It starts at the
    // present state, so building the view plays no motion.
    m_spring->addChannel(ui.shown() ? 1 : 0, 0.002);
    m_easeIn = new QVariantAnimation(this);
    m_easeIn->setEasingCurve(QEasingCurve::InQuad);
    m_blurAnim = new QVariantAnimation(this);
    m_blurAnim->setEasingCurve(QEasingCurve::InOutQuad);
    m_blurAnim->setDuration(kWorkingBlurMs);
    m_switch = new SpringAnimator(this);
    // Rests at 1, the end of a switch; onShowAllChanged() puts it back to 0 before each run.
    m_switch->addChannel(1, 0.002);

    connect(m_spring, &SpringAnimator::stepped, this, qOverload<>(&QWidget::update));
    connect(m_spring, &SpringAnimator::finished, this, &BoardView::endEffectIfStill);
    connect(m_easeIn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_easeValue = v.toDouble();
        update();
    });
    connect(m_easeIn, &QVariantAnimation::finished, this, [this] {
        // reveal() reads the spring again once m_easing is false, so the spring takes over the
        // last eased value here. Without the jump it would report the target set when the ease
        // began, which is not where an ease that was redirected need have ended.
        m_easing = false;
        m_spring->jumpTo(0, m_easeValue);
        endEffectIfStill();
    });
    connect(m_blurAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_blur = v.toDouble();
        update();
    });
    connect(m_blurAnim, &QVariantAnimation::finished, this, &BoardView::endEffectIfStill);
    connect(m_switch, &SpringAnimator::stepped, this, qOverload<>(&QWidget::update));
    connect(m_switch, &SpringAnimator::finished, this, &BoardView::endEffectIfStill);

    buildRows();

    connect(&ui, &BoardUI::shownChanged, this, &BoardView::onShownChanged);
    connect(&ui, &BoardUI::showAllChanged, this, &BoardView::onShowAllChanged);
    connect(&ui, &BoardUI::compactChanged, this, &BoardView::applyMode);
    connect(&ui, &BoardUI::windowColorChanged, this, &BoardView::applyLook);
    connect(&ui, &BoardUI::windowColorChanged, this, [this] {
        for (QWidget *corner : m_corners)
            corner->update();
    });
    connect(&ui, &BoardUI::boardColorChanged, this, [this] {
        if (m_allPanel && m_allPanel->boardHex() != m_ui.boardColor())
            m_allPanel->setBoardHex(m_ui.boardColor());
        update();
    });
    connect(&ui, &BoardUI::editingChanged, this, &BoardView::editingChanged);
    connect(&ui, &BoardUI::selectedChanged, this, &BoardView::selectedChanged);
    connect(&ai, &CorkleAI::workingActionChanged, this, &BoardView::onWorkingChanged);
    // Title editing belongs to the board it started on.
    connect(&state, &AppState::tabChanged, this, [this] {
        // Counts changes of tab, context and site. A question box remembers the count it was
        // opened at and drops its answer when the count has moved on, even if the user has
        // returned to the same board by then.
        ++m_generation;
        if (m_ui.editingTitle())
            m_ui.setEditingTitle(false);
    });
    // The last key sits behind a shared pointer so that the lambda can update it between calls. A
    // signal that carries the same key is ignored, so it ends no edit and clears no selection.
    auto lastKey = std::make_shared<QString>(state.context().key);
    connect(&state, &AppState::contextChanged, this, [this, lastKey](const PinContext &context) {
        if (context.key == *lastKey)
            return;
        *lastKey = context.key;
        ++m_generation;
        contextChanged();
    });
    auto lastSite = std::make_shared<QString>(state.front().site);
    connect(&state, &AppState::frontChanged, this, [this, lastSite](const PinContext &front) {
        if (front.site != *lastSite) {
            *lastSite = front.site;
            ++m_generation;
        }
    });

    followTour();

    // Run once by hand, since no signal has come yet to choose which rows are visible.
    applyMode();
    if (!ui.shown()) {
        m_content->hide();
        // A hidden start counts as a running effect: endEffectIfStill() shows the content again
        // only while m_effect is set.
        m_effect = true;
    }
}

namespace {
// The tour's steps as the window shows them (debug level): "tour step 3 of 13", "tour ended".
Q_LOGGING_CATEGORY(lcTour, "corkle.tour", QtWarningMsg)

void logTourStep()
{
    const TourState &tour = TourState::shared();
    // The index counts from 0, so index 2 of 13 steps is logged as step 3 of 13. steps() is
    // dereferenced only while a tour runs.
    if (tour.running())
        qCDebug(lcTour, "tour step %d of %d", int(tour.index() + 1), int(tour.steps()->size()));
}
} // namespace

void BoardView::followTour()
{
    TourState &tour = TourState::shared();
    // A step change is handled one turn later, for the step shown then.
    auto stepShown = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The step is read afresh here, since the tour may have moved on or ended before
                // the queued call runs. The view is the call's context object, so a call still
                // waiting when the view is destroyed is dropped.
                if (const TourState::Step *step = TourState::shared().current())
                    tourStepShown(step->targets.value(0));
            },
            Qt::QueuedConnection);
    };
    connect(&tour, &TourState::stepsChanged, this, [this, stepShown] {
        if (!TourState::shared().running()) {
            qCDebug(lcTour, "tour ended");
            return;
        }
        logTourStep();
        tourStarted();
        // A start also sets the index, to the first step.
        stepShown();
    });
    connect(&tour, &TourState::indexChanged, this, [stepShown] {
        logTourStep();
        stepShown();
    });
    // A tour that already runs counts as started for this view.
    if (tour.running()) {
        // No stepsChanged signal will come for the tour's start any more, so both reactions are
        // run directly.
        tourStarted();
        stepShown();
    }
}

BoardView::~BoardView() = default;

FrameLinks BoardView::frameLinks()
{
    // Ink and title are passed as functions, not values, so the rows get the present ones at each
    // call. All the functions capture this view, so no copy of the links may be used after it is
    // gone.
    return FrameLinks{
        .state = m_state,
        .ui = m_ui,
        .ai = m_ai,
        .updater = m_updater,
        .ink = [this] { return m_ink; },
        .title = [this] { return title(); },
        .compositing = [this] { return this->compositing(); },
        .setFocused = [this](const QUuid &id) { setFocused(id); },
        .startEditingTitle = [this] { startEditingTitle(); },
        .commitTitle = [this] { commitTitle(); },
        .cancelTitle = [this] { cancelTitle(); },
        .addBoard = [this] { addBoard(); },
        .confirmDeleteBoard = [this](int index) { confirmDeleteBoard(index); },
        .confirmMerge = [this] { confirmMerge(); },
        .dropPoint = [this] { return dropPoint(); },
        .refSize = [this](QSizeF size) { return refSize(size); },
        .syncRef = [this](QSizeF size) { syncRef(size); },
        .add = [this](const BoardItem &item) { add(item); },
    };
}

// Everything goes into m_content, which can then be grabbed and hidden as one; the overlays are
// children of the view itself and stay out of that picture. Both the compact bar and the expanded
// panel are built here, and applyMode() picks which one shows.
void BoardView::buildRows()
{
    m_content = new QWidget(this);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kSpacing);
    const FrameLinks links = frameLinks();

    // The compact bar stands alone in place of the four rows.
    m_compact = new CompactBar(links, m_content);
    connect(this, &BoardView::inkChanged, m_compact, &CompactBar::refresh);
    m_column->addWidget(m_compact);

    m_expanded = new GlassPanel(14, m_content);
    auto *rows = new QVBoxLayout(m_expanded);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    m_header = new BoardHeader(links, m_expanded);
    connect(this, &BoardView::inkChanged, m_header, &BoardHeader::refreshLook);
    m_headerRow = m_header;
    rows->addWidget(m_header);
    TourTargets::shared().mark(QStringLiteral("header"), m_header);

    m_tabStrip = new TabStrip(links, m_expanded);
    connect(this, &BoardView::inkChanged, m_tabStrip, &TabStrip::refresh);
    rows->addWidget(m_tabStrip);

    m_toolbarRow = new QWidget(m_expanded);
    m_toolbarLayout = new QHBoxLayout(m_toolbarRow);
    m_toolbarLayout->setContentsMargins(10, 0, 10, 6);
    m_toolbarLayout->setSpacing(5);
    m_toolbar = new Toolbar(links, m_toolbarRow);
    m_toolbarLayout->addWidget(m_toolbar, 1);
    rows->addWidget(m_toolbarRow);

    m_styleRow = new QWidget(m_expanded);
    // The extra 6 is the bottom margin set below, which leaves the style bar exactly
    // kStyleRowHeight.
    m_styleRow->setFixedHeight(kStyleRowHeight + 6);
    m_styleLayout = new QHBoxLayout(m_styleRow);
    m_styleLayout->setContentsMargins(12, 0, 12, 6);
    m_styleLayout->setSpacing(7);
    rows->addWidget(m_styleRow);
    TourTargets::shared().mark(QStringLiteral("style"), m_styleRow);
    m_styleBar = new StyleBar(m_state, m_ui, m_styleRow);
    m_styleBar->actions().endEditing = [this] { setFocused(QUuid()); };
    m_styleLayout->addWidget(m_styleBar, 1);
    m_column->addWidget(m_expanded);

    m_notices = new NoticeStrip(links, m_content);
    connect(this, &BoardView::inkChanged, m_notices, &NoticeStrip::refreshLook);
    m_column->addWidget(m_notices);

    m_canvas = new canvas::BoardCanvas(m_state, m_ui, m_content);
    // The canvas reports and asks for sizes, and moves the editing focus, through these hooks, so
    // the rules about the reference size and the focus stay in this class.
    m_canvas->syncRef = [this](QSizeF size) { syncRef(size); };
    m_canvas->refSize = [this](QSizeF size) { return refSize(size); };
    m_canvas->boardScene().focusHook = [this](const QUuid &id) { setFocused(id); };
    m_canvas->installEventFilter(this);
    m_column->addWidget(m_canvas, 1);
    // The covers are siblings of the canvas and not part of the column layout; eventFilter() moves
    // them whenever the canvas moves or changes size.
    for (int corner = 0; corner < 4; ++corner)
        m_corners[corner] = new CornerCover(corner, m_ui, m_content);

    // The zoom pill in the header and in the compact bar, in the window ink.
    for (auto [slot, small] : {std::pair{headerZoomSlot(), false}, std::pair{compactZoomSlot(), true}}) {
        auto *zoom = new ZoomControl(m_ui, m_ink, small, slot);
        // Each slot must already have a layout of its own when its row is built.
        slot->layout()->addWidget(zoom);
        connect(this, &BoardView::inkChanged, zoom, &ZoomControl::setFg);
        (small ? m_compactZoom : m_headerZoom) = zoom;
    }
}

QWidget *BoardView::headerZoomSlot() const
{
    return m_header->zoomSlot();
}

QWidget *BoardView::compactZoomSlot() const
{
    return m_compact->zoomSlot();
}

// Builds the all-notes bar and panel at the first need and only once. Without a notes object
// nothing is built, so the pointers may stay null and other methods check them.
void BoardView::ensureAllNotes()
{
    if (m_allBar || !m_ui.allNotes)
        return;
    m_allBarPanel = new GlassPanel(14, m_content);
    auto *lay = new QHBoxLayout(m_allBarPanel);
    lay->setContentsMargins(0, 0, 0, 0);
    m_allBar = new AllNotesBar(*m_ui.allNotes, [this] { m_ui.setShowAll(false); },
                               [this] {
                                   if (m_ui.onClose)
                                       m_ui.onClose();
                               },
                               m_allBarPanel);
    lay->addWidget(m_allBar);
    m_allPanel = new AllNotesPanel(*m_ui.allNotes, m_content);
    m_allPanel->setBoardHex(m_ui.boardColor());
    m_allPanel->installEventFilter(this);
    // Placed ahead of the rows built earlier. The panel gets the same stretch as the canvas, and
    // applyMode() never shows both, so whichever is visible takes the free height.
    m_column->insertWidget(0, m_allBarPanel);
    m_column->insertWidget(1, m_allPanel, 1);
    // The bar is not connected to inkChanged: it gets its first ink here and later ones from
    // applyLook().
    m_allBar->setInk(m_ink);
}

void BoardView::applyMode()
{
    // All notes wins over the compact bar, and the wish for it counts only when there is a notes
    // object. With showAll and compact both on, neither the compact bar nor the expanded rows are
    // visible.
    const bool all = m_ui.showAll() && m_ui.allNotes;
    if (all)
        ensureAllNotes();
    const bool compact = !all && m_ui.compact();
    const bool expanded = !all && !compact;
    m_compact->setVisible(compact);
    m_expanded->setVisible(expanded);
    m_tabStrip->refresh();
    // The strip takes part in the layout only while it has a notice to show.
    m_notices->setVisible(!all && m_notices->current() != frame::Notice::None);
    m_canvas->setVisible(!all);
    if (m_allBarPanel) {
        m_allBarPanel->setVisible(all);
        m_allPanel->setVisible(all);
    }
}

void BoardView::applyLook()
{
    const QColor ink = frame::ink(m_ui.windowColor());
    m_light = frame::lightAppearance(m_ui.windowColor());
    if (m_allBar)
        m_allBar->setInk(ink);
    update();
    // The fill is repainted for every new window colour, but the rows redraw their symbols only
    // when the ink really differs.
    if (ink == m_ink)
        return;
    // Stored before the signal, because rows that refresh on it fetch the ink through FrameLinks.
    m_ink = ink;
    emit inkChanged(ink);
}

bool BoardView::light() const
{
    return m_light;
}

// The one source for the shown amount: the ease while it runs, otherwise the spring. Code that
// hands over from one to the other must copy the value across, or the window jumps.
double BoardView::reveal() const
{
    return m_easing ? m_easeValue : m_spring->value(0);
}

QString BoardView::title() const
{
    return frame::displayTitle(m_state.board(), m_state.context());
}

// Not the same as m_effect: a hidden window or a blur resting at full strength moves nothing, yet
// the snapshot stays in place.
bool BoardView::animating() const
{
    return m_easing || m_spring->isRunning() || m_blurAnim->state() == QAbstractAnimation::Running
           || m_switch->isRunning() || m_notices->animating();
}

// --- Overlays ---------------------------------------------------------------------------------

void BoardView::setWorkingOverlay(QWidget *overlay)
{
    // The view owns the overlay: the earlier one is deleted and the new one becomes a child. Null
    // just removes it. The widget already set must not be passed again, as it would be deleted
    // first.
    delete m_workingOverlay;
    m_workingOverlay = overlay;
    if (overlay) {
        overlay->setParent(this);
        // Needed because setParent() hides a widget.
        overlay->show();
    }
    layoutOverlays();
}

void BoardView::setTourOverlay(QWidget *overlay)
{
    delete m_tourOverlay;
    m_tourOverlay = overlay;
    if (overlay) {
        overlay->setParent(this);
        overlay->show();
    }
    layoutOverlays();
}

void BoardView::layoutOverlays()
{
    // The content is inset by kMargin on each side, and paintEvent() draws the snapshots at that
    // same offset; the two must agree or the picture shifts when an effect starts or ends. The
    // overlays cover the full view, margin included.
    m_content->setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
    if (m_workingOverlay) {
        m_workingOverlay->setGeometry(rect());
        m_workingOverlay->raise();
    }
    if (m_tourOverlay) {
        m_tourOverlay->setGeometry(rect());
        // Raised last, so the tour lies above the working overlay when both are present.
        m_tourOverlay->raise();
    }
}

// --- Effects ------------------------------------------------------------------------------------

QImage BoardView::grabContent()
{
    // Rendered even while hidden: shown for the grab only, without reaching the screen.
    const bool hidden = m_content->isHidden();
    if (hidden) {
        m_content->setAttribute(Qt::WA_DontShowOnScreen, true);
        m_content->show();
    }
    // Row changes made just before, as in onShowAllChanged(), may still wait for a layout pass;
    // without this the picture would show the old arrangement.
    if (m_content->layout())
        m_content->layout()->activate();
    const QImage shot = m_content->grab().toImage();
    if (hidden) {
        m_content->hide();
        m_content->setAttribute(Qt::WA_DontShowOnScreen, false);
    }
    return shot;
}

// Swaps the live widgets for a still picture. While an effect runs, a further call keeps the
// picture already taken, so a reversed or overlapping animation goes on with the same one. The
// blurred copies are only cleared here; paintEvent() makes each when it is first needed.
void BoardView::beginEffect()
{
    if (m_effect)
        return;
    m_shot = grabContent();
    m_shotBlurHidden = QImage();
    m_shotBlurWorking = QImage();
    m_effect = true;
    m_content->hide();
    update();
}

// Called when any of the animations ends, but only the call that finds all of them at rest, the
// window fully shown and the blur gone ends the effect. A hidden window (reveal 0) therefore keeps
// its snapshot, and so does one whose working blur rests at 1.
void BoardView::endEffectIfStill()
{
    // The overlays come back as soon as the window has grown, also while the content stays a
    // snapshot (the working blur).
    if (!m_easing && !m_spring->isRunning() && reveal() >= 0.999) {
        m_overlayShot = QImage();
        if (m_workingOverlay)
            m_workingOverlay->show();
        if (m_tourOverlay)
            m_tourOverlay->show();
    }
    const bool still = !m_easing && !m_spring->isRunning() && reveal() >= 0.999
                       && m_blurAnim->state() != QAbstractAnimation::Running && m_blur <= 0.001
                       && !m_switch->isRunning();
    // With the reveal at 1 and the blur at 1 the overlays are back by now, but the blurred picture
    // must stay beneath them, so the method stops here.
    if (!still || !m_effect) {
        update();
        return;
    }
    m_effect = false;
    m_shot = QImage();
    m_shotBlurHidden = QImage();
    m_shotBlurWorking = QImage();
    m_switchFrom = QImage();
    m_overlayShot = QImage();
    m_content->show();
    if (m_workingOverlay)
        m_workingOverlay->show();
    if (m_tourOverlay)
        m_tourOverlay->show();
    update();
}

// Turns the requested motion into a jump, a spring or an ease of the reveal value. Each kind first
// settles whatever runs at the moment, so a show that interrupts a hide starts from the visible
// state and not from 0 or 1.
void BoardView::onShownChanged(bool shown)
{
    const double target = shown ? 1 : 0;
    BoardUI::Motion motion = m_ui.shownMotion();
    // Without a compositor nothing can fade: the window simply appears and goes.
    if (!compositing())
        motion = BoardUI::Motion();
    switch (motion.kind) {
    case BoardUI::Motion::Kind::None:
        m_easeIn->stop();
        m_easing = false;
        m_spring->jumpTo(0, target);
        if (shown) {
            // A jump starts no animation whose end would do this, so the live widgets are brought
            // back directly.
            endEffectIfStill();
        } else {
            beginEffect();
        }
        break;
    case BoardUI::Motion::Kind::Spring:
        beginEffect();
        if (m_easing) {
            m_easeIn->stop();
            m_easing = false;
            // The spring takes over in the middle of an ease at the eased value, so the window
            // doesn't jump.
            m_spring->jumpTo(0, m_easeValue);
        }
        m_spring->animateTo(0, target, SpringParams{motion.response, motion.dampingFraction});
        break;
    case BoardUI::Motion::Kind::EaseIn:
        beginEffect();
        m_easeIn->stop();
        // The start is read before the spring jumps to the target below, because reveal() still
        // reads the spring unless an ease was already running.
        m_easeIn->setStartValue(reveal());
        m_easeIn->setEndValue(target);
        // The motion's duration is in seconds, the animation's in milliseconds: 0.2 becomes 200.
        m_easeIn->setDuration(int(motion.duration * 1000));
        m_easeValue = reveal();
        m_spring->jumpTo(0, target);
        m_easing = true;
        m_easeIn->start();
        break;
    }
    // The overlays grow and shrink with the window: drawn from a snapshot of their own.
    const bool still = reveal() >= 0.999 && !m_easing && !m_spring->isRunning();
    // Taken once per motion. If the motion reverses halfway, the shot is kept, as the overlays are
    // already hidden and the loop below would skip them.
    if (!still && m_overlayShot.isNull()) {
        const qreal dpr = devicePixelRatioF();
        // Sized in device pixels and filled transparent, so the content shows through wherever the
        // overlays don't paint.
        QImage shot(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(dpr);
        shot.fill(Qt::transparent);
        bool any = false;
        for (QWidget *overlay : {m_workingOverlay.data(), m_tourOverlay.data()}) {
            if (overlay && overlay->isVisible()) {
                // Only the overlay and its children are drawn; leaving out DrawWindowBackground
                // keeps the transparent fill.
                overlay->render(&shot, overlay->pos(), QRegion(), QWidget::DrawChildren);
                any = true;
            }
        }
        if (any)
            m_overlayShot = shot;
    }
    // While the window moves, the real overlays would stand at full size over a shrunken window,
    // so they are hidden and paintEvent() draws their picture instead.
    if (m_workingOverlay)
        m_workingOverlay->setVisible(still);
    if (m_tourOverlay)
        m_tourOverlay->setVisible(still);
    update();
}

void BoardView::onWorkingChanged()
{
    const double target = m_ai.workingAction() ? 1 : 0;
    // The running check matters: if work ends just after it began, the blur is still near 0 and
    // equals the new target, but the animation towards 1 has to be turned round.
    if (std::abs(target - m_blur) < 0.001 && m_blurAnim->state() != QAbstractAnimation::Running)
        return;
    beginEffect();
    m_blurAnim->stop();
    // Starts from the present blur, so a change of direction shows no jump.
    m_blurAnim->setStartValue(m_blur);
    m_blurAnim->setEndValue(target);
    m_blurAnim->start();
}

void BoardView::onShowAllChanged()
{
    // isVisibleTo() asks about the bar within m_content, so the answer holds even while an effect
    // has hidden m_content itself.
    const bool wasAll = m_allBarPanel && m_allBarPanel->isVisibleTo(m_content);
    const bool nowAll = m_ui.showAll() && m_ui.allNotes;
    if (wasAll == nowAll) {
        applyMode();
        return;
    }
    // The cross-fade needs a visible window, a compositor and no other effect in progress;
    // otherwise the mode changes at once.
    const bool live = !m_effect && isVisible() && compositing();
    if (!live) {
        applyMode();
        // The window is growing or shrinking as a picture, so the picture is taken again in the
        // new mode.
        if (m_effect && m_spring->isRunning())
            m_shot = grabContent();
        return;
    }
    // The order matters: the old mode is grabbed, then the rows change, then the new mode is
    // grabbed.
    m_switchFrom = grabContent();
    applyMode();
    m_shot = grabContent();
    m_shotBlurWorking = QImage();
    m_switchToAll = nowAll;
    // Set directly and not through beginEffect(), which would replace the snapshot just taken with
    // another one.
    m_effect = true;
    m_content->hide();
    m_switch->jumpTo(0, 0);
    m_switch->animateTo(0, 1, kSwitchSpring);
}

// Paints the window fill and edge, then the snapshot if an effect runs. With no effect it stops
// after the frame and the child widgets paint themselves. The reveal scales the opacity of
// everything drawn here, fill included.
void BoardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double r = reveal();
    // A hidden window at rest also counts as moving, through r < 0.999, and then nothing is
    // painted at all.
    const bool moving = m_easing || m_spring->isRunning() || r < 0.999;
    if (moving) {
        if (r <= 0.001)
            return;
        p.setTransform(frame::showTransform(r, size(), m_ui.growFromRight, m_ui.growY));
        // A spring can overshoot 1; the transform gets the raw value, the opacity must stay within
        // 0 and 1.
        p.setOpacity(std::clamp(r, 0.0, 1.0));
    }

    QPainterPath window;
    window.addRoundedRect(QRectF(rect()), kWindowRadius, kWindowRadius);
    const QColor fill = colorFromHex(m_ui.windowColor());
    // Cut to its outline: the smoothed edge would blend with black.
    if (masked() && !moving)
        p.fillRect(rect(), fill);
    p.fillPath(window, fill);
    if (m_light) {
        // A light window keeps an edge against light windows behind it.
        QPainterPath edge;
        // Moved in by half a unit so that the line, 1 wide, lies wholly inside the window; the
        // radius shrinks by the same half to stay parallel to the outline.
        edge.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kWindowRadius - 0.5, kWindowRadius - 0.5);
        QColor line = m_ink;
        line.setAlphaF(0.28f);
        p.strokePath(edge, QPen(line, 1));
    }
    if (!m_effect || m_shot.isNull())
        return;

    const QPointF at(kMargin, kMargin);
    const auto draw = [&](const QImage &img, double opacity) {
        if (opacity <= 0.001)
            return;
        const double old = p.opacity();
        // Multiplied, not replaced, so the window's own fade still counts: a layer at 0.4 in a
        // window at 0.5 is drawn at 0.2.
        p.setOpacity(old * opacity);
        p.drawImage(QRectF(at, QSizeF(img.size()) / img.devicePixelRatio()), img);
        p.setOpacity(old);
    };

    if (m_switch->isRunning() && !m_switchFrom.isNull()) {
        const double s = std::clamp(m_switch->value(0), 0.0, 1.0);
        draw(m_switchFrom, 1 - s);
        // The all-notes panel grows from 0.98 about its centre as it comes in.
        p.save();
        if (m_switchToAll) {
            const QPointF c = QRectF(at, QSizeF(m_shot.size()) / m_shot.devicePixelRatio()).center();
            // Uses the raw spring value where the opacity uses the clamped one, so the panel can
            // swing slightly past its size: 0 gives 0.98, 0.5 gives 0.99 and 1.05 gives 1.001.
            const double k = 0.98 + 0.02 * m_switch->value(0);
            p.translate(c);
            p.scale(k, k);
            p.translate(-c);
        }
        draw(m_shot, s);
        p.restore();
        return;
    }

    const auto drawOverlays = [&] {
        if (!m_overlayShot.isNull())
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(m_overlayShot.size()) / m_overlayShot.devicePixelRatio()),
                        m_overlayShot);
    };
    draw(m_shot, 1);
    const double dpr = m_shot.devicePixelRatio();
    if (m_blur > 0.001) {
        // The blurred copy is made once per snapshot and laid over the sharp one with m_blur as
        // opacity, so no blur is computed per frame. The radius is given in logical units, hence
        // the pixel ratio.
        if (m_shotBlurWorking.isNull())
            m_shotBlurWorking = halfBlurred(m_shot, frame::kWorkingBlur * dpr);
        draw(m_shotBlurWorking, m_blur);
    }
    // The less of the window is shown, the more the blurred copy covers the sharp one: at r = 0.25
    // it has opacity 0.75, times the window's 0.25.
    if (moving && r < 0.999) {
        if (m_shotBlurHidden.isNull())
            m_shotBlurHidden = halfBlurred(m_shot, frame::kHiddenBlur * dpr);
        draw(m_shotBlurHidden, std::clamp(1 - r, 0.0, 1.0));
    }
    if (moving)
        drawOverlays();
}

// True only on X11 without a compositor. It relies on the answer that showEvent() stored, so it
// costs nothing in paintEvent() and resizeEvent().
bool BoardView::masked() const
{
    return !m_composited && QGuiApplication::platformName() == QLatin1String("xcb");
}

void BoardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
    // Without a compositor the corners cannot be translucent: the window is cut to its outline.
    // Asked once per show, not on every step of a resize (it asks the X server).
    if (masked() && window()) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), kWindowRadius, kWindowRadius);
        // The view may be only a part of its window. The mask therefore starts as the whole
        // window, loses the view's rectangle and gains its rounded outline, which leaves the rest
        // of the window uncut.
        const QPoint offset = mapTo(window(), QPoint(0, 0));
        QRegion region(window()->rect());
        region -= QRegion(QRect(offset, size()));
        region += QRegion(outline.toFillPolygon().toPolygon()).translated(offset);
        window()->setMask(region);
    }
}

void BoardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const bool composited = compositing();
    if (composited != m_composited) {
        m_composited = composited;
        if (composited && window())
            window()->clearMask();
        // The size has not changed, so Qt sends no resize; this one, run by hand, makes
        // resizeEvent() cut the mask if it is now needed.
        QResizeEvent again(size(), size());
        resizeEvent(&again);
    }
    // Set at each show, replacing whatever callback the assistant held before.
    installLayoutHook();
}

bool BoardView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvas && (event->type() == QEvent::Resize || event->type() == QEvent::Move
                                || event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const QRect g = m_canvas->geometry();
        const int r = kCanvasRadius;
        // QRect::right() and bottom() are the last pixels inside, hence the + 1. For a canvas at
        // (0, 100) of 400 x 200, right() is 399 and the right covers start at x = 388, the bottom
        // ones at y = 288.
        const QPoint at[4] = {g.topLeft(), QPoint(g.right() + 1 - r, g.top()), QPoint(g.left(), g.bottom() + 1 - r),
                              QPoint(g.right() + 1 - r, g.bottom() + 1 - r)};
        for (int corner = 0; corner < 4; ++corner) {
            m_corners[corner]->move(at[corner]);
            m_corners[corner]->setVisible(m_canvas->isVisibleTo(m_content));
            // Raised each time, as the covers must lie above the canvas to hide its square
            // corners.
            m_corners[corner]->raise();
        }
    }
    if (event->type() == QEvent::Resize && watched == m_allPanel) {
        auto *w = static_cast<QWidget *>(watched);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(w->size())), 12, 12);
        w->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    }
    return QWidget::eventFilter(watched, event);
}

// --- Focus and sizes ------------------------------------------------------------------------------

void BoardView::setFocused(const QUuid &id)
{
    // A null id ends editing. An id that is already being edited is not set again.
    if (id != m_ui.editing())
        m_ui.setEditing(id);
}

// Records the canvas size as the board's reference size, the counterpart of refSize(). Sizes of 10
// or less in either direction are ignored, so a canvas that is not laid out yet cannot overwrite a
// real one.
void BoardView::syncRef(QSizeF size)
{
    if (!(size.width() > 10 && size.height() > 10))
        return;
    // Kept in fit mode too, as contextChanged() passes it on to the next board.
    m_ui.lastBoardSize = size;
    // In fit mode the stored reference is what refSize() returns, so the present canvas size must
    // not replace it.
    if (m_ui.fit())
        return;
    const Board &board = m_state.board();
    // An unchanged size must not touch the board, so repeated layout passes cause no update.
    if (board.refW == size.width() && board.refH == size.height())
        return;
    m_state.updateBoard([&](Board &b) {
        b.refW = size.width();
        b.refH = size.height();
    });
}

// Outside fit mode the canvas is its own reference. In fit mode the board's stored size is used,
// unless it is absent or not above 10 both ways; then the given size serves.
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

// --- Reactions --------------------------------------------------------------------------------------

void BoardView::tourStarted()
{
    // The tour points at rows such as the header and the style row, which are hidden in the
    // compact and all-notes modes.
    m_ui.setCompact(false);
    if (m_ui.showAll())
        m_ui.setShowAll(false);
}

void BoardView::tourStepShown(const QString &firstTarget)
{
    if (firstTarget != QLatin1String("style") && firstTarget != QLatin1String("remind"))
        return;
    // The user's own selection stays. Otherwise the first note or text on the board is selected;
    // with neither on the board nothing happens.
    if (!m_ui.selected().isNull())
        return;
    for (const BoardItem &item : m_state.board().items) {
        if (item.kind == BoardItem::Kind::Note || item.kind == BoardItem::Kind::Text) {
            m_ui.setSelected(item.id);
            return;
        }
    }
}

void BoardView::installLayoutHook()
{
    QPointer<AppState> state(&m_state);
    QPointer<BoardUI> ui(&m_ui);
    // Holds guarded pointers to the state and the ui instead of this view, since the callback
    // stays with the assistant and can be called after the view is gone.
    m_ai.onLayoutChanged = [state, ui] {
        if (!state || !ui)
            return;
        // The run belongs to the board open at the call.
        const QString key = state->openStoreKey();
        QTimer::singleShot(200, state, [state, ui, key] {
            // Checked again after the 200 ms: if the user has opened another board meanwhile, that
            // one must not be rearranged.
            if (!state || !ui || state->openStoreKey() != key)
                return;
            const QSizeF size = BoardOps::tighten(*state, 20);
            ui->showWhole(size);
        });
    };
}

// Clears all that refers to the board being left: recap text, editing, selection, hover and the
// title field. A title being typed is dropped, not committed.
void BoardView::contextChanged()
{
    m_ai.setRecapText(std::nullopt);
    setFocused(QUuid());
    m_ui.setSelected(QUuid());
    m_ui.setHovered(QUuid());
    m_ui.setEditingTitle(false);
    // The context is published before its board is loaded: the reference size goes to the new
    // board once it is open.
    QMetaObject::invokeMethod(this, [this] { syncRef(m_ui.lastBoardSize); }, Qt::QueuedConnection);
}

void BoardView::editingChanged(const QUuid &id)
{
    if (id.isNull())
        return;
    // Selecting runs selectedChanged(), which leaves the colour target alone for the item being
    // edited. The target is then set to the text below, for notes only.
    m_ui.setSelected(id);
    for (const BoardItem &item : m_state.board().items) {
        if (item.id == id) {
            if (item.kind == BoardItem::Kind::Note)
                m_ui.setColorTarget(ColorTarget::Text);
            return;
        }
    }
}

void BoardView::selectedChanged(const QUuid &id)
{
    if (id.isNull())
        return;
    // A plain selection aims the colours at the note itself; when editing has just begun,
    // editingChanged() makes the choice.
    if (id != m_ui.editing())
        m_ui.setColorTarget(ColorTarget::Note);
    // A single selection replaces a multiple one.
    if (!m_ui.multi().isEmpty())
        m_ui.setMulti({});
}

} // namespace corkle

namespace corkle {

// --- Title and boards --------------------------------------------------------------------------------

void BoardView::startEditingTitle()
{
    setFocused(QUuid());
    m_ui.setSelected(QUuid());
    // The draft is filled before the flag goes on, so whatever reacts to the flag finds the text
    // ready.
    m_ui.setTitleDraft(title());
    m_ui.setEditingTitle(true);
}

void BoardView::commitTitle()
{
    const std::optional<QString> custom = frame::committedTitle(m_ui.titleDraft(), m_state.context().title);
    // The optional is stored as it comes, also when empty, so a commit can remove an earlier
    // custom title.
    m_state.updateBoard([&](Board &b) { b.customTitle = custom; });
    m_ui.setEditingTitle(false);
}

void BoardView::cancelTitle()
{
    // The draft stays behind, but startEditingTitle() overwrites it the next time.
    m_ui.setEditingTitle(false);
}

void BoardView::addBoard()
{
    // Editing and selection refer to items of the present board, so they are cleared before the
    // new one opens.
    setFocused(QUuid());
    m_ui.setSelected(QUuid());
    m_state.addTab();
}

namespace {

// A question parented to the board panel: application-modal without a nested event loop, on
// every workspace, centred, above the panel and active. Both texts are plain text.
QMessageBox *makeQuestion(QWidget *panel, const QString &text, const QString &info, const QString &yes,
                          bool destructive)
{
    auto *box = new QMessageBox(panel);
    // The box deletes itself when closed, so nobody else may delete it or keep a plain pointer to
    // it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Corkle"));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(info);
    // setTextFormat() on the box covers the main text only. The label for the second text is found
    // by Qt's internal name and exists only once that text is set; if it isn't found, the step is
    // skipped.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton *ok = box->addButton(yes, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // The callers get the confirming button back through defaultButton(), so the default must
    // remain this one and not Cancel.
    box->setDefaultButton(ok);
    box->setEscapeButton(cancel);
    box->setObjectName(QStringLiteral("frameQuestion"));
    return box;
}

void present(QMessageBox *box)
{
    // Asking for the id creates the native window; before that windowHandle() can be null.
    box->winId();
    keepOnAllWorkspaces(box->windowHandle());
    // As open() does (no nested event loop), but modal to the whole application.
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    // The final size has to be known before the box is centred from its width and height.
    box->adjustSize();
    if (QWidget *parent = box->parentWidget()) {
        const QRect screen = parent->screen() ? parent->screen()->availableGeometry() : QRect();
        if (screen.isValid())
            box->move(screen.center() - QPoint(box->width() / 2, box->height() / 2));
    }
    box->raise();
    box->activateWindow();
}

} // namespace

void BoardView::confirmDeleteBoard(int index)
{
    // One question at a time: a further request is ignored while a box is open.
    if (m_question)
        return;
    // The answer comes later: it applies only to the boards the question was about.
    const QString key = m_state.context().key;
    const int count = m_state.tabCount();
    const QString name = m_state.tabTitle(index);
    const quint64 generation = m_generation;
    QMessageBox *box = makeQuestion(window(), frame::deleteBoardQuestion(name), frame::deleteBoardInfo(),
                                    QStringLiteral("Delete"), true);
    m_question = box;
    QPointer<BoardView> self(this);
    QAbstractButton *yes = box->defaultButton();
    connect(box, &QMessageBox::buttonClicked, this, [self, yes, key, count, index, name, generation](QAbstractButton *b) {
        if (!self || b != yes)
            return;
        AppState &state = self->m_state;
        // The index is only a position, so the key, count and name must still match. If the
        // question was about tab 2 of 4 and a tab has gone since, the count is 3 and the answer is
        // dropped.
        if (self->m_generation != generation || state.context().key != key || state.tabCount() != count || state.tabTitle(index) != name)
            return;
        // Editing ends and the selection goes before the board does, so neither refers to an item
        // of a removed board.
        self->setFocused(QUuid());
        self->m_ui.setSelected(QUuid());
        state.removeTab(index);
    });
    present(box);
}

void BoardView::confirmMerge()
{
    if (m_question)
        return;
    // The site is noted now, because the front page can change while the question is open.
    const QString site = m_state.front().site;
    const quint64 generation = m_generation;
    QMessageBox *box = makeQuestion(window(), frame::mergeQuestion(site), frame::mergeInfo(site),
                                    QStringLiteral("Move to One Board"), false);
    m_question = box;
    QPointer<BoardView> self(this);
    QAbstractButton *yes = box->defaultButton();
    connect(box, &QMessageBox::buttonClicked, this, [self, yes, site, generation](QAbstractButton *b) {
        if (!self || b != yes)
            return;
        // Only the site asked about, and only while the hint still applies to it.
        if (self->m_generation != generation || self->m_state.front().site != site || !self->m_notices->showMergeHint())
            return;
        // Merging changes which board the items are on, so editing and selection end first.
        self->setFocused(QUuid());
        self->m_ui.setSelected(QUuid());
        self->m_state.mergeSiteBoards();
    });
    present(box);
}

} // namespace corkle
