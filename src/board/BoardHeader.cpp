/*
 * Builds a board's two title bars, the full header and the compact one, and keeps them in step
 * with AppState and BoardUI. Clicks and typing go out through FrameLinks or straight to those two
 * models; the models' signals then lead back to a refresh that reads the state anew, so the click
 * handlers do not touch the widgets themselves. In the header, refresh decides texts and
 * visibility, while refreshLook applies the ink colour and then runs refresh. Each bar also keeps
 * a drag area stretched beneath its controls.
 */
#include "board/BoardHeader.h"

#include "board/FrameRules.h"
#include "board/FrameWidgets.h"
#include "model/AppState.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "ui/Icons.h"
#include "ui/TourTargets.h"
#include "ui/WindowDragArea.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace corkle {

namespace {

// The context symbol: 12 px at 55 % of the ink; takes no clicks.
class SymbolView : public QWidget
{
public:
    explicit SymbolView(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(const QString &symbol, const QColor &ink)
    {
        // The header calls this on every refresh, so an unchanged symbol and ink cost no repaint.
        if (symbol == m_symbol && ink == m_ink)
            return;
        m_symbol = symbol;
        m_ink = ink;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(0.55);
        // The 12 px symbol is centred in the 16 px widget by the 2 px offset.
        icons::paint(p, QRectF(2, 2, 12, 12), m_symbol, m_ink);
    }

private:
    QString m_symbol;
    QColor m_ink;
};

// "On every app": dark text on an accent capsule; takes no clicks.
class Badge : public QWidget
{
public:
    explicit Badge(QWidget *parent) : QWidget(parent)
    {
        setFont(framePixelFont(font(), 10, QFont::DemiBold));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    static QString text() { return QStringLiteral("On every app"); }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // The 14 leaves about 7 px beside the text at each end, and the 6 leaves 3 px above and
        // below. The Fixed size policy makes the layout keep to this size.
        return QSize(fm.horizontalAdvance(text()) + 14 + 1, fm.height() + 6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        const QRectF r(rect());
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(capsule, frame::accentColor());
        p.setPen(frame::darkInkColor());
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// The Page/Site switch's ground: a capsule of the ink at 8 %.
class Capsule : public QWidget
{
public:
    explicit Capsule(QWidget *parent) : QWidget(parent) {}
    // Assigning this does not repaint; whoever changes it must call update() afterwards, as
    // refreshLook does.
    QColor fill;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        const QRectF r(rect());
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(capsule, fill);
    }
};

// Replaces the colour's own alpha rather than scaling it. The colour comes in by value, so the
// caller's stays as it was.
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

} // namespace

// Both bars make their pin button here. The click captures the AppState pointer and not `links`,
// which is only a reference parameter, so the AppState must outlive the button. The click changes
// the state alone: the owner has to call refreshPinButton when the pinned state or the ink
// changes.
ToolButton *makePinButton(const FrameLinks &links, QWidget *parent)
{
    auto *pin = symbolToolButton(QStringLiteral("pin"), 11, QSize(22, 18), parent);
    AppState *state = &links.state;
    QObject::connect(pin, &QAbstractButton::clicked, pin, [state] { state->togglePin(); });
    refreshPinButton(pin, links);
    return pin;
}

// Brings symbol, look and tooltip in line with the pinned state together, so the three cannot
// disagree. The ink is read anew here, which also makes this the way to recolour the button.
void refreshPinButton(ToolButton *pin, const FrameLinks &links)
{
    const bool pinned = links.state.pinned();
    setToolButtonSymbol(pin, pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), 11);
    pin->setLook({pinned, links.ink()});
    pin->setToolTip(pinned ? QStringLiteral("Pinned: this board stays on every app and tab. Click to go back to one "
                                            "board per page.")
                           : QStringLiteral("Pin: keep this board on every app and tab"));
}

// The ink is read once, when the button is made; the bars set ink and ground again when they
// refresh their colours.
SymbolButton *makeCloseButton(const FrameLinks &links, QWidget *parent)
{
    auto *close = new SymbolButton(QStringLiteral("xmark"), 9, QSize(20, 20), parent);
    close->setToolTip(QStringLiteral("Close board"));
    const QColor ink = links.ink();
    close->setInk(ink);
    close->setGround(SymbolButton::Ground::Circle, withAlpha(ink, 0.1));
    BoardUI *ui = &links.ui;
    QObject::connect(close, &QAbstractButton::clicked, close, [ui] {
        // The handler is looked up at the time of the click, so it may be set after the button was
        // made; while it is empty a click does nothing.
        if (ui->onClose)
            ui->onClose();
    });
    return close;
}

// --- Header -----------------------------------------------------------------------------------------

BoardHeader::BoardHeader(const FrameLinks &links, QWidget *parent) : QWidget(parent), m_links(links)
{
    setFixedHeight(frame::kHeaderHeight);
    // The drag area is not put in the layout; resizeEvent gives it the whole header and lowers it
    // beneath the controls.
    m_drag = new WindowDragArea(this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);

    auto *symbol = new SymbolView(this);
    m_symbol = symbol;
    row->addWidget(symbol);

    // The title, or the field while it is edited.
    m_titleBox = new QWidget(this);
    // Presses on the title pass through to the drag area beneath it.
    m_titleBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *titles = new QVBoxLayout(m_titleBox);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(1);
    m_title = new LineLabel(13, QFont::DemiBold, m_titleBox);
    m_subtitle = new LineLabel(10, QFont::Normal, m_titleBox);
    // Equal stretches above and below centre the lines vertically, also when the subtitle is
    // hidden and the title stands alone.
    titles->addStretch();
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    titles->addStretch();
    m_titleBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(m_titleBox, 0);

    m_rename = new SymbolButton(QStringLiteral("pencil"), 11, QSize(18, 18), this);
    m_rename->setToolTip(QStringLiteral("Rename this board"));
    connect(m_rename, &QAbstractButton::clicked, this, [this] { m_links.startEditingTitle(); });
    row->addWidget(m_rename);
    m_addBoard = new SymbolButton(QStringLiteral("plus.rectangle.on.rectangle"), 11, QSize(20, 18), this);
    m_addBoard->setToolTip(QStringLiteral("Add another board to this page (the others stay)"));
    connect(m_addBoard, &QAbstractButton::clicked, this, [this] { m_links.addBoard(); });
    row->addWidget(m_addBoard);

    // The field and its save button sit in the same row as the title and its buttons. Hidden
    // widgets take no room in a layout, so refresh swaps the two sets by visibility alone.
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Board title"));
    m_field->setFont(framePixelFont(font(), 13, QFont::DemiBold));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // QLineEdit has no signal for Escape, so eventFilter watches for the key.
    m_field->installEventFilter(this);
    // textEdited is emitted for the user's typing but not for setText, so the draft written back
    // into the field below does not start a loop.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_links.ui.setTitleDraft(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_links.commitTitle(); });
    row->addWidget(m_field, 1);
    m_save = new SymbolButton(QStringLiteral("checkmark"), 11, QSize(18, 18), this);
    m_save->setToolTip(QStringLiteral("Save title"));
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_links.commitTitle(); });
    row->addWidget(m_save);

    m_badge = new Badge(this);
    row->addWidget(m_badge);

    m_back = new SymbolButton(QStringLiteral("arrow.uturn.backward"), 9, QSize(), this);
    m_back->setLabel(QStringLiteral("This page"), 10, QMargins(8, 3, 8, 3));
    m_back->setInk(frame::darkInkColor());
    m_back->setGround(SymbolButton::Ground::Capsule, frame::accentColor());
    m_back->setToolTip(QStringLiteral("You're editing a saved board. Click to go back to the board of what's in front."));
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_links.state.leaveStored(); });
    row->addWidget(m_back);

    auto *site = new Capsule(this);
    m_site = site;
    auto *seg = new QHBoxLayout(site);
    seg->setContentsMargins(2, 2, 2, 2);
    seg->setSpacing(2);
    m_page = new TextToolButton(QStringLiteral("Page"), 10, QFont::DemiBold, 7, 18, site);
    m_siteButton = new TextToolButton(QStringLiteral("Site"), 10, QFont::DemiBold, 7, 18, site);
    seg->addWidget(m_page);
    seg->addWidget(m_siteButton);
    // The flag says which scope the segment stands for, false for Page and true for Site;
    // scopeTapped compares it with the current mode.
    connect(m_page, &QAbstractButton::clicked, this, [this] { scopeTapped(false); });
    connect(m_siteButton, &QAbstractButton::clicked, this, [this] { scopeTapped(true); });
    site->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(site, 0, Qt::AlignVCenter);
    TourTargets::shared().mark(QStringLiteral("scope"), site);

    row->addStretch(1);
    // The stretch before this can shrink to nothing in a narrow window; the fixed spacing still
    // holds the two groups apart.
    row->addSpacing(8);

    m_zoomSlot = new QWidget(this);
    // The slot gets an empty layout without margins or spacing, so it adds no room of its own
    // around what is placed in it.
    auto *zoom = new QHBoxLayout(m_zoomSlot);
    zoom->setContentsMargins(0, 0, 0, 0);
    zoom->setSpacing(0);
    row->addWidget(m_zoomSlot);
    TourTargets::shared().mark(QStringLiteral("zoom"), m_zoomSlot);

    m_pin = makePinButton(m_links, this);
    row->addWidget(m_pin);

    m_hide = symbolToolButton(QStringLiteral("chevron.up"), 10, QSize(22, 18), this);
    m_hide->setToolTip(QStringLiteral("Hide the toolbar for more room"));
    connect(m_hide, &QAbstractButton::clicked, this, [this] { m_links.ui.setCompact(true); });
    row->addWidget(m_hide);

    m_close = makeCloseButton(m_links, this);
    row->addWidget(m_close);

    AppState &state = m_links.state;
    BoardUI &ui = m_links.ui;
    // A board change only sets the title again. The signals below can change which controls are
    // shown, so they run the whole refresh.
    connect(&state, &AppState::boardChanged, this, &BoardHeader::refreshTitle);
    connect(&state, &AppState::contextChanged, this, &BoardHeader::refresh);
    connect(&state, &AppState::frontChanged, this, &BoardHeader::refresh);
    connect(&state, &AppState::pinnedChanged, this, &BoardHeader::refresh);
    connect(&state, &AppState::todayChanged, this, &BoardHeader::refresh);
    connect(&state, &AppState::visitingChanged, this, &BoardHeader::refresh);
    connect(&state, &AppState::siteModesChanged, this, &BoardHeader::refresh);
    connect(&ui, &BoardUI::editingTitleChanged, this, [this](bool on) {
        // This comes first so that the field is already visible when the focus is asked for; when
        // editing ends, it brings the title back.
        refresh();
        if (on) {
            m_field->setText(m_links.ui.titleDraft());
            // The field has just appeared: it takes the keyboard on the next turn.
            QTimer::singleShot(0, m_field, [this] {
                // Editing may have ended again before this turn came, and a hidden field should
                // not be given the focus. The timer is tied to the field, so it does not fire once
                // the field is destroyed.
                if (m_links.ui.editingTitle()) {
                    m_field->setFocus(Qt::OtherFocusReason);
                    m_field->selectAll();
                }
            });
        }
    });
    connect(&ui, &BoardUI::titleDraftChanged, this, [this](const QString &text) {
        // While the user types, the draft comes back equal to the field's text. Setting it again
        // would move the cursor to the end, so only a draft changed elsewhere is written.
        if (m_field->text() != text)
            m_field->setText(text);
    });
    // Works out m_symbolName first, which refreshLook then hands to the symbol view along with the
    // ink.
    refresh();
    refreshLook();
}

void BoardHeader::refreshTitle()
{
    m_title->setText(m_links.title());
}

// Sets everything that depends on state, whichever signal led here, so it may run at any time and
// repeatedly. While the title is edited, the rename and add buttons, the way back and the
// Page/Site switch give their room to the field; the badge stays.
void BoardHeader::refresh()
{
    AppState &state = m_links.state;
    const bool editing = m_links.ui.editingTitle();
    m_symbolName = frame::contextSymbol(state.context().key);
    // The cast holds because the constructor stored a SymbolView in m_symbol.
    static_cast<SymbolView *>(m_symbol)->set(m_symbolName, m_links.ink());
    refreshTitle();
    m_subtitle->setText(state.context().subtitle);
    m_subtitle->setVisible(!state.context().subtitle.isEmpty());
    m_titleBox->setVisible(!editing);
    m_rename->setVisible(!editing);
    m_addBoard->setVisible(!editing);
    m_field->setVisible(editing);
    m_save->setVisible(editing);
    m_badge->setVisible(state.pinned());
    m_back->setVisible(state.visiting() && !editing);
    // The switch depends on the site in front as well as on the pinned, today and visiting states,
    // which is why the signals for all of these are connected to refresh.
    const bool site = frame::showSiteToggle(state.front().site, state.pinned(), state.today(), state.visiting());
    m_site->setVisible(site && !editing);
    m_site->setToolTip(frame::tipText(frame::siteToggleTip(state.front().site)));
    const bool siteMode = state.siteMode();
    // One segment is lit at a time: with siteMode false, Page gets true and Site gets false.
    m_page->setLook({!siteMode, m_links.ink()});
    m_siteButton->setLook({siteMode, m_links.ink()});
    refreshPinButton(m_pin, m_links);
}

// Applies the ink to the parts that refresh leaves alone. None of the signals connected in this
// class leads here, so after a change of ink it has to be called from outside.
void BoardHeader::refreshLook()
{
    const QColor ink = m_links.ink();
    static_cast<SymbolView *>(m_symbol)->set(m_symbolName, ink);
    m_title->setColor(ink);
    m_subtitle->setColor(ink, 0.5);
    m_rename->setInk(ink, 0.6);
    m_addBoard->setInk(ink, 0.6);
    m_save->setInk(ink);
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::Text, ink);
    // A transparent base lets the header show through behind the text being edited.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, withAlpha(ink, 0.45));
    m_field->setPalette(pal);
    static_cast<Capsule *>(m_site)->fill = withAlpha(ink, 0.08);
    m_site->update();
    m_hide->setLook({false, ink});
    m_close->setInk(ink);
    m_close->setGround(SymbolButton::Ground::Circle, withAlpha(ink, 0.1));
    // The two segments and the pin take their ink inside refresh, so it has to run for them to
    // follow the new colour.
    refresh();
}

// AppState is only asked to toggle, so a tap on the lit segment must stop early or it would switch
// to the other scope. With siteMode true, a tap on Site compares true with true and returns, while
// a tap on Page goes on to toggle.
void BoardHeader::scopeTapped(bool site)
{
    AppState &state = m_links.state;
    if (state.siteMode() == site)
        return; // the segment already on
    // Null ids clear the focus and the selection before the scope changes, so neither is carried
    // over to what is shown next.
    m_links.setFocused(QUuid());
    m_links.ui.setSelected(QUuid());
    state.toggleSiteMode();
}

// Keeps the drag area as large as the header. Lowering it puts it under its siblings, so the
// buttons and the field receive their clicks first.
void BoardHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_drag->setGeometry(rect());
    m_drag->lower();
}

bool BoardHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Returning true swallows the key after cancelling, so neither the field nor a parent acts
        // on the same Escape. Other keys go on to the field as usual.
        m_links.cancelTitle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- Compact bar -------------------------------------------------------------------------------------

CompactBar::CompactBar(const FrameLinks &links, QWidget *parent) : GlassPanel(10, parent), m_links(links)
{
    setFixedHeight(frame::kCompactHeight);
    m_drag = new WindowDragArea(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    m_title = new LineLabel(11, QFont::DemiBold, this);
    row->addWidget(m_title, 0);
    row->addStretch(1);
    row->addSpacing(8);
    // As in the header, a slot with a layout that adds no margins of its own.
    m_zoomSlot = new QWidget(this);
    auto *zoom = new QHBoxLayout(m_zoomSlot);
    zoom->setContentsMargins(0, 0, 0, 0);
    zoom->setSpacing(0);
    row->addWidget(m_zoomSlot);
    m_pin = makePinButton(m_links, this);
    row->addWidget(m_pin);
    m_show = symbolToolButton(QStringLiteral("chevron.down"), 10, QSize(22, 18), this);
    m_show->setToolTip(QStringLiteral("Show the toolbar"));
    // Only the flag in BoardUI changes here, the reverse of what the header's hide button does;
    // swapping the bars is not done in this handler.
    connect(m_show, &QAbstractButton::clicked, this, [this] { m_links.ui.setCompact(false); });
    row->addWidget(m_show);
    m_close = makeCloseButton(m_links, this);
    row->addWidget(m_close);

    // This bar has no subtitle, switch or title field, so it listens to fewer signals than the
    // header.
    connect(&m_links.state, &AppState::boardChanged, this, [this] { m_title->setText(m_links.title()); });
    connect(&m_links.state, &AppState::contextChanged, this, &CompactBar::refresh);
    connect(&m_links.state, &AppState::pinnedChanged, this, &CompactBar::refresh);
    refresh();
}

// Unlike the header, this bar sets texts and colours in one pass, so calling it is enough after a
// change of state or of ink.
void CompactBar::refresh()
{
    const QColor ink = m_links.ink();
    m_title->setText(m_links.title());
    m_title->setColor(ink, 0.8);
    refreshPinButton(m_pin, m_links);
    m_show->setLook({false, ink});
    m_close->setInk(ink);
    m_close->setGround(SymbolButton::Ground::Circle, withAlpha(ink, 0.1));
}

// The drag area is outside the layout here too, so it is resized by hand and kept beneath the
// buttons.
void CompactBar::resizeEvent(QResizeEvent *event)
{
    GlassPanel::resizeEvent(event);
    m_drag->setGeometry(rect());
    m_drag->lower();
}

} // namespace corkle
