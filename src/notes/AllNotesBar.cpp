/*
 * Lays out the bar over the all-notes view: a back button, one chip per kind of note that has any,
 * a search field and an optional close button. Clicks and typing go to the AllNotesModel, and the
 * model's signals come back to rebuild the chips, mark the chosen one, refresh the search text or
 * move the focus. The chips sit in a wrapping ChipFlow that fitLines moves between the top row and
 * a line of its own, depending on the bar's width. That choice is made again at each resize and,
 * while the bar is visible, after each rebuild of the chips.
 */
#include "notes/AllNotesBar.h"

#include "notes/NotesButton.h"
#include "notes/NotesPainting.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corkle {

namespace {

// A 1 x 16 rule in the ink at 0.15.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedSize(1, 16); }
    QColor ink;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor c = ink;
        c.setAlphaF(0.15f);
        p.fillRect(rect(), c);
    }
};

// The search box: magnifier, field, on a faint rounded wash.
class SearchBox : public QWidget
{
public:
    explicit SearchBox(QWidget *parent) : QWidget(parent) { setFixedHeight(26); }
    QColor ink;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(rect(), 8, 8);
        QColor wash = ink;
        wash.setAlphaF(0.08f);
        p.fillPath(path, wash);
        QColor glass = ink;
        glass.setAlphaF(0.6f);
        // The glyph is centred on the box's height: at 26 it starts at (26 - 11) / 2 = 7.5.
        drawNotesSymbol(p, NotesSymbol::Magnifier, QRectF(8, (height() - 11) / 2.0, 11, 11), glass, 1.1);
    }
};

// The chips in order, on as many lines as its width needs: a chip that does not fit on a line
// starts the next one.
class ChipFlow : public QWidget
{
public:
    static constexpr int kSpacing = 6;
    explicit ChipFlow(QWidget *parent) : QWidget(parent) {}
    // Not owned through this list: AllNotesBar creates and deletes the chips, and must empty the
    // list before it deletes them.
    QList<NotesButton *> chips;

    int lineHeight() const
    {
        int h = 0;
        for (const NotesButton *chip : chips)
            h = std::max(h, chip->sizeHint().height());
        return h;
    }
    int oneLineWidth() const
    {
        int w = 0;
        for (const NotesButton *chip : chips)
            w += chip->sizeHint().width();
        // An empty list gives 0, not minus one spacing; chips 40, 60 and 50 wide give 150 + 2 * 6
        // = 162.
        return w + kSpacing * std::max(0, int(chips.size()) - 1);
    }
    // The height the chips take at `width`; places them there when asked.
    int flow(int width, bool place) const
    {
        // Every line is as tall as the tallest chip, so the lines keep an even pitch whichever
        // chips land on them.
        const int line = lineHeight();
        int x = 0, y = 0;
        for (NotesButton *chip : chips) {
            const QSize s = chip->sizeHint();
            // With x at 0 a chip stays even if it is too wide, so no empty line comes before it.
            // At width 110, chips of 40 and 60 share a line (46 + 60 = 106), and a third of 50
            // would end at 162, so it wraps.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + kSpacing;
            }
            if (place)
                chip->setGeometry(x, y + (line - s.height()) / 2, s.width(), s.height());
            x += s.width() + kSpacing;
        }
        // y is the top of the last line here, so one more line height completes the total.
        return chips.isEmpty() ? 0 : y + line;
    }
    QSize sizeHint() const override { return {oneLineWidth(), lineHeight()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return flow(width, false); }

protected:
    void resizeEvent(QResizeEvent *) override { flow(width(), true); }
};

} // namespace

AllNotesBar::AllNotesBar(AllNotesModel &model, std::function<void()> onBack, std::function<void()> onClose,
                         QWidget *parent)
    : QWidget(parent), m_model(model), m_onBack(std::move(onBack)), m_onClose(std::move(onClose))
{
    setFixedHeight(kHeight);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(10, 0, 10, 0);
    rows->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    rows->addLayout(row, 1);
    m_top = row;
    // The chips' own line, used when one line is too narrow for all of the bar.
    m_chipLine = new QHBoxLayout;
    m_chipLine->setContentsMargins(0, 0, 0, 8);
    rows->addLayout(m_chipLine);

    m_back = new NotesButton(this);
    m_back->setSymbol(NotesSymbol::ChevronLeft, 11, 1.4);
    m_back->setLabel(QStringLiteral("This page"), 12, QFont::DemiBold);
    m_back->setPadding(8);
    m_back->setToolTip(QStringLiteral("Back to the board of the page you're on"));
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    row->addWidget(m_back);

    m_divider = new Divider(this);
    row->addWidget(m_divider);

    m_chipFlow = new ChipFlow(this);
    row->addWidget(m_chipFlow, 100); // as wide as its chips when there is room
    // Kept so that fitLines can put the chips back between the divider and the stretch after they
    // had their own line.
    m_chipIndex = row->indexOf(m_chipFlow);

    row->addStretch(1);
    row->addSpacing(4);

    m_searchBox = new SearchBox(this);
    auto *searchRow = new QHBoxLayout(m_searchBox);
    // The left margin clears the magnifier that SearchBox paints: it starts at 8, is 11 wide, and
    // 4 more separate it from the text.
    searchRow->setContentsMargins(8 + 11 + 4, 0, 8, 0);
    m_search = new QLineEdit(m_searchBox);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setFont(NotesLook::uiFont(12));
    m_search->setFixedWidth(120);
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_search->setText(m_model.search());
    searchRow->addWidget(m_search);
    row->addWidget(m_searchBox);
    // textEdited comes from the user's typing and not from setText, so text set by the model is
    // not sent back to it.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setSearch(text); });

    if (m_onClose) {
        m_close = new NotesButton(this);
        m_close->setSymbol(NotesSymbol::XMark, 10, 1.4);
        m_close->setFixedButtonHeight(24);
        m_close->setPadding(7);
        m_close->setFixedSize(24, 24);
        m_close->setToolTip(QStringLiteral("Close"));
        connect(m_close, &QAbstractButton::clicked, this, [this] { m_onClose(); });
        row->addWidget(m_close);
    }

    connect(&m_model, &AllNotesModel::entriesChanged, this, &AllNotesBar::rebuildChips);
    connect(&m_model, &AllNotesModel::kindChanged, this, &AllNotesBar::updateChipStates);
    connect(&m_model, &AllNotesModel::searchChanged, this, [this](const QString &text) {
        // Setting the same text again would move the cursor to the end while the user types in the
        // middle.
        if (m_search->text() != text)
            m_search->setText(text);
    });
    connect(&m_model, &AllNotesModel::wantsSearchFocusChanged, this, &AllNotesBar::takeFocusIfAsked);

    // The ink is set before the chips are made, since makeChip copies m_ink into each one.
    setInk(QColor(0xF3, 0xF0, 0xE6));
    rebuildChips();
}

void AllNotesBar::setInk(const QColor &ink)
{
    m_ink = ink;
    m_back->setInk(ink);
    if (m_close)
        m_close->setInk(ink);
    for (NotesButton *chip : std::as_const(m_chips))
        chip->setInk(ink);
    static_cast<Divider *>(m_divider)->ink = ink;
    static_cast<SearchBox *>(m_searchBox)->ink = ink;
    QPalette pal = m_search->palette();
    pal.setColor(QPalette::Text, ink);
    // Dimmed, yet legible on the search box's wash over either window colour.
    QColor placeholder = ink;
    placeholder.setAlphaF(0.7f);
    pal.setColor(QPalette::PlaceholderText, placeholder);
    // The field's own background is cleared so that the wash painted by SearchBox shows through.
    pal.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(pal);
    update();
}

NotesButton *AllNotesBar::makeChip(std::optional<AllNotesModel::Kind> kind, const QString &name)
{
    auto *chip = new NotesButton(m_chipFlow);
    if (kind)
        chip->setSymbol(NotesLook::symbolFor(*kind), 10, 1.3);
    chip->setLabel(name, 12, QFont::DemiBold);
    chip->setCount(m_model.count(kind));
    chip->setPadding(9);
    chip->setInk(m_ink);
    // The kind is captured by value, empty for the "All" chip. A click also clears the model's
    // open key, so a choice of kind does not leave an entry open.
    connect(chip, &QAbstractButton::clicked, this, [this, kind] {
        m_model.setKind(kind);
        m_model.setOpenKey(std::nullopt);
    });
    return chip;
}

void AllNotesBar::rebuildChips()
{
    auto *flow = static_cast<ChipFlow *>(m_chipFlow);
    // The flow lets go of its pointers before the chips are deleted, so a size query or a layout
    // pass in between cannot reach a deleted chip.
    flow->chips.clear();
    for (NotesButton *chip : std::as_const(m_chips))
        delete chip;
    m_chips.clear();
    m_chipKinds.clear();
    m_chips.append(makeChip(std::nullopt, QStringLiteral("All")));
    m_chipKinds.append(std::nullopt);
    for (AllNotesModel::Kind kind : AllNotesModel::allKinds()) {
        if (m_model.count(kind) == 0)
            continue; // no chip for a kind without boards
        m_chips.append(makeChip(kind, AllNotesModel::displayName(kind)));
        m_chipKinds.append(kind);
    }
    flow->chips = m_chips;
    updateChipStates(); // before they show: a new chip does not ease into its look
    // Child widgets added to a parent that is already visible stay hidden until they are shown
    // explicitly.
    for (NotesButton *chip : std::as_const(m_chips))
        chip->show();
    if (isVisible()) // else its first resize decides
        fitLines();
}

void AllNotesBar::updateChipStates()
{
    // m_chipKinds runs parallel to m_chips, so both must be filled together; the "All" chip's
    // empty kind matches when the model has no kind chosen.
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setOn(m_chipKinds[i] == m_model.kind());
}

void AllNotesBar::takeFocusIfAsked()
{
    // The flag keeps repeated requests from starting a second timer while one is pending.
    if (!m_model.wantsSearchFocus() || m_focusScheduled)
        return;
    m_focusScheduled = true;
    QTimer::singleShot(kFocusDelayMs, this, [this] {
        m_focusScheduled = false;
        if (!isVisible())
            return; // served the next time the field is shown
        m_search->setFocus(Qt::ShortcutFocusReason);
        // The request is cleared once served, not when it was scheduled, so one that meets a
        // hidden bar remains for showEvent to pick up.
        m_model.setWantsSearchFocus(false);
    });
}

void AllNotesBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    takeFocusIfAsked();
}

int AllNotesBar::oneLineWidth() const
{
    const int gap = m_top->spacing();
    // Sums size hints and fixed sizes, not the current layout, so the answer is the same in either
    // mode and the bar does not flip back and forth. The 20 is the two side margins of 10, the 4
    // the extra space before the search box.
    int w = 20 + m_back->sizeHint().width() + gap + m_divider->width() + gap
            + static_cast<const ChipFlow *>(m_chipFlow)->oneLineWidth() + gap + 4 + m_searchBox->sizeHint().width();
    if (m_close)
        w += gap + m_close->width();
    return w;
}

void AllNotesBar::fitLines()
{
    // A line of their own when one would cut chips off: the chips go under the back button,
    // onto as many lines as they need.
    auto *flow = static_cast<ChipFlow *>(m_chipFlow);
    const bool two = width() < oneLineWidth();
    if (two != m_twoLines) {
        m_twoLines = two;
        // Taken out of both layouts without asking which one holds it; removing a widget from a
        // layout that does not have it does nothing.
        m_top->removeWidget(flow);
        m_chipLine->removeWidget(flow);
        if (two)
            m_chipLine->addWidget(flow);
        else
            m_top->insertWidget(m_chipIndex, flow, 100);
        m_divider->setVisible(!two);
    }
    if (two) {
        const QMargins margins = layout()->contentsMargins();
        // The limits from one-line mode are lifted first, or the flow could not spread over the
        // full line.
        flow->setMinimumWidth(0);
        flow->setMaximumWidth(QWIDGETSIZE_MAX);
        const int height = flow->heightForWidth(width() - margins.left() - margins.right());
        flow->setFixedHeight(height);
        // Adds the chip line's bottom margin of 8. Changing the height brings another resize, but
        // the width decides the mode and the wrapping, so the second pass arrives at the same
        // height and it settles.
        setFixedHeight(kHeight + height + 8);
    } else {
        const int oneLine = flow->oneLineWidth();
        // The minimum stays at 60 or less, so the chips do not hold the bar at its full one-line
        // width; it has to be able to get narrower than that for the switch to two lines to
        // happen.
        flow->setMinimumWidth(std::min(oneLine, 60));
        flow->setMaximumWidth(oneLine);
        flow->setFixedHeight(flow->lineHeight());
        setFixedHeight(kHeight);
    }
    // Needed because ChipFlow places chips on a resize, and none comes when new chips leave its
    // size unchanged.
    flow->flow(flow->width(), true); // the chips it has now, at the width it has now
}

void AllNotesBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLines();
}

} // namespace corkle
