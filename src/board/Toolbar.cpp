/*
 * Builds the tool row of the board window with its popovers, and turns clicks into changes of
 * BoardUI, AppState or FrameLinks. Most of the state lives in those objects: a click sets a flag
 * or a tool there, their signals call refresh(), and the buttons and popover rows are recoloured
 * from the current values. A separate highlight widget slides behind the button of the active tool
 * and is placed again after layout changes. The AI button, voice, export and settings come from
 * ToolbarNeighbours and may be absent. Delayed actions compare a count of hide events, so they
 * lapse once the toolbar has been hidden.
 */
#include "board/Toolbar.h"

#include "board/NoteDictation.h"
#include "board/ToolbarRules.h"
#include "model/AppState.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "model/Date.h"
#include "notes/AllNotesModel.h"
#include "ui/Popover.h"
#include "ui/Spring.h"
#include "ui/ToolbarSymbols.h"
#include "ui/ToolButtonStyle.h"
#include "ui/TourTargets.h"

#include <QFileDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corkle {

namespace {

constexpr SpringParams kToolSpring{0.32, 0.72};
constexpr double kRowRadius = 7;
constexpr int kSymbolPx = 15;

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QColor accent()
{
    return colorFromHex(kAccentHex);
}

QColor darkInk()
{
    return colorFromHex(kDarkInkHex);
}

// The accent rounded rectangle behind the active tool.
class Highlight : public QWidget
{
public:
    explicit Highlight(QWidget *parent) : QWidget(parent)
    {
        // The highlight shares its area with a button, so the mouse has to pass through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
        p.fillPath(shape, accent());
    }
};

// A symbol with the small chevron of a menu button beside it.
void paintMenuLabel(QPainter &p, const QRectF &rect, const QString &symbol, const QColor &color)
{
    const double chevron = 6;
    const double spacing = 1;
    const double side = 14;
    const double total = side + spacing + chevron;
    // Symbol, gap and chevron are centred as one block of 21. In a rect 30 wide starting at 0,
    // left is 15 - 10.5 = 4.5, and the chevron's centre falls at 4.5 + 14 + 1 + 3 = 22.5.
    const double left = rect.center().x() - total / 2;
    toolbar::paintSymbol(p, QRectF(left, rect.center().y() - side / 2, side, side), symbol, color);
    // The chevron: a small bold "v" at 0.6.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The 0.6 multiplies the colour's own alpha, so a colour already at 0.5 gives a chevron at
    // 0.3.
    QPen pen(withAlpha(color, 0.6 * color.alphaF()), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const double cx = left + side + spacing + chevron / 2;
    const double cy = rect.center().y() + 0.5;
    p.drawPolyline(QPolygonF({QPointF(cx - 2.5, cy - 1.3), QPointF(cx, cy + 1.3), QPointF(cx + 2.5, cy - 1.3)}));
    p.restore();
}

} // namespace

// --- GroupRow --------------------------------------------------------------------------------

GroupRow::GroupRow(const QString &title, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_ink(darkInk())
{
    // The title is kept as the button's text, which is what Toolbar::row() searches and what
    // refresh() replaces on the Today row.
    setText(title);
    // A click on a row must not take the keyboard focus from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GroupRow::setOn(bool on)
{
    // refresh() calls this for each row on many signals; an unchanged value costs no repaint.
    if (m_on == on)
        return;
    m_on = on;
    update();
}

void GroupRow::setInk(const QColor &ink)
{
    if (m_ink == ink)
        return;
    m_ink = ink;
    update();
}

void GroupRow::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

QColor GroupRow::fill() const
{
    return m_on ? withAlpha(accent(), 0.35) : withAlpha(m_ink, 0.05);
}

QSize GroupRow::sizeHint() const
{
    const QFontMetrics fm(font());
    // The row is as tall as the larger of the text and the 14 pixel symbol, plus 5 above and
    // below: a font height of 12 gives 24, one of 17 gives 27.
    const int h = std::max(fm.height(), 14) + 10;
    return {7 + 14 + 6 + fm.horizontalAdvance(text()) + 7, h};
}

QSize GroupRow::minimumSizeHint() const
{
    // The width may shrink to 40 whatever the title's length, since paintEvent() elides the text;
    // the height may not shrink.
    return {40, sizeHint().height()};
}

bool GroupRow::hitButton(const QPoint &pos) const
{
    return rect().contains(pos); // the whole row, the empty part right of the title too
}

void GroupRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    p.fillPath(shape, fill());
    // The pressed shade is laid over the normal fill, so a row that is on still shows as on while
    // held down.
    if (isDown())
        p.fillPath(shape, withAlpha(m_ink, 0.08));
    const QRectF inner = QRectF(rect()).adjusted(7, 5, -7, -5);
    toolbar::paintSymbol(p, QRectF(inner.left(), inner.center().y() - 7, 14, 14), m_symbol, m_ink);
    p.setPen(m_ink);
    p.setFont(font());
    // Starts after the symbol (14) and its gap (6), and takes back the 5 pixel margins above and
    // below so the text has the full row height. A row 200 wide leaves 200 - 14 - 20 = 166 for the
    // title before it is elided.
    const QRectF textRect = inner.adjusted(14 + 6, -5, 0, 5);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

// --- Toolbar ---------------------------------------------------------------------------------

Toolbar::Toolbar(const FrameLinks &links, QWidget *parent)
    : QWidget(parent), m_links(links), m_state(links.state), m_ui(links.ui),
      m_neighbours(ToolbarNeighbours::shared())
{
    // Created before the buttons, so it lies lowest among the children and the symbols are drawn
    // over it.
    m_highlight = new Highlight(this);
    m_spring = new SpringAnimator(this);
    // The four channels are x, y, width and height, in that order; moveHighlight() fills them by
    // the same indexes.
    for (int i = 0; i < 4; ++i)
        m_spring->addChannel(0, 0.05);
    connect(m_spring, &SpringAnimator::stepped, this, [this] {
        m_highlight->setGeometry(QRectF(m_spring->value(0), m_spring->value(1), m_spring->value(2),
                                        m_spring->value(3)).toRect());
    });

    m_row = new QHBoxLayout(this);
    m_row->setSpacing(kSpacing);
    m_row->setContentsMargins(0, 0, 0, 0);

    const Tool tools[3] = {Tool::Select, Tool::Note, Tool::Text};
    for (int i = 0; i < 3; ++i) {
        const Tool tool = tools[i];
        ToolButton *b = makeButton(toolbar::toolTip(tool));
        b->setFixedSize(kToolSize);
        // The colour handed to the painter is ignored: toolColor() is asked at each paint, because
        // the active tool needs dark ink on the accent highlight. A tool change therefore needs a
        // repaint, not a new painter.
        b->setLabelPainter([this, tool](QPainter &p, const QRectF &r, const QColor &) {
            const QRectF icon(r.center().x() - kSymbolPx / 2.0, r.center().y() - kSymbolPx / 2.0,
                              kSymbolPx, kSymbolPx);
            toolbar::paintSymbol(p, icon, toolbar::toolSymbol(tool), toolColor(tool));
        });
        connect(b, &QAbstractButton::clicked, this, [this, tool] { tap(tool); });
        m_tools[i] = b;
        m_row->addWidget(b, 0, Qt::AlignVCenter);
    }

    // Draw and insert sit in a widget of their own so the tour can mark both as one target. The
    // draw button is thus not a direct child of the toolbar, which moveHighlight() has to allow
    // for.
    m_drawGroup = new QWidget(this);
    auto *group = new QHBoxLayout(m_drawGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(kSpacing);
    m_drawButton = makeButton(QStringLiteral("Draw: pen, eraser and shapes"));
    m_drawButton->setFixedSize(kMenuSize);
    m_drawButton->setLabelPainter([this](QPainter &p, const QRectF &r, const QColor &) {
        // Dark ink applies while a draw tool is active, as the highlight is then behind this
        // button.
        paintMenuLabel(p, r, drawSymbol(), m_ui.drawTools() ? darkInk() : ink());
    });
    connect(m_drawButton, &QAbstractButton::clicked, this,
            [this] { toggle(m_ui, &BoardUI::showDraw, &BoardUI::setShowDraw); });
    m_insertButton = makeButton(QStringLiteral("Add an image, a file or dictate"));
    m_insertButton->setFixedSize(kMenuSize);
    m_insertButton->setLabelPainter([](QPainter &p, const QRectF &r, const QColor &color) {
        paintMenuLabel(p, r, QStringLiteral("plus.square.on.square"), color);
    });
    connect(m_insertButton, &QAbstractButton::clicked, this,
            [this] { toggle(m_ui, &BoardUI::showInsert, &BoardUI::setShowInsert); });
    group->addWidget(m_drawButton, 0, Qt::AlignVCenter);
    group->addWidget(m_insertButton, 0, Qt::AlignVCenter);
    m_row->addWidget(m_drawGroup, 0, Qt::AlignVCenter);

    m_row->addSpacing(6);
    m_row->addStretch(1);

    if (m_neighbours.makeAIButton) {
        AIButtonFields fields;
        fields.state = &m_state;
        fields.ui = &m_ui;
        // The fields hold callbacks rather than values, so the button gets the width, selection
        // and ink as they are when it asks.
        fields.boardWidth = [this] { return boardWidth(); };
        fields.selected = [this]() -> std::optional<QUuid> {
            const QUuid id = m_ui.selected();
            // BoardUI says "nothing selected" with a null id, while the field expects an empty
            // optional.
            return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
        };
        fields.onOpenBoard = [this](const QString &key) { openBoardFromAI(key); };
        fields.fg = [this] { return ink(); };
        m_aiButton = m_neighbours.makeAIButton(fields, this);
        // The factory may return null even when it is present, and then the row simply has no AI
        // button.
        if (m_aiButton)
            m_row->addWidget(m_aiButton, 0, Qt::AlignVCenter);
    }

    const auto iconButton = [this](const QString &symbol, const QString &tip) {
        ToolButton *b = makeButton(tip);
        b->setFixedSize(kToolSize);
        b->setLabelPainter([symbol](QPainter &p, const QRectF &r, const QColor &color) {
            toolbar::paintSymbol(p, QRectF(r.center().x() - kSymbolPx / 2.0, r.center().y() - kSymbolPx / 2.0,
                                           kSymbolPx, kSymbolPx),
                                 symbol, color);
        });
        m_row->addWidget(b, 0, Qt::AlignVCenter);
        return b;
    };
    m_undo = iconButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo (Ctrl+Z)"));
    connect(m_undo, &QAbstractButton::clicked, &m_state, &AppState::undo);
    m_redo = iconButton(QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo (Ctrl+Shift+Z)"));
    connect(m_redo, &QAbstractButton::clicked, &m_state, &AppState::redo);
    m_moreButton = iconButton(QStringLiteral("ellipsis.circle"),
                              QStringLiteral("More: Today, all notes, export, settings"));
    connect(m_moreButton, &QAbstractButton::clicked, this,
            [this] { toggle(m_ui, &BoardUI::showMore, &BoardUI::setShowMore); });

    // The popovers anchor to the buttons made above, and refresh() at the end of the constructor
    // uses the popovers and m_hint without null checks, so they have to be built between the two.
    buildDrawPopover();
    buildInsertPopover();
    buildMorePopover();

    TourTargets &tour = TourTargets::shared();
    tour.mark(QStringLiteral("select"), m_tools[0]);
    tour.mark(QStringLiteral("note"), m_tools[1]);
    tour.mark(QStringLiteral("text"), m_tools[2]);
    tour.mark(QStringLiteral("draw"), m_drawGroup);
    tour.mark(QStringLiteral("more"), m_moreButton);

    if (m_neighbours.voice) {
        m_dictation = new NoteDictation(m_state, m_ui, *m_neighbours.voice, this);
        // The empty note made for a dictation that could not start goes again.
        connect(m_dictation, &NoteDictation::couldNotStart, this, [this](const QUuid &id) {
            // Only the note that dictate() made itself may be removed. After dictating into a note
            // already being edited m_dictatedNote is null, so a failure there leaves that note
            // alone.
            if (id.isNull() || id != m_dictatedNote)
                return;
            m_dictatedNote = QUuid();
            for (const BoardItem &item : m_state.board().items) {
                // A note that has gained text in the meantime is kept.
                if (item.id == id && item.text.isEmpty()) {
                    // Focus and selection are released before the removal, so neither names an
                    // item that is gone.
                    m_links.setFocused(QUuid());
                    m_ui.setSelected(QUuid());
                    m_state.removeItem(id);
                    // Leaves the loop at once, since the removal may change the list being walked.
                    break;
                }
            }
        });
    }

    // A popover never outlives the window's showing (nor appears while it grows or shrinks).
    connect(&m_ui, &BoardUI::shownChanged, this, [this](bool shown) {
        if (!shown)
            Popover::closeAll(window());
    });
    // This is the one place where the highlight slides; calls after layout, resize and show put it
    // down without motion.
    connect(&m_ui, &BoardUI::toolChanged, this, [this] {
        refresh();
        moveHighlight(true);
    });
    connect(&m_ui, &BoardUI::shapeKindChanged, this, &Toolbar::refresh);
    connect(&m_ui, &BoardUI::windowColorChanged, this, &Toolbar::refresh);
    connect(&m_ui, &BoardUI::showInsertChanged, this, &Toolbar::refresh);
    connect(&m_ui, &BoardUI::showMoreChanged, this, &Toolbar::refresh);
    connect(&m_ui, &BoardUI::showSettingsChanged, this, &Toolbar::refresh);
    connect(&m_state, &AppState::todayChanged, this, &Toolbar::refresh);
    refresh();
}

Toolbar::~Toolbar() = default;

ToolButton *Toolbar::makeButton(const QString &tip)
{
    auto *b = new ToolButton(this);
    b->setPadding(QMargins());
    b->setToolTip(tip);
    return b;
}

// Pen, eraser and shapes have no button of their own and give null, which highlightTarget() takes
// as a sign to use the draw button.
ToolButton *Toolbar::toolButton(Tool tool) const
{
    switch (tool) {
    case Tool::Select: return m_tools[0];
    case Tool::Note: return m_tools[1];
    case Tool::Text: return m_tools[2];
    default: return nullptr;
    }
}

QColor Toolbar::ink() const
{
    return inkFor(m_ui.windowColor());
}

QColor Toolbar::toolColor(Tool tool) const
{
    return m_ui.tool() == tool ? darkInk() : ink();
}

QString Toolbar::drawSymbol() const
{
    return toolbar::drawSymbol(m_ui.tool(), m_ui.shapeKind());
}

QWidget *Toolbar::highlightTarget() const
{
    if (ToolButton *b = toolButton(m_ui.tool()))
        return b;
    return m_drawButton;
}

void Toolbar::moveHighlight(bool animate)
{
    QWidget *target = highlightTarget();
    // mapTo() is needed because the draw button lies inside m_drawGroup, and its own position
    // would be relative to that group.
    const QRect r(target->mapTo(this, QPoint(0, 0)), target->size());
    const double to[4] = {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
    // The highlight jumps when there is no valid starting place: before its first placement while
    // visible, or when the toolbar is hidden. Otherwise it would slide in from the corner.
    if (!animate || !m_highlightPlaced || !isVisible()) {
        for (int i = 0; i < 4; ++i)
            m_spring->jumpTo(i, to[i]);
        m_highlight->setGeometry(r);
        // Stays false after a placement made while hidden, so the first placement on screen is a
        // jump too.
        m_highlightPlaced = isVisible();
        return;
    }
    for (int i = 0; i < 4; ++i)
        m_spring->animateTo(i, to[i], kToolSpring);
}

void Toolbar::finishHighlight()
{
    m_spring->finish();
}

QLabel *Toolbar::groupTitle(const QString &title)
{
    auto *label = new QLabel(title.toUpper());
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(10);
    f.setBold(true);
    label->setFont(f);
    // Kept in a list so that refresh() can give the titles a colour derived from the window's ink.
    m_titles.push_back(label);
    return label;
}

// `on` is kept and asked again at each refresh(), while `action` runs on a click. The row has no
// parent yet; it gets one when the caller adds it to a popover or layout.
GroupRow *Toolbar::groupRow(const QString &title, const QString &symbol, std::function<bool()> on,
                            std::function<void()> action)
{
    auto *row = new GroupRow(title, symbol);
    connect(row, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    m_rows.push_back({row, std::move(on)});
    return row;
}

GroupRow *Toolbar::row(const QString &title) const
{
    // Compares with the title shown at the moment, so the Today row is found only under the
    // wording of its current state. An unknown title gives null.
    for (const RowState &r : m_rows) {
        if (r.row->text() == title)
            return r.row;
    }
    return nullptr;
}

// The member pointers let one function serve the draw, insert and more flags. The flag is flipped
// rather than the popover opened, since the popover is bound to the flag.
void Toolbar::toggle(BoardUI &ui, bool (BoardUI::*get)() const, void (BoardUI::*set)(bool))
{
    (ui.*set)(!(ui.*get)());
}

void Toolbar::buildDrawPopover()
{
    m_drawPopover = new Popover(this, kDrawWidth);
    m_drawPopover->setAnchor(m_drawButton);
    // Asked through a callback, so the popover can follow the window's state as it is at that
    // time.
    m_drawPopover->setAllowed([this] { return m_ui.shown(); });
    m_drawPopover->addWidget(groupTitle(QStringLiteral("Draw")));
    m_drawPopover->addWidget(groupRow(QStringLiteral("Pen"), QStringLiteral("pencil.tip"),
                                      [this] { return m_ui.tool() == Tool::Pen; },
                                      [this] { pickTool(Tool::Pen); }));
    m_drawPopover->addWidget(groupRow(QStringLiteral("Eraser (pen strokes)"), QStringLiteral("eraser"),
                                      [this] { return m_ui.tool() == Tool::Eraser; },
                                      [this] { pickTool(Tool::Eraser); }));
    m_drawPopover->addSpacing(4);
    m_drawPopover->addWidget(groupTitle(QStringLiteral("Shapes")));
    for (ShapeKind shape : {ShapeKind::Rect, ShapeKind::Oval, ShapeKind::Arrow}) {
        // A shape row is on only when the shape tool is active and the kind matches. With the
        // eraser active no shape row is on, though the last kind is still remembered.
        m_drawPopover->addWidget(groupRow(
            toolbar::shapeTitle(shape), toolbar::shapeSymbol(shape),
            [this, shape] { return m_ui.tool() == Tool::Shape && m_ui.shapeKind() == shape; },
            [this, shape] { pickShape(shape); }));
    }
    m_drawPopover->bind(&m_ui, &BoardUI::showDraw, &BoardUI::setShowDraw, &BoardUI::showDrawChanged);
}

void Toolbar::buildInsertPopover()
{
    m_insertPopover = new Popover(this, kInsertWidth);
    m_insertPopover->setAnchor(m_insertButton);
    m_insertPopover->setAllowed([this] { return m_ui.shown(); });
    m_insertPopover->addWidget(groupTitle(QStringLiteral("Add")));
    m_insertPopover->addWidget(groupRow(QStringLiteral("Image or file…"), QStringLiteral("photo"),
                                        [] { return false; }, [this] {
                                            // The popover is closed first, so it is not left open
                                            // beside the file dialog.
                                            m_ui.setShowInsert(false);
                                            pickImage();
                                        }));
    GroupRow *dictateRow = groupRow(QStringLiteral("Dictate a note"), QStringLiteral("mic"),
                                    [] { return false; }, [this] {
                                        m_ui.setShowInsert(false);
                                        dictate();
                                    });
    dictateRow->setVisible(m_neighbours.voice != nullptr);
    m_insertPopover->addWidget(dictateRow);
    m_insertPopover->addSpacing(2);
    m_hint = new QLabel(QStringLiteral("You can also drag images, files, links and text onto the board."));
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    QFont f = m_hint->font();
    f.setPixelSize(10);
    m_hint->setFont(f);
    m_insertPopover->addWidget(m_hint);
    m_insertPopover->bind(&m_ui, &BoardUI::showInsert, &BoardUI::setShowInsert,
                          &BoardUI::showInsertChanged);
}

void Toolbar::buildMorePopover()
{
    m_morePopover = new Popover(this, kMoreWidth);
    m_morePopover->setAnchor(m_moreButton);
    m_morePopover->setAllowed([this] { return m_ui.shown(); });
    m_morePopover->addWidget(groupTitle(QStringLiteral("Boards")));
    // The title given here is only a start value; refresh() finds the row by its object name and
    // sets the wording for the current state.
    GroupRow *today = groupRow(toolbar::todayRowTitle(false), QStringLiteral("calendar"),
                               [this] { return m_state.today(); }, [this] {
                                   m_ui.setShowMore(false);
                                   // The items shown are about to change, so focus and selection
                                   // are dropped before the switch.
                                   m_links.setFocused(QUuid());
                                   m_ui.setSelected(QUuid());
                                   m_state.toggleToday();
                               });
    today->setObjectName(QStringLiteral("todayRow"));
    m_morePopover->addWidget(today);
    m_morePopover->addWidget(groupRow(QStringLiteral("All notes and search  Ctrl+K"),
                                      QStringLiteral("square.grid.2x2"), [] { return false; },
                                      [this] {
                                          m_ui.setShowMore(false);
                                          // The callback is optional; without it the row only
                                          // closes the popover.
                                          if (m_ui.onShowAll)
                                              m_ui.onShowAll();
                                      }));

    // Markdown export, when this build has it.
    auto *exportSection = new QWidget;
    auto *exportColumn = new QVBoxLayout(exportSection);
    exportColumn->setContentsMargins(0, 4, 0, 0);
    exportColumn->setSpacing(Popover::kSpacing);
    exportColumn->addWidget(groupTitle(QStringLiteral("Export (Markdown)")));
    // `command` points to a member of ToolbarNeighbours, so one helper serves the three exports.
    // It is looked up at the click, and an empty one leaves just the closing of the popover.
    const auto exportRow = [this, exportColumn](const QString &title, const QString &symbol,
                                                std::function<void(AppState &)> ToolbarNeighbours::*command) {
        exportColumn->addWidget(groupRow(title, symbol, [] { return false; }, [this, command] {
            m_ui.setShowMore(false);
            if (const auto &run = m_neighbours.*command)
                run(m_state);
        }));
    };
    exportRow(QStringLiteral("Copy this board"), QStringLiteral("doc.on.doc"), &ToolbarNeighbours::copyBoard);
    exportRow(QStringLiteral("Save this board…"), QStringLiteral("square.and.arrow.down"),
              &ToolbarNeighbours::saveBoard);
    exportRow(QStringLiteral("Save all boards…"), QStringLiteral("folder"), &ToolbarNeighbours::saveAll);
    exportSection->setVisible(m_neighbours.hasExport());
    m_morePopover->addWidget(exportSection);

    // Settings, when this build has the settings panel.
    auto *settingsSection = new QWidget;
    auto *settingsColumn = new QVBoxLayout(settingsSection);
    settingsColumn->setContentsMargins(0, 0, 0, 0);
    settingsColumn->setSpacing(Popover::kSpacing);
    settingsColumn->addSpacing(2);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    settingsColumn->addWidget(divider);
    settingsColumn->addSpacing(2);
    settingsColumn->addWidget(groupRow(QStringLiteral("Settings…"), QStringLiteral("gearshape"),
                                       [] { return false; }, [this] { openSettingsLater(); }));
    settingsSection->setVisible(bool(m_neighbours.makeSettings));
    m_morePopover->addWidget(settingsSection);
    m_morePopover->bind(&m_ui, &BoardUI::showMore, &BoardUI::setShowMore, &BoardUI::showMoreChanged);

    // The second popover on the same button holds the settings panel.
    m_settingsPopover = new Popover(this, 0);
    m_settingsPopover->setAnchor(m_moreButton);
    m_settingsPopover->setAllowed([this] { return m_ui.shown(); });
    if (m_neighbours.makeSettings) {
        // The factory may give no panel; the popover is still bound and refresh() can still colour
        // it.
        if (QWidget *panel = m_neighbours.makeSettings(m_ui, settingsActions(), m_settingsPopover))
            m_settingsPopover->addWidget(panel);
    }
    m_settingsPopover->bind(&m_ui, &BoardUI::showSettings, &BoardUI::setShowSettings,
                            &BoardUI::showSettingsChanged);
}

SettingsActions Toolbar::settingsActions()
{
    SettingsActions a;
    a.fit = [this] { return m_ui.fit(); };
    a.setFit = [this](bool on) {
        // toggleFit() flips the state, so it may run only when the wanted value differs. With fit
        // already on, setFit(true) would otherwise turn it off.
        if (on != m_ui.fit())
            toggleFit();
    };
    // Focus and selection are let go and the panel is closed before the clearing, so nothing still
    // refers to the items when they go.
    a.onClear = [this] {
        m_links.setFocused(QUuid());
        m_ui.setSelected(QUuid());
        m_ui.setShowSettings(false);
        m_state.clearAll();
    };
    a.onCopyMarkdown = [this] {
        if (m_neighbours.copyBoard)
            m_neighbours.copyBoard(m_state);
        m_ui.setShowSettings(false);
    };
    a.onExport = [this] {
        m_ui.setShowSettings(false);
        if (m_neighbours.saveBoard)
            m_neighbours.saveBoard(m_state);
    };
    a.onExportAll = [this] {
        m_ui.setShowSettings(false);
        if (m_neighbours.saveAll)
            m_neighbours.saveAll(m_state);
    };
    return a;
}

// Brings the looks of buttons, rows, titles and popovers in line with the current state. It keeps
// no state of its own, so it may be called at any time once the constructor has built the
// popovers.
void Toolbar::refresh()
{
    const QColor fg = ink();
    for (ToolButton *b : m_tools)
        b->setLook({false, fg});
    m_drawButton->setLook({false, fg});
    m_insertButton->setLook({m_ui.showInsert(), fg});
    m_undo->setLook({false, fg});
    m_redo->setLook({false, fg});
    m_moreButton->setLook({m_ui.showMore() || m_ui.showSettings(), fg});
    // A tool change can leave the look just set identical, yet the label painters read the tool
    // themselves, so the repaint is asked for explicitly.
    for (ToolButton *b : m_tools)
        b->update();
    m_drawButton->update();
    for (const RowState &r : m_rows) {
        r.row->setInk(fg);
        // Each row's stored condition is evaluated here, so a new condition is seen only if some
        // signal leads to refresh().
        r.row->setOn(r.on());
    }
    if (GroupRow *today = m_morePopover->findChild<GroupRow *>(QStringLiteral("todayRow")))
        today->setText(toolbar::todayRowTitle(m_state.today()));
    QPalette secondary;
    // Titles and hint use the ink at 0.55, so they stay fainter than the rows on light and dark
    // windows alike.
    secondary.setColor(QPalette::WindowText, withAlpha(fg, 0.55));
    for (QLabel *title : m_titles)
        title->setPalette(secondary);
    m_hint->setPalette(secondary);
    const QColor window = colorFromHex(m_ui.windowColor());
    for (Popover *p : {m_drawPopover, m_insertPopover, m_morePopover, m_settingsPopover})
        p->setColor(window);
    if (auto *divider = m_morePopover->findChild<QFrame *>(QStringLiteral("settingsDivider"))) {
        QPalette line;
        line.setColor(QPalette::WindowText, withAlpha(fg, 0.18));
        divider->setPalette(line);
    }
}

void Toolbar::clearFirstResponder()
{
    // The window itself may have no focus widget, in which case there is nothing to clear.
    if (QWidget *w = window(); w && w->focusWidget())
        w->focusWidget()->clearFocus();
}

void Toolbar::tap(Tool tool)
{
    m_ui.setTool(tool);
    // Going back to Select keeps the focus and selection as they are; the other tools start with
    // both cleared.
    if (tool == Tool::Select)
        return;
    m_links.setFocused(QUuid());
    m_ui.setSelected(QUuid());
    clearFirstResponder();
}

void Toolbar::pickTool(Tool tool)
{
    // Unlike tap(), this is reached from the draw popover, so that is closed before the tool
    // changes.
    m_ui.setShowDraw(false);
    m_ui.setTool(tool);
    m_links.setFocused(QUuid());
    m_ui.setSelected(QUuid());
    m_ui.setMulti({});
    clearFirstResponder();
}

void Toolbar::pickShape(ShapeKind shape)
{
    // The kind is set before the tool, so the refresh caused by the tool change already shows the
    // new shape's symbol and row.
    m_ui.setShapeKind(shape);
    pickTool(Tool::Shape);
}

void Toolbar::pickImage()
{
    m_ui.setTool(Tool::Select);
    // One dialog at a time: a second request brings the open one to the front.
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    auto *dialog = new QFileDialog(window(), QStringLiteral("Choose images or files to add to the board"),
                                   toolbar::pictureFolder());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const QString all = QStringLiteral("All files (*)");
    dialog->setNameFilters({QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff *.heic *.svg)"),
                            QStringLiteral("PDF documents (*.pdf)"), all});
    // The dialog starts by showing everything; the image and PDF filters are there to narrow the
    // list.
    dialog->selectNameFilter(all);
    // The board panel stays above other windows; the dialog must stand above it.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    // The dialog drawn by Qt itself reports the chosen files only as paths (filesSelected); a
    // desktop's own dialog reports them both ways.
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &files) {
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        // Adding waits for the next turn of the event loop, when the dialog's signal has returned.
        // With `this` as context the call is dropped if the toolbar is destroyed first.
        QTimer::singleShot(0, this, [this, urls] {
            // The result is optional, so the selection changes only when something was added.
            if (const auto id = m_state.add(urls, m_links.dropPoint()))
                m_ui.setSelected(*id);
        });
    });
    m_dialog = dialog;
    // open() returns at once; the chosen files arrive later through filesSelected.
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

void Toolbar::dictate()
{
    const bool editing = !m_ui.editing().isNull();
    // Forgets the note of an earlier dictation, so a failure now cannot remove that one.
    m_dictatedNote = QUuid();
    if (!editing) {
        const QSizeF ref = m_links.refSize(m_ui.lastBoardSize);
        const BoardItem note = toolbar::dictatedNote(ref, m_ui.color(), nowDate());
        // The id is remembered before anything starts, as the couldNotStart handler recognises the
        // note by it.
        m_dictatedNote = note.id;
        m_links.add(note);
    }
    const quint64 hides = m_hides;
    // The wait depends on whether a note was already being edited or one has just been added and
    // still has to become the edited note.
    QTimer::singleShot(toolbar::dictationDelayMs(editing), this, [this, hides] {
        // The count catches a hide followed by a show: captured at 3, it is 4 after the hide and
        // stays 4 after the show, while a visibility check alone would pass.
        if (hides != m_hides || !window()->isVisible())
            return;
        window()->activateWindow();
        // Read again after the wait, because the note just added was not being edited when
        // dictate() ran. If none is being edited by now, nothing starts.
        const QUuid target = m_ui.editing();
        if (m_dictation && !target.isNull())
            m_dictation->start(target);
    });
}

double Toolbar::boardWidth() const
{
    return toolbar::boardWidth(m_ui.fit(), m_ui.lastBoardSize, m_links.refSize(m_ui.lastBoardSize));
}

void Toolbar::toggleFit()
{
    const QSizeF area = m_ui.lastBoardSize;
    if (m_ui.fit()) {
        // The scale is worked out from the reference size before setFit() and syncRef() run, since
        // either may change what refSize() answers. When there is no scale the items keep their
        // size.
        if (const auto f = toolbar::fitOffScale(area, m_links.refSize(area)))
            m_state.scaleAll(*f);
        m_ui.setFit(false);
        m_links.syncRef(area);
    } else {
        // The reference is brought to the area while fit is still off. The other branch calls
        // syncRef() after switching fit off, so in both directions it runs with fit off.
        m_links.syncRef(area);
        m_ui.setFit(true);
    }
}

void Toolbar::openBoardFromAI(const QString &key)
{
    AllNotesModel *model = m_ui.allNotes;
    if (!model)
        return;
    model->reload();
    // Search text and kind are reset so that a filter left from earlier cannot hide the board
    // asked for; the overview is shown only once the key is set.
    model->setSearch(QString());
    model->setKind(std::nullopt);
    model->setOpenKey(key);
    m_ui.setShowAll(true);
}

void Toolbar::openSettingsLater()
{
    // Both popovers hang on the same button, so the first is closed and the settings follow after
    // a delay.
    m_ui.setShowMore(false);
    const quint64 hides = m_hides;
    QTimer::singleShot(kSettingsDelayMs, this, [this, hides] {
        // Nothing once the window has hidden or started to shrink meanwhile.
        if (hides != m_hides || !isVisible() || !m_ui.shown())
            return;
        m_ui.setShowSettings(true);
    });
}

bool Toolbar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Hide:
        // Only ever counted up. The delayed steps in dictate() and openSettingsLater() compare it
        // with the value they captured.
        ++m_hides;
        break;
    case QEvent::Show:
        // Waits one turn of the event loop, so the layout work due with the showing can finish
        // before the target is measured.
        QTimer::singleShot(0, this, [this] { moveHighlight(false); });
        break;
    case QEvent::LayoutRequest:
        QWidget::event(event);
        moveHighlight(false);
        // The base class has already had this event; going on to the end would hand it over a
        // second time.
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void Toolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Settles the row's layout first, so that moveHighlight() measures the button where it now
    // stands.
    m_row->activate();
    moveHighlight(false);
}

} // namespace corkle
