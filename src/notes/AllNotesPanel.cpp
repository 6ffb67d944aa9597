/*
 * Shows the model as one of three stacked pages: the grid of boards, the search results, or the
 * detail of one board. Model signals run the refresh methods, which set row counts and cell
 * heights; the card grids then call back with a row, and the callbacks look up the entry or note
 * for it. Clicks go to the model, whose signals bring the change back here. refreshPage() runs
 * last and picks the page. The detail page works on its own copy of the opened entry, and each
 * show of the panel reloads the model.
 */
#include "notes/AllNotesPanel.h"

#include "model/AppState.h"
#include "model/Color.h"
#include "notes/CardGrid.h"
#include "notes/NotesButton.h"
#include "notes/NotesPainting.h"
#include "platform/Workspace.h"
#include "ui/Spring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corkle {

namespace {

constexpr int kMeasuredCards = 24; // cards measured to size a grid's cells: about a screenful

// One line of plain text, cut with an ellipsis, optionally after a symbol.
class TextLine : public QWidget
{
public:
    TextLine(double px, QFont::Weight weight, double opacity, QWidget *parent)
        : QWidget(parent), font(NotesLook::uiFont(px, weight)), opacity(opacity)
    {
        // Rounded up, so that a fractional font height does not cut off the bottom of the letters.
        setFixedHeight(int(std::ceil(QFontMetricsF(font).height())));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QString text;
    QFont font;
    double opacity;
    QColor ink;
    std::optional<NotesSymbol> symbol;

    QSize sizeHint() const override
    {
        // The 2 makes up for the fraction that int() drops. An advance of 50.9 with a symbol gives
        // 50 + 18 + 2 = 70, which leaves 54 for the text after its offset of 16.
        return QSize(int(QFontMetricsF(font).horizontalAdvance(text)) + (symbol ? 18 : 0) + 2, height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor c = ink;
        // Replaces the alpha the ink came with, so one ink can serve lines of different strength.
        c.setAlphaF(float(opacity));
        double x = 0;
        if (symbol) {
            drawNotesSymbol(p, *symbol, QRectF(0, (height() - 12) / 2.0, 12, 12), c);
            x = 16;
        }
        p.setFont(font);
        p.setPen(c);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(text, Qt::ElideRight, width() - x));
    }
};

// A kind symbol at 0.7.
class SymbolView : public QWidget
{
public:
    explicit SymbolView(QWidget *parent) : QWidget(parent) { setFixedSize(16, 16); }
    NotesSymbol symbol = NotesSymbol::Globe;
    QColor ink;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor c = ink;
        c.setAlphaF(0.7f);
        drawNotesSymbol(p, symbol, QRectF(1, 1, 14, 14), c, 1.2);
    }
};

// Parts of a cell key, each with its length so that no two lists of parts give one key.
class KeyBuilder
{
public:
    KeyBuilder &operator<<(QStringView part)
    {
        // "ab", "c" gives "2:ab1:c" and "a", "bc" gives "1:a2:bc", where plain joining would give
        // "abc" for both.
        key += QString::number(part.size());
        key += u':';
        key += part;
        return *this;
    }
    // Numbers go through the same form, so 12 is added as "2:12".
    KeyBuilder &operator<<(qsizetype n) { return *this << QString::number(n); }
    QString key;
};

// What a note card shows of its item; nothing for a picture, whose look changes as it loads.
bool addNoteKey(KeyBuilder &key, const BoardItem &item)
{
    if (item.kind == BoardItem::Kind::Image)
        return false;
    // The flag at the end keeps a note with an empty file path apart from one without a file.
    key << qsizetype(item.kind) << item.text << item.color << item.file.value_or(QString()) << qsizetype(item.file.has_value());
    return true;
}

QLabel *makeEmptyLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The label for no results gets a text made from the user's search, and markup typed there
    // must not be interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(NotesLook::uiFont(13));
    label->setContentsMargins(20, 70, 20, 0);
    return label;
}

} // namespace

AllNotesPanel::AllNotesPanel(AllNotesModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // The pages are added in the order grid, results, detail. refreshPage() compares the stack's
    // index with int(page), so this order has to agree with the values of Page.
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);

    // Grid of board cards.
    m_gridPage = new QWidget(this);
    m_gridStack = new QStackedLayout(m_gridPage);
    m_grid = new CardGrid({170, 260, 12, 14, true}, [this](QPainter &p, const QRectF &card, int row) {
        // A row is a position in the filtered list, not in entries(): with visible indexes {0, 3},
        // row 1 shows entry 3. The check covers a row count that lags behind the model until
        // refreshGrid() has run.
        const QList<int> &visible = m_model.visibleIndexes();
        if (row < visible.size())
            NotesLook::paintBoardCard(p, card, m_model.entries()[visible[row]], m_boardHex);
    }, m_gridPage);
    m_grid->setTip([](int) { return QStringLiteral("Open this board to see and edit everything on it"); });
    m_grid->setCellKey([this](int row) {
        const QList<int> &visible = m_model.visibleIndexes();
        if (row >= visible.size())
            return QString();
        const AllNotesModel::Entry &entry = m_model.entries()[visible[row]];
        KeyBuilder key;
        // Lists what the look of the card depends on, the board colour included. Something newly
        // painted on the card has to be added here too, or two different looks would share a key.
        key << m_boardHex << entry.title << entry.subtitle << qsizetype(entry.kind)
            << entry.board.items.size() + entry.board.strokes.size() << qsizetype(entry.board.strokes.isEmpty());
        for (const BoardItem *item : NotesLook::previews(entry))
            key << qsizetype(item->kind) << item->color << item->text;
        return key.key;
    });
    connect(m_grid, &CardGrid::cardClicked, this, [this](int row) {
        const QList<int> &visible = m_model.visibleIndexes();
        if (row < visible.size())
            m_model.edit(m_model.entries()[visible[row]]);
    });
    m_gridEmpty = makeEmptyLabel(m_gridPage);
    m_gridEmpty->setText(QString::fromUtf8(NotesLook::kNoNotesText));
    m_gridStack->addWidget(m_grid);
    m_gridStack->addWidget(m_gridEmpty);
    m_pages->addWidget(m_gridPage);

    // Search results: the matching note with its board's title under it.
    m_resultsPage = new QWidget(this);
    m_resultsStack = new QStackedLayout(m_resultsPage);
    m_results = new CardGrid({150, 220, 10, 14, false}, [this](QPainter &p, const QRectF &cell, int row) {
        const QList<AllNotesModel::Match> &matches = m_model.matches();
        if (row >= matches.size())
            return;
        const AllNotesModel::Entry &entry = m_model.entryOf(matches[row]);
        const BoardItem &item = m_model.noteOf(matches[row]);
        const double labelH = 13;
        // Leaves room under the card for the gap of 4 and the label of 13. In a cell 97 high, a
        // note that wants 100 gets 80 and the label begins at 84.
        const double cardH = std::min(NotesLook::noteCardHeight(item, cell.width()), cell.height() - 4 - labelH);
        NotesLook::paintNoteCard(p, QRectF(cell.left(), cell.top(), cell.width(), cardH), item, m_boardHex, m_model.state());
        const QColor c = NotesLook::ink(m_boardHex, 0.6);
        const QRectF label(cell.left(), cell.top() + cardH + 4, cell.width(), labelH);
        drawNotesSymbol(p, NotesLook::symbolFor(entry.kind), QRectF(label.left(), label.top() + 1, 11, 11), c);
        const QFont font = NotesLook::uiFont(10);
        p.setFont(font);
        p.setPen(c);
        // The text begins 15 pixels in, after the symbol's 11 and a gap of 4, and is elided to the
        // width that is left.
        p.drawText(label.adjusted(15, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(entry.title, Qt::ElideRight, label.width() - 15));
    }, m_resultsPage);
    m_results->setCellKey([this](int row) {
        const QList<AllNotesModel::Match> &matches = m_model.matches();
        if (row >= matches.size())
            return QString();
        const AllNotesModel::Entry &entry = m_model.entryOf(matches[row]);
        KeyBuilder key;
        key << m_boardHex << entry.title << qsizetype(entry.kind);
        // A picture note gives an empty key.
        return addNoteKey(key, m_model.noteOf(matches[row])) ? key.key : QString();
    });
    connect(m_results, &CardGrid::cardClicked, this, [this](int row) {
        const QList<AllNotesModel::Match> &matches = m_model.matches();
        // Opens the whole board that holds the note, not the note by itself.
        if (row < matches.size())
            m_model.edit(m_model.entryOf(matches[row]));
    });
    m_resultsEmpty = makeEmptyLabel(m_resultsPage);
    m_resultsStack->addWidget(m_results);
    m_resultsStack->addWidget(m_resultsEmpty);
    m_pages->addWidget(m_resultsPage);

    // Detail of one board.
    m_detailPage = new QWidget(this);
    auto *column = new QVBoxLayout(m_detailPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(8);
    m_detailBack = new NotesButton(m_detailPage);
    m_detailBack->setLook(NotesButton::Look::Circle);
    m_detailBack->setSymbol(NotesSymbol::ChevronLeft, 12, 1.4);
    m_detailBack->setFixedButtonHeight(26);
    m_detailBack->setFixedSize(26, 26);
    m_detailBack->setToolTip(QStringLiteral("Back to all boards"));
    // Only clears the open key; the openKeyChanged handler below then changes the page.
    connect(m_detailBack, &QAbstractButton::clicked, this, [this] { m_model.setOpenKey(std::nullopt); });
    header->addWidget(m_detailBack);
    m_detailIcon = new SymbolView(m_detailPage);
    header->addWidget(m_detailIcon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_detailTitle = new TextLine(14, QFont::DemiBold, 1.0, m_detailPage);
    m_detailSubtitle = new TextLine(10, QFont::Normal, 0.55, m_detailPage);
    titles->addWidget(m_detailTitle);
    titles->addWidget(m_detailSubtitle);
    header->addLayout(titles, 1);
    m_edit = new NotesButton(m_detailPage);
    m_edit->setLook(NotesButton::Look::Capsule);
    m_edit->setSymbol(NotesSymbol::SquarePencil, 12, 1.2);
    m_edit->setLabel(QStringLiteral("Edit board"), 12, QFont::DemiBold);
    m_edit->setPadding(10);
    // edit() clears the open key, which makes refreshDetail() empty m_detailEntry while edit() is
    // still running. This works because edit() takes its own copy of the entry first.
    connect(m_edit, &QAbstractButton::clicked, this, [this] { m_model.edit(m_detailEntry); });
    header->addWidget(m_edit);
    m_open = new NotesButton(m_detailPage);
    m_open->setLook(NotesButton::Look::Capsule);
    m_open->setSymbol(NotesSymbol::ArrowUpRight, 12, 1.2);
    m_open->setPadding(10);
    // This button has its own ink and fill, independent of the board colour, so applyInk() leaves
    // it alone.
    m_open->setInk(colorFromHex(kDarkInkHex));
    m_open->setFill(colorFromHex(kAccentHex));
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        if (!m_openUrl)
            return;
        // A file is passed on as a local path, a page as a URL.
        if (m_openUrl->isLocalFile())
            Workspace::shared().openFile(m_openUrl->toLocalFile());
        else
            Workspace::shared().openUrl(*m_openUrl);
    });
    header->addWidget(m_open);
    column->addLayout(header);
    m_detailGrid = new CardGrid({140, 220, 10, 14, false}, [this](QPainter &p, const QRectF &card, int row) {
        // Draws from the copied entry, so a reload of the model cannot change the notes between
        // two refreshes.
        if (row < m_detailEntry.notes.size()) {
            const BoardItem &item = m_detailEntry.notes[row];
            const double h = std::min(NotesLook::noteCardHeight(item, card.width()), card.height());
            NotesLook::paintNoteCard(p, QRectF(card.topLeft(), QSizeF(card.width(), h)), item, m_boardHex, m_model.state());
        }
    }, m_detailPage);
    m_detailGrid->setCellKey([this](int row) {
        if (row >= m_detailEntry.notes.size())
            return QString();
        KeyBuilder key;
        key << m_boardHex;
        return addNoteKey(key, m_detailEntry.notes[row]) ? key.key : QString();
    });
    // The cards here have no click action, so the pointer stays an arrow.
    m_detailGrid->viewport()->setCursor(Qt::ArrowCursor);
    column->addWidget(m_detailGrid, 1);
    auto *drawings = new TextLine(11, QFont::Normal, 0.6, m_detailPage);
    drawings->symbol = NotesSymbol::PencilTip;
    m_drawings = drawings;
    auto *drawingsRow = new QHBoxLayout;
    drawingsRow->setContentsMargins(14, 4, 14, 14);
    drawingsRow->addWidget(m_drawings);
    column->addLayout(drawingsRow);
    m_pages->addWidget(m_detailPage);

    m_motion = new SpringAnimator(this);
    m_motion->addChannel(1, 0.002);
    connect(m_motion, &SpringAnimator::stepped, this, [this] {
        if (!m_moving)
            return;
        // The value runs from 0 to 1 while the offset shrinks to 0: from 40, a value of 0.25 puts
        // the page at x = 30.
        m_moving->move(int(m_fromX * (1 - m_motion->value(0))), 0);
    });
    connect(m_motion, &SpringAnimator::finished, this, [this] {
        if (m_moving) {
            // Sets the exact resting place, whatever the last step left, and then forgets the page
            // so that later steps move nothing.
            m_moving->move(0, 0);
            m_moving = nullptr;
        }
    });

    // The pages are refreshed before refreshPage(), so the one that comes to the front already has
    // its new content.
    connect(&m_model, &AllNotesModel::entriesChanged, this, [this] {
        refreshGrid();
        refreshResults();
        refreshDetail();
        refreshPage();
    });
    // The detail is left out, because the opened board is found by its key whatever the kind
    // filter says.
    connect(&m_model, &AllNotesModel::kindChanged, this, [this] {
        refreshGrid();
        refreshResults();
        refreshPage();
    });
    connect(&m_model, &AllNotesModel::searchChanged, this, [this] {
        refreshResults();
        refreshPage();
    });
    connect(&m_model, &AllNotesModel::openKeyChanged, this, [this] {
        refreshDetail();
        refreshPage();
    });
    // Only the results and the detail draw note cards with the app state at hand, so these two are
    // repainted when images have loaded.
    connect(&m_model.state(), &AppState::imagesLoadedChanged, this, [this] {
        m_results->viewport()->update();
        m_detailGrid->viewport()->update();
    });

    // Nothing has been signalled yet, so the first state is taken over by hand, in the same order
    // as in the handlers.
    applyInk();
    refreshGrid();
    refreshResults();
    refreshDetail();
    refreshPage();
}

void AllNotesPanel::setBoardHex(const QString &hex)
{
    m_boardHex = hex;
    applyInk();
}

void AllNotesPanel::applyInk()
{
    const QColor ink = NotesLook::ink(m_boardHex);
    for (QLabel *label : {m_gridEmpty, m_resultsEmpty}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, NotesLook::ink(m_boardHex, 0.6));
        label->setPalette(pal);
    }
    // The casts rely on the constructor having made these widgets with exactly these types; a
    // change there has to be repeated here.
    static_cast<TextLine *>(m_detailTitle)->ink = ink;
    static_cast<TextLine *>(m_detailSubtitle)->ink = ink;
    static_cast<TextLine *>(m_drawings)->ink = ink;
    static_cast<SymbolView *>(m_detailIcon)->ink = ink;
    m_detailBack->setInk(ink);
    m_detailBack->setFill(NotesLook::ink(m_boardHex, 0.08));
    m_edit->setInk(ink);
    m_edit->setFill(NotesLook::ink(m_boardHex, 0.1));
    // The grids' viewports are opaque and cover the panel's own background, so they need the board
    // colour themselves.
    for (CardGrid *grid : {m_grid, m_results, m_detailGrid})
        grid->setSurface(colorFromHex(m_boardHex));
    update();
}

void AllNotesPanel::refreshGrid()
{
    const int rows = int(m_model.visibleIndexes().size());
    // Board cards share one fixed height, so nothing is measured here, unlike for notes.
    m_grid->setRows(rows, NotesLook::kCardHeight);
    m_gridStack->setCurrentWidget(rows == 0 ? static_cast<QWidget *>(m_gridEmpty) : m_grid);
}

void AllNotesPanel::refreshResults()
{
    const QList<AllNotesModel::Match> &matches = m_model.matches();
    if (matches.isEmpty()) {
        // A blank search ends up here too, but refreshPage() does not show this page for it.
        m_results->setRows(0, 0);
        m_resultsEmpty->setText(NotesLook::nothingMatchesText(m_model.search()));
        m_resultsStack->setCurrentWidget(m_resultsEmpty);
        return;
    }
    // One cell height for the grid, from the first cards (the ones shown first); a later card
    // that needs more is cut with an ellipsis.
    const double width = std::max(150.0, m_results->cardWidth());
    double card = 80;
    for (int i = 0; i < std::min<qsizetype>(matches.size(), kMeasuredCards); ++i)
        card = std::max(card, NotesLook::noteCardHeight(m_model.noteOf(matches[i]), width));
    // The 4 and 13 are the gap and label that the paint callback takes off again, so both places
    // must change together. First cards of 60, 95 and 110 give a cell of 127; the smallest cell is
    // 97.
    m_results->setRows(int(matches.size()), card + 4 + 13);
    m_resultsStack->setCurrentWidget(m_results);
}

void AllNotesPanel::refreshDetail()
{
    const AllNotesModel::Entry *opened = m_model.opened();
    if (!opened) {
        // Copied from a constant rather than moved from a temporary, whose empty custom title
        // gcc 12 takes for one that may be read uninitialised.
        static const AllNotesModel::Entry none;
        m_detailEntry = none;
        // No rows, so nothing is left to paint from the emptied entry.
        m_detailGrid->setRows(0, 80);
        return;
    }
    // A copy, because the pointer from opened() leads into the model's entries, which the next
    // reload replaces.
    m_detailEntry = *opened;
    auto *title = static_cast<TextLine *>(m_detailTitle);
    title->text = m_detailEntry.title;
    auto *subtitle = static_cast<TextLine *>(m_detailSubtitle);
    subtitle->text = m_detailEntry.subtitle;
    subtitle->setVisible(!m_detailEntry.subtitle.isEmpty());
    static_cast<SymbolView *>(m_detailIcon)->symbol = NotesLook::symbolFor(m_detailEntry.kind);
    // Worked out once per refresh and kept for the click. For a file this includes the test that
    // it exists, so the button is hidden when the file was missing at this moment.
    m_openUrl = AllNotesModel::openURL(m_detailEntry);
    m_open->setVisible(m_openUrl.has_value());
    m_open->setLabel(m_detailEntry.kind == AllNotesModel::Kind::Web ? QStringLiteral("Open page") : QStringLiteral("Open file"),
                     12, QFont::DemiBold);
    const qsizetype strokes = m_detailEntry.board.strokes.size();
    auto *drawings = static_cast<TextLine *>(m_drawings);
    drawings->text = strokes > 0 ? NotesLook::drawingsText(strokes) : QString();
    drawings->setVisible(strokes > 0);
    const double width = std::max(140.0, m_detailGrid->cardWidth());
    // Here a cell holds just the card, with no label under it, so the height is the tallest of the
    // measured notes, at least 44.
    double card = 44;
    for (int i = 0; i < std::min<qsizetype>(m_detailEntry.notes.size(), kMeasuredCards); ++i)
        card = std::max(card, NotesLook::noteCardHeight(m_detailEntry.notes[i], width));
    m_detailGrid->setRows(int(m_detailEntry.notes.size()), card);
    // The lines and the icon keep their content in plain fields, and setting those does not
    // trigger a repaint.
    m_detailPage->update();
}

void AllNotesPanel::refreshPage()
{
    // An open board wins over a search, and a search of nothing but blanks and tabs stays on the
    // grid.
    Page page = Page::Grid;
    if (m_model.opened())
        page = Page::Detail;
    else if (!AllNotesModel::trimmedSearch(m_model.search()).isEmpty())
        page = Page::Results;
    // The stack's index is checked as well, so a page that is recorded but not yet in front is
    // still set.
    if (page == m_page && m_pages->currentIndex() == int(page))
        return;
    const Page before = m_page;
    m_page = page;
    QWidget *widget = page == Page::Grid ? m_gridPage : page == Page::Results ? m_resultsPage : m_detailPage;
    m_pages->setCurrentWidget(widget);
    // The detail comes in from the trailing edge, the grid from the leading edge (when it
    // returns from the detail). No fade: an opacity effect over the grids' opaque viewports
    // draws them black under X11.
    double fromX = 0;
    if (page == Page::Detail)
        fromX = 40;
    else if (page == Page::Grid && before == Page::Detail)
        fromX = -40;
    // A hidden panel, as during construction, changes page without motion.
    if (isVisible() && fromX != 0)
        animateIn(widget, fromX);
}

void AllNotesPanel::animateIn(QWidget *page, double fromX)
{
    // The steps move one page only, so a page interrupted on its way has to be put back at 0 or it
    // would stay shifted.
    if (m_moving && m_moving != page)
        m_moving->move(0, 0);
    // The page and its offset are set before the motion starts, since the step handler reads both.
    m_moving = page;
    m_fromX = fromX;
    m_motion->jumpTo(0, 0);
    m_motion->animateTo(0, 1, {0.38, 0.85});
}

QString AllNotesPanel::emptyText() const
{
    if (m_page == Page::Grid && m_gridStack->currentWidget() == m_gridEmpty)
        return m_gridEmpty->text();
    // Text is returned only while its label is the one in front, so an empty result means that
    // cards or the detail are showing.
    if (m_page == Page::Results && m_resultsStack->currentWidget() == m_resultsEmpty)
        return m_resultsEmpty->text();
    return QString();
}

QString AllNotesPanel::drawingsLine() const
{
    // isHidden() asks about the line itself, so the answer does not depend on the panel being on
    // screen.
    return !m_drawings->isHidden() ? static_cast<TextLine *>(m_drawings)->text : QString();
}

void AllNotesPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colorFromHex(m_boardHex));
}

void AllNotesPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs at every show, not just the first, so changes made to the store while the panel was
    // hidden appear. The signals from reload() then refresh the pages.
    m_model.reload();
}

} // namespace corkle
