/*
 * Builds the row of style controls and keeps it in step with the board and the shared BoardUI
 * state. Clicks go to StyleActions or flip a flag in BoardUI; the change signals of AppState and
 * BoardUI then lead back to refresh(), which reads the state afresh. The colour controls on the
 * left are built once, while the group on the right is rebuilt whenever the kind of selection
 * (Shape) changes. After a rebuild, refreshRight() sets texts and widths and fitRight() then
 * decides how many format buttons stay in the row, so that order matters. The popovers outlive the
 * rebuilds and are only given new anchors.
 */
#include "style/StyleBar.h"

#include "model/AppState.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "model/TextMeasure.h"
#include "style/ColorWheelPicker.h"
#include "style/FontControls.h"
#include "style/ReminderMenu.h"
#include "style/StyleActions.h"
#include "style/StyleSymbols.h"
#include "style/Swatch.h"
#include "style/WheelButton.h"
#include "text/RichNotes.h"
#include "ui/Popover.h"
#include "ui/ToolButtonStyle.h"
#include "ui/TourTargets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace corkle {

namespace {

// The rounded backing of the colour target buttons.
class TargetBacking : public QWidget
{
public:
    explicit TargetBacking(QWidget *parent) : QWidget(parent) {}
    // Set by StyleBar::refresh() through a cast of m_targetPicker, followed by update(); painting
    // uses it with its alpha replaced by 0.08.
    QColor ink;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = ink;
        c.setAlphaF(0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// Holds a popover's content with extra room on every side (the popover gives 10).
QWidget *inset(QWidget *content, int extra)
{
    // The box has no parent yet; the caller hands it to a popover at once. With an extra of 4, the
    // content ends up 14 from the popover's edge.
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(extra, extra, extra, extra);
    v->addWidget(content);
    return box;
}

// Centres a square of the given side in r, whatever the shape of r. In a rect of 24 by 20 at the
// origin, a side of 13 puts the square's corner at (5.5, 3.5).
void paintSymbol(QPainter &p, const QRectF &r, const QColor &c, StyleSymbol s, double side, double weight = 1.3)
{
    drawStyleSymbol(p, s, QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), c, weight);
}

} // namespace

StyleBar::StyleBar(AppState &state, BoardUI &ui, QWidget *parent)
    : QWidget(parent), m_state(state), m_ui(ui), m_actions(std::make_unique<StyleActions>(state, ui))
{
    setFixedHeight(kHeight);
    // Looks up the focus widget at the time of the call, so it works for a text field anywhere in
    // the application and does nothing when no widget has the focus.
    m_actions->clearFirstResponder = [] {
        if (QWidget *w = QApplication::focusWidget())
            w->clearFocus();
    };

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0); // the style row holds the insets
    m_row->setSpacing(7);

    // 1. Colour target picker.
    auto *backing = new TargetBacking(this);
    auto *pickerRow = new QHBoxLayout(backing);
    pickerRow->setContentsMargins(2, 2, 2, 2);
    pickerRow->setSpacing(2);
    // The order is fixed: index 0 is the note target and index 1 the text target, both in the
    // click handler below and in refresh().
    const std::array<std::pair<StyleSymbol, const char *>, 2> targets{
        std::pair{StyleSymbol::Note, "The colors paint the sticky note"},
        std::pair{StyleSymbol::TextFormat, "The colors paint only the text"}};
    for (size_t i = 0; i < 2; ++i) {
        auto *b = new ToolButton(backing);
        b->setFixedSize(24, 20);
        b->setToolTip(QString::fromUtf8(targets[i].second));
        b->setLabelPainter([s = targets[i].first](QPainter &p, const QRectF &r, const QColor &c) {
            paintSymbol(p, r, c, s, 13, 1.1);
        });
        m_target[i] = b;
        pickerRow->addWidget(b);
        const ColorTarget t = i == 0 ? ColorTarget::Note : ColorTarget::Text;
        connect(b, &QAbstractButton::clicked, this, [this, t] { m_ui.setColorTarget(t); });
    }
    m_targetPicker = backing;
    m_row->addWidget(backing);

    // 2. Palette swatches, 3. the custom swatch, 4. the wheel button.
    for (size_t i = 0; i < paletteColors().size(); ++i) {
        auto *s = new Swatch(paletteColors()[i], 16, this);
        m_swatches[i] = s;
        m_row->addWidget(s);
        connect(s, &QAbstractButton::clicked, this, [this, hex = paletteColors()[i]] { m_actions->pickColor(hex); });
    }
    // Shows a current colour that is not in the palette. It is visible only in that case, so it
    // can stay marked for good, and it lets the mouse through because there is nothing to pick.
    m_custom = new Swatch(QString(), 16, this);
    m_custom->setMarked(true);
    m_custom->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(m_custom);
    m_wheel = new WheelButton(18, this);
    m_row->addWidget(m_wheel);
    // The click only flips the flag. The popover is bound to the same flag below, so closing it by
    // other means and clicking the button cannot disagree about whether it is open.
    connect(m_wheel, &QAbstractButton::clicked, this, [this] { m_ui.setShowWheel(!m_ui.showWheel()); });

    // 5. Flexible space, 6. the right group.
    m_row->addStretch(1);
    m_right = new QWidget(this);
    auto *rightRow = new QHBoxLayout(m_right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(2);
    m_row->addWidget(m_right);

    // Popovers, built once. The keys they do not use go on to the note being edited: the
    // wheel, font and reminder popovers stay open for several changes while the user types.
    const auto toEditedNote = [this](QKeyEvent *event) {
        // Read at each key press, as the edited note can change while a popover is open. Returns
        // false when nothing is being edited.
        const QUuid editing = m_ui.editing();
        return !editing.isNull() && RichNotes::passKey(RichNotes::shared().textView(editing), event);
    };
    // The picker asks for the current colour through the first callback, so a repaint is enough to
    // bring it up to date; refresh() does that while the wheel is open.
    m_wheelPicker = new ColorWheelPicker([this] { return m_actions->activeHex(); },
                                         [this](const QString &hex) { m_actions->pickColor(hex); }, 150);
    m_wheelPopover = new Popover(this);
    m_wheelPopover->setAnchor(m_wheel);
    m_wheelPopover->setKeySink(toEditedNote);
    m_wheelPopover->addWidget(inset(m_wheelPicker, 4));
    m_wheelPopover->bind(&ui, &BoardUI::showWheel, &BoardUI::setShowWheel, &BoardUI::showWheelChanged);

    m_fontControls = new FontControls(*m_actions, false);
    // Unlike the wheel's popover, this one gets no anchor here: its button belongs to the right
    // group, and buildRight() sets the anchor each time it makes a new one. The reminder and
    // "more" popovers work the same way.
    m_fontPopover = new Popover(this);
    m_fontPopover->setKeySink(toEditedNote);
    m_fontPopover->addWidget(m_fontControls);
    m_fontPopover->bind(&ui, &BoardUI::showFont, &BoardUI::setShowFont, &BoardUI::showFontChanged);
    connect(m_fontPopover, &Popover::opened, m_fontControls, &FontControls::refresh);

    m_reminder = new ReminderMenu(*m_actions);
    m_remindPopover = new Popover(this, ReminderMenu::kWidth);
    m_remindPopover->setKeySink(toEditedNote);
    m_remindPopover->addWidget(m_reminder);
    m_remindPopover->bind(&ui, &BoardUI::showRemind, &BoardUI::setShowRemind, &BoardUI::showRemindChanged);
    connect(m_remindPopover, &Popover::opened, m_reminder, &ReminderMenu::refresh);

    m_overflow = new QWidget;
    auto *overflowRow = new QHBoxLayout(m_overflow);
    overflowRow->setContentsMargins(0, 0, 0, 0);
    overflowRow->setSpacing(2);
    m_morePopover = new Popover(this);
    m_morePopover->setKeySink(toEditedNote);
    m_morePopover->addWidget(m_overflow);
    // This open state lives in the bar itself, not in BoardUI, and has no change signal.
    // setShowMore() therefore has to call sync() after each change.
    m_morePopover->bind([this] { return m_showMore; }, [this](bool on) { setShowMore(on); });

    // Every signal runs the same full refresh. That stays cheap because refresh() compares with
    // what is shown before it rebuilds, resizes or changes a palette.
    const auto follow = [this] { refresh(); };
    connect(&state, &AppState::boardChanged, this, follow);
    connect(&ui, &BoardUI::selectedChanged, this, follow);
    connect(&ui, &BoardUI::multiChanged, this, follow);
    connect(&ui, &BoardUI::editingChanged, this, follow);
    connect(&ui, &BoardUI::colorChanged, this, follow);
    connect(&ui, &BoardUI::colorTargetChanged, this, follow);
    connect(&ui, &BoardUI::windowColorChanged, this, follow);
    connect(&ui, &BoardUI::showWheelChanged, this, follow);
    connect(&ui, &BoardUI::showFontChanged, this, follow);
    connect(&ui, &BoardUI::showRemindChanged, this, follow);
    connect(&state, &AppState::todayChanged, this, follow);
    connect(&state, &AppState::pinnedChanged, this, follow);
    refresh();
}

// Defined here, where StyleActions is a complete type, as deleting m_actions requires.
StyleBar::~StyleBar() = default;

StyleBar::Shape StyleBar::currentShape() const
{
    // Two or more selected ids take precedence over the single selection; with one id or none, the
    // selected item decides. For example, three ids without a note or text item among them give
    // Multi, and one text item among them is enough for MultiText.
    if (m_ui.multi().size() >= 2)
        return m_actions->multiTextItems().isEmpty() ? Shape::Multi : Shape::MultiText;
    const BoardItem *item = m_actions->selectedItem();
    return item && item->carriesText() ? Shape::Single : Shape::None;
}

ToolButton *StyleBar::symbolButton(int w, int h, const QString &help)
{
    auto *b = new ToolButton(m_right);
    b->setFixedSize(w, h);
    b->setPadding(QMargins(0, 0, 0, 0));
    b->setToolTip(help);
    return b;
}

void StyleBar::makeFormatButtons(bool withLists)
{
    auto *row = static_cast<QHBoxLayout *>(m_right->layout());
    // A format button acts the same in the bar and behind "more": the "more" popover closes
    // first, so that the note being edited has the keyboard back for what the button does to it.
    const auto addFormat = [this, row](ToolButton *b) {
        // Qt runs the slots of a signal in the order they were connected. Call addFormat before
        // connecting the button's own action, or the action would run while the popover still has
        // the keyboard.
        row->addWidget(b);
        m_formats.append(b);
        connect(b, &QAbstractButton::clicked, this, [this] { setShowMore(false); });
    };
    m_bold = symbolButton(22, 22, QStringLiteral("Bold (Ctrl+B)"));
    m_bold->setLabelPainter([](QPainter &p, const QRectF &r, const QColor &c) {
        QFont f = QApplication::font();
        f.setPixelSize(12);
        f.setWeight(QFont::Black);
        p.setFont(f);
        p.setPen(c);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("B"));
    });
    addFormat(m_bold);
    connect(m_bold, &QAbstractButton::clicked, this, [this] { m_actions->format(QStringLiteral("**")); });
    m_highlight = symbolButton(22, 22, QStringLiteral("Highlight (Ctrl+Shift+H)"));
    m_highlight->setLabelPainter([](QPainter &p, const QRectF &r, const QColor &c) {
        paintSymbol(p, r, c, StyleSymbol::Highlighter, 13);
    });
    addFormat(m_highlight);
    connect(m_highlight, &QAbstractButton::clicked, this, [this] { m_actions->format(QStringLiteral("==")); });
    // With several items selected only bold and highlight are offered. m_lists and m_align then
    // stay null, which refreshRight() checks for.
    if (!withLists)
        return;
    const std::array<std::tuple<StyleSymbol, const char *, const char *>, 3> lists{
        std::tuple{StyleSymbol::ListBullet, "Bullet list (Ctrl+Shift+8)", "bul"},
        std::tuple{StyleSymbol::ListNumber, "Numbered list (Ctrl+Shift+7)", "num"},
        std::tuple{StyleSymbol::Checklist, "Checklist (Ctrl+Shift+L). Click a box to tick it.", "chk"}};
    for (size_t i = 0; i < lists.size(); ++i) {
        const auto &[symbol, help, marker] = lists[i];
        auto *b = symbolButton(22, 22, QString::fromUtf8(help));
        // The init-capture copies the symbol under a new name, because C++17 does not let a lambda
        // capture a structured binding directly.
        b->setLabelPainter([s = symbol](QPainter &p, const QRectF &r, const QColor &c) { paintSymbol(p, r, c, s, 13); });
        m_lists[i] = b;
        addFormat(b);
        connect(b, &QAbstractButton::clicked, this, [this, m = QString::fromLatin1(marker)] { m_actions->format(m); });
    }
    m_align = symbolButton(22, 22, QStringLiteral("Alignment: left, center or right (click to change)"));
    m_align->setLabelPainter([this](QPainter &p, const QRectF &r, const QColor &c) {
        paintSymbol(p, r, c, alignSymbol(m_alignIcon), 13);
    });
    addFormat(m_align);
    connect(m_align, &QAbstractButton::clicked, this, [this] {
        // Looked up at the click rather than kept from the time the button was built, since the
        // selection and the board's items may have changed in between without a rebuild.
        if (const BoardItem *item = m_actions->selectedItem())
            m_actions->cycleAlign(*item);
    });
}

void StyleBar::buildRight(Shape shape)
{
    // The anchors go away with the old group: their popovers close first.
    if (m_ui.showFont())
        m_ui.setShowFont(false);
    if (m_ui.showRemind())
        m_ui.setShowRemind(false);
    setShowMore(false);
    m_fontPopover->setAnchor(nullptr);
    m_remindPopover->setAnchor(nullptr);
    m_morePopover->setAnchor(nullptr);
    auto *row = static_cast<QHBoxLayout *>(m_right->layout());
    // Later: the old group may hold the button whose click is being handled (delete).
    for (QLayout *layout : {static_cast<QLayout *>(row), m_overflow->layout()})
        while (QLayoutItem *it = layout->takeAt(0)) {
            // Both layouts are emptied because format buttons may sit in either. The widgets are
            // hidden at once, since deleteLater() leaves them alive until control returns to the
            // event loop and they would show beside the new group. Deleting the layout item does
            // not delete its widget.
            if (QWidget *w = it->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete it;
        }
    // From here to the return for None, all that described the old group is reset. The null
    // pointers tell refreshRight() and fitRight() what the new shape lacks, and the emptied
    // m_fontSize and m_alignIcon make refreshRight() see a difference and set up the new buttons.
    m_count = nullptr;
    m_delete = m_fontButton = m_bold = m_highlight = m_align = m_bell = m_more = nullptr;
    m_lists = {};
    m_formats.clear();
    m_formatsInBar = 0;
    m_fontSize.clear();
    m_alignIcon.clear();
    m_shape = shape;
    ++m_rightBuilds;
    if (shape == Shape::None)
        return;

    if (shape == Shape::Multi || shape == Shape::MultiText) {
        m_count = new QLabel(m_right);
        m_count->setTextFormat(Qt::PlainText);
        QFont f = m_count->font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        m_count->setFont(f);
        row->addWidget(m_count);
        row->addSpacing(5);
        m_delete = symbolButton(26, 22, QStringLiteral("Delete the selected items (Delete key)"));
        m_delete->setLabelPainter([](QPainter &p, const QRectF &r, const QColor &c) {
            paintSymbol(p, r, c, StyleSymbol::Trash, 14);
        });
        row->addWidget(m_delete);
        connect(m_delete, &QAbstractButton::clicked, this, [this] { m_actions->deleteMulti(); });
        if (shape == Shape::Multi)
            return;
        row->addSpacing(5);
    }

    // The font button: "Aa" in the item's face, its size, a small chevron.
    m_fontButton = new ToolButton(m_right);
    m_fontButton->setToolTip(QStringLiteral("Font and size"));
    m_fontButton->setPadding(QMargins(6, 0, 6, 0));
    // Draws from m_fontFace and m_fontSize, which refreshRight() keeps current. The steps along x
    // (2 after "Aa", 2 after the digits, 6 for the chevron) must match the width worked out there,
    // or the chevron gets cut off.
    m_fontButton->setLabelPainter([this](QPainter &p, const QRectF &r, const QColor &c) {
        const QFont face = TextMeasure::font(m_fontFace, 13);
        QFont digits = QApplication::font();
        digits.setPixelSize(10);
        const double aa = QFontMetricsF(face).horizontalAdvance(QStringLiteral("Aa"));
        const double num = QFontMetricsF(digits).horizontalAdvance(m_fontSize);
        double x = r.left();
        p.setFont(face);
        p.setPen(c);
        p.drawText(QRectF(x, r.top(), aa + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Aa"));
        x += aa + 2;
        QColor dim = c;
        dim.setAlphaF(float(c.alphaF() * 0.7));
        p.setFont(digits);
        p.setPen(dim);
        p.drawText(QRectF(x, r.top(), num + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, m_fontSize);
        x += num + 2;
        QColor faint = c;
        faint.setAlphaF(float(c.alphaF() * 0.6));
        drawStyleSymbol(p, StyleSymbol::ChevronDown, QRectF(x, r.center().y() - 3, 6, 6), faint, 1.8);
    });
    m_fontButton->setFixedHeight(22);
    row->addWidget(m_fontButton);
    connect(m_fontButton, &QAbstractButton::clicked, this, [this] { m_ui.setShowFont(!m_ui.showFont()); });
    m_fontPopover->setAnchor(m_fontButton);

    makeFormatButtons(shape == Shape::Single);
    // Stands in for the format buttons that the bar has no room for (fitRight).
    m_more = symbolButton(22, 22, QStringLiteral("More formatting"));
    m_more->setLabelPainter([](QPainter &p, const QRectF &r, const QColor &c) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(r.center().x() + i * 5, r.center().y()), 1.4, 1.4);
    });
    row->addWidget(m_more);
    connect(m_more, &QAbstractButton::clicked, this, [this] { setShowMore(!m_showMore); });
    m_morePopover->setAnchor(m_more);
    // Every format button starts in the row, and "more" is there as well. fitRight() sees that
    // this does not match and either hides "more" or moves buttons behind it.
    m_formatsInBar = m_formats.size();
    if (shape != Shape::Single)
        return;

    // The reminder bell.
    row->addSpacing(5);
    m_bell = new ToolButton(m_right);
    m_bell->setPadding(QMargins(7, 0, 7, 0));
    m_bell->setFixedHeight(22);
    m_bell->setLabelPainter([this](QPainter &p, const QRectF &r, const QColor &c) {
        drawStyleSymbol(p, m_bellFilled ? StyleSymbol::BellFill : StyleSymbol::Bell,
                        QRectF(r.left(), r.center().y() - 6.5, 13, 13), c, 1.2);
        if (m_bellCompact)
            return;
        QFont f = QApplication::font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(r.left() + 17, r.top(), r.width() - 17, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Remind"));
    });
    {
        QFont f = QApplication::font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        // Padding of 7 on both sides makes 14, the word starts 17 after the bell's left edge, and
        // 2 are spare. fitRight() switches between this width and kCompactBell.
        m_bellWidth = 14 + 17 + QFontMetrics(f).horizontalAdvance(QStringLiteral("Remind")) + 2;
    }
    m_bellCompact = false;
    m_bell->setFixedWidth(m_bellWidth);
    row->addWidget(m_bell);
    // Marked again with each build, because the button marked before is on its way to deletion.
    TourTargets::shared().mark(QStringLiteral("remind"), m_bell);
    connect(m_bell, &QAbstractButton::clicked, this, [this] { m_ui.setShowRemind(!m_ui.showRemind()); });
    m_remindPopover->setAnchor(m_bell);
}

void StyleBar::refresh()
{
    const QColor ink = inkFor(m_ui.windowColor());
    // The window colour is compared too, as two window colours can share one ink and the popovers
    // must still take the new colour.
    const bool inkChanged = ink != m_ink || m_window != m_ui.windowColor();
    m_ink = ink;
    if (inkChanged) {
        // The popovers wear the window colour with the ink on it.
        m_window = m_ui.windowColor();
        const QColor window = colorFromHex(m_window);
        for (Popover *p : {m_wheelPopover, m_fontPopover, m_remindPopover, m_morePopover})
            p->setColor(window);
        for (QWidget *content : std::initializer_list<QWidget *>{m_wheelPicker, m_fontControls, m_reminder}) {
            QPalette pal = content->palette();
            pal.setColor(QPalette::WindowText, ink);
            pal.setColor(QPalette::Highlight, colorFromHex(QString::fromUtf16(kAccentHex)));
            content->setPalette(pal);
        }
    }
    const BoardItem *item = m_actions->selectedItem();
    const bool note = item && item->kind == BoardItem::Kind::Note;

    // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also be
    // false while the window is not shown yet. Hidden with a note selected, or showing without
    // one, is the mismatch that needs a change.
    if (m_targetPicker->isHidden() == note)
        m_targetPicker->setVisible(note);
    if (note) {
        auto *backing = static_cast<TargetBacking *>(m_targetPicker);
        if (backing->ink != ink) {
            backing->ink = ink;
            backing->update();
        }
        restyle(m_target[0], {m_ui.colorTarget() == ColorTarget::Note, ink});
        restyle(m_target[1], {m_ui.colorTarget() == ColorTarget::Text, ink});
    }

    const QString active = m_actions->activeHex();
    const Swatch::Ring ring{ink, 2, 0.5, 0.3};
    for (Swatch *s : m_swatches) {
        if (inkChanged || s->ring().color != ink)
            s->setRing(ring);
        // The comparison is exact and case-sensitive, like isPaletteColor(), so a palette colour
        // in lower case marks no swatch and appears in the custom one instead.
        s->setMarked(s->hex() == active);
    }
    const bool custom = !isPaletteColor(active);
    if (m_custom->isHidden() == custom)
        m_custom->setVisible(custom);
    if (custom) {
        m_custom->setHex(active);
        if (m_custom->ring().color != ink)
            m_custom->setRing(ring);
    }
    m_wheel->setOn(m_ui.showWheel());
    if (m_ui.showWheel())
        m_wheelPicker->update();

    const Shape shape = currentShape();
    if (shape != m_shape) {
        buildRight(shape);
        // Shown now, not on the next turn, so that a popover may open on them at once.
        for (int i = 0; i < m_right->layout()->count(); ++i)
            if (QWidget *w = m_right->layout()->itemAt(i)->widget())
                w->show();
    }
    // Must come before fitRight(): it sets the font button's width, which the fitting adds up.
    refreshRight();
    fitRight();
    if (m_ui.showFont())
        m_fontControls->refresh();
}

void StyleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitRight();
}

void StyleBar::fitRight()
{
    // None and Multi have no format buttons and so nothing to fit.
    if (!m_more)
        return;
    // What a layout gives a widget: its hint within its fixed bounds.
    const auto span = [](const QWidget *w) {
        // For a control of fixed width the minimum equals the maximum, so the clamp returns that
        // width whatever the hint says; a 22-wide format button counts as 22.
        return std::clamp(w->sizeHint().width(), w->minimumWidth(), w->maximumWidth());
    };
    // The left group, each control followed by the row's spacing (the last one's before the
    // right group); spacers take no spacing of their own.
    int fixed = 0;
    for (int i = 0; i < m_row->count(); ++i)
        if (QWidget *w = m_row->itemAt(i)->widget(); w && w != m_right && !w->isHidden())
            fixed += span(w) + m_row->spacing();
    // The right group without its format buttons and the "more" button.
    auto *row = static_cast<QHBoxLayout *>(m_right->layout());
    int others = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem *it = row->itemAt(i);
        QWidget *w = it->widget();
        if (!w)
            fixed += it->sizeHint().width();
        else if (w != m_more && !m_formats.contains(w) && !w->isHidden()) {
            fixed += span(w);
            ++others;
        }
    }
    // As many format buttons as fit, from the first; the rest go behind "more". When even
    // none fits, the bell shows without its word.
    const qsizetype all = m_formats.size();
    const int bellNow = m_bell && !m_bell->isHidden() ? span(m_bell) : 0;
    qsizetype inBar = 0;
    bool compact = false;
    // First tries the bell with its word, then without. Buttons and "more" are equally wide, so
    // five plus "more" need as much as all six; when six do not fit, four is the first count that
    // helps, saving one button and one gap, 22 + 2 = 24.
    for (bool tryCompact : {false, true}) {
        if (tryCompact && !m_bell)
            break;
        const int bell = !m_bell ? 0 : tryCompact ? kCompactBell : m_bellWidth;
        for (inBar = all; inBar >= 0; --inBar) {
            // The bell's present width is already part of the sum, so it is swapped for the width
            // under trial. Otherwise the result would depend on the state the bell was left in.
            int need = fixed - bellNow + bell;
            int widgets = others + int(inBar);
            for (qsizetype i = 0; i < inBar; ++i)
                need += span(m_formats[i]);
            if (inBar < all) {
                need += span(m_more);
                ++widgets;
            }
            need += row->spacing() * std::max(0, widgets - 1);
            if (need <= width())
                break;
        }
        compact = tryCompact;
        if (inBar >= 0)
            break;
    }
    // The count is -1 when not even zero buttons fit; the format buttons then all go behind
    // "more".
    inBar = std::max<qsizetype>(inBar, 0);
    if (m_bell && compact != m_bellCompact) {
        m_bellCompact = compact;
        m_bell->setFixedWidth(compact ? kCompactBell : m_bellWidth);
        m_bell->update();
    }
    // The second test catches a fresh group, where the count may already be right while "more"
    // still shows.
    if (inBar != m_formatsInBar || m_more->isHidden() != (inBar == all))
        placeFormats(inBar);
}

void StyleBar::placeFormats(qsizetype inBar)
{
    auto *row = static_cast<QHBoxLayout *>(m_right->layout());
    auto *overflow = static_cast<QHBoxLayout *>(m_overflow->layout());
    // All buttons leave both layouts first, so that putting them back in list order keeps that
    // order in the row and behind "more".
    for (ToolButton *b : std::as_const(m_formats)) {
        row->removeWidget(b);
        overflow->removeWidget(b);
    }
    // Taken after the removals, which shift the index. For a single item "more" is then at 1,
    // after the font button; with four in the row they go to 1 to 4, "more" moves to 5 and two go
    // to the overflow.
    int at = row->indexOf(m_more);
    for (qsizetype i = 0; i < m_formats.size(); ++i) {
        ToolButton *b = m_formats[i];
        if (i < inBar)
            row->insertWidget(at++, b);
        else
            overflow->addWidget(b);
        // Needed because a move between the row and the overflow changes the button's parent, and
        // Qt hides a widget when that happens.
        b->show();
    }
    m_formatsInBar = inBar;
    const bool more = inBar < m_formats.size();
    m_more->setVisible(more);
    if (!more)
        setShowMore(false);
}

void StyleBar::setShowMore(bool on)
{
    // The popover hangs on the "more" button, so a request to open is turned into a close when
    // that button is absent or hidden.
    if (on && (!m_more || m_more->isHidden()))
        on = false;
    if (on == m_showMore)
        return;
    // Set before sync(), which reads the state back through the getter bound in the constructor.
    m_showMore = on;
    m_morePopover->sync();
    if (m_more)
        restyle(m_more, {m_showMore, m_ink});
}

void StyleBar::refreshRight()
{
    if (m_shape == Shape::None)
        return;
    const QColor ink = m_ink;
    if (m_count) {
        const QString text = QStringLiteral("%1 selected").arg(m_ui.multi().size());
        if (m_count->text() != text)
            m_count->setText(text);
        QColor c = ink;
        c.setAlphaF(0.75f);
        if (m_count->palette().color(QPalette::WindowText) != c) {
            QPalette pal = m_count->palette();
            pal.setColor(QPalette::WindowText, c);
            m_count->setPalette(pal);
        }
    }
    if (m_delete)
        restyle(m_delete, {false, ink});
    if (!m_fontButton)
        return;
    // The font button describes the first target item.
    const QList<QUuid> ids = m_actions->fontTargets();
    // Points into the board's items or is null, and is used only within this call. When the id is
    // not found, the size is empty and the face falls back to Script.
    const BoardItem *first = nullptr;
    if (!ids.isEmpty()) {
        if (const BoardItem *sel = m_actions->selectedItem(); sel && sel->id == ids.first())
            first = sel;
        else
            for (const BoardItem &i : m_state.board().items)
                if (i.id == ids.first()) {
                    first = &i;
                    break;
                }
    }
    const QString size = first ? QString::number(StyleActions::shownSize(*first)) : QString();
    const FontChoice face = first ? first->fontChoice() : FontChoice::Script;
    if (size != m_fontSize || face != m_fontFace) {
        m_fontSize = size;
        m_fontFace = face;
        const QFont f = TextMeasure::font(face, 13);
        QFont digits = QApplication::font();
        digits.setPixelSize(10);
        // Adds up the label's parts, rounds up, then adds 12 for the padding and 1 spare. With
        // "Aa" 15.4 wide and digits 11.2 wide, 15.4 + 2 + 11.2 + 2 + 6 = 36.6 becomes 37, and the
        // button 50.
        const int w = int(std::ceil(QFontMetricsF(f).horizontalAdvance(QStringLiteral("Aa")) + 2
                                    + QFontMetricsF(digits).horizontalAdvance(size) + 2 + 6)) + 12 + 1;
        m_fontButton->setFixedWidth(w);
        m_fontButton->update();
    }
    restyle(m_fontButton, {m_ui.showFont(), ink});
    for (ToolButton *b : {m_bold, m_highlight})
        if (b)
            restyle(b, {false, ink});
    for (ToolButton *b : m_lists)
        if (b)
            restyle(b, {false, ink});
    if (m_more)
        restyle(m_more, {m_showMore, ink});
    if (m_align) {
        const QString icon = StyleActions::alignIcon(first ? first->align : std::nullopt);
        if (icon != m_alignIcon) {
            m_alignIcon = icon;
            m_align->update();
        }
        // Looks switched on when the item stores an alignment; an item without one shows the left
        // icon and looks off.
        restyle(m_align, {first && first->align.has_value(), ink});
    }
    if (m_bell) {
        const bool has = first && StyleActions::hasReminder(*first);
        // A new bell has no tooltip yet, so the second test makes sure it gets one even when
        // m_bellFilled still holds the right value from the bell before it.
        if (has != m_bellFilled || m_bell->toolTip().isEmpty()) {
            m_bellFilled = has;
            m_bell->setToolTip(has ? QStringLiteral("Change or remove the reminder")
                                   : QStringLiteral("Remind me about this note"));
            m_bell->update();
        }
        restyle(m_bell, {has || m_ui.showRemind(), ink});
    }
}

} // namespace corkle
