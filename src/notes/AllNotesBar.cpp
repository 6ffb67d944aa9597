#include "notes/AllNotesBar.h"

#include "notes/NotesButton.h"
#include "notes/NotesPainting.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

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
        drawNotesSymbol(p, NotesSymbol::Magnifier, QRectF(8, (height() - 11) / 2.0, 11, 11), glass, 1.1);
    }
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

    m_chipArea = new QScrollArea(this);
    m_chipArea->setFrameShape(QFrame::NoFrame);
    m_chipArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipArea->setWidgetResizable(true);
    m_chipArea->setFixedHeight(26);
    m_chipArea->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_chipRow = new QWidget;
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(6);
    m_chipArea->setWidget(m_chipRow);
    row->addWidget(m_chipArea, 100); // as wide as its chips when there is room
    m_chipIndex = row->indexOf(m_chipArea);

    row->addStretch(1);
    row->addSpacing(4);

    m_searchBox = new SearchBox(this);
    auto *searchRow = new QHBoxLayout(m_searchBox);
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
        if (m_search->text() != text)
            m_search->setText(text);
    });
    connect(&m_model, &AllNotesModel::wantsSearchFocusChanged, this, &AllNotesBar::takeFocusIfAsked);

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
    pal.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(pal);
    update();
}

NotesButton *AllNotesBar::makeChip(std::optional<AllNotesModel::Kind> kind, const QString &name)
{
    auto *chip = new NotesButton(m_chipRow);
    if (kind)
        chip->setSymbol(NotesLook::symbolFor(*kind), 10, 1.3);
    chip->setLabel(name, 12, QFont::DemiBold);
    chip->setCount(m_model.count(kind));
    chip->setPadding(9);
    chip->setInk(m_ink);
    connect(chip, &QAbstractButton::clicked, this, [this, kind] {
        m_model.setKind(kind);
        m_model.setOpenKey(std::nullopt);
    });
    return chip;
}

void AllNotesBar::rebuildChips()
{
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
    for (NotesButton *chip : std::as_const(m_chips))
        m_chipLayout->addWidget(chip);
    updateChipStates();
    int width = 0;
    for (NotesButton *chip : std::as_const(m_chips))
        width += chip->sizeHint().width();
    width += m_chipLayout->spacing() * int(m_chips.size() - 1);
    m_chipArea->setMinimumWidth(std::min(width, 60));
    m_chipArea->setMaximumWidth(width);
    if (isVisible()) // else its first resize decides
        fitLines();
}

void AllNotesBar::updateChipStates()
{
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setOn(m_chipKinds[i] == m_model.kind());
}

void AllNotesBar::takeFocusIfAsked()
{
    if (!m_model.wantsSearchFocus() || m_focusScheduled)
        return;
    m_focusScheduled = true;
    QTimer::singleShot(kFocusDelayMs, this, [this] {
        m_focusScheduled = false;
        if (!isVisible())
            return; // served the next time the field is shown
        m_search->setFocus(Qt::ShortcutFocusReason);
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
    int w = 20 + m_back->sizeHint().width() + gap + m_divider->width() + gap + m_chipArea->maximumWidth() + gap + 4
            + m_searchBox->sizeHint().width();
    if (m_close)
        w += gap + m_close->width();
    return w;
}

void AllNotesBar::fitLines()
{
    // Two lines when one would cut chips off: the chips go under the back button.
    const bool two = width() < oneLineWidth();
    if (two == m_twoLines)
        return;
    m_twoLines = two;
    if (two) {
        m_top->removeWidget(m_chipArea);
        m_chipLine->addWidget(m_chipArea, 0, Qt::AlignLeft);
    } else {
        m_chipLine->removeWidget(m_chipArea);
        m_top->insertWidget(m_chipIndex, m_chipArea, 100);
    }
    m_divider->setVisible(!two);
    setFixedHeight(two ? kHeight + m_chipArea->height() + 8 : kHeight);
}

void AllNotesBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLines();
}

} // namespace corkle
