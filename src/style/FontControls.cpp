/*
 * Builds one row of buttons for font family, text size and block kind, and keeps their look in
 * step with the board. A click asks StyleActions for the targets at that moment and passes them on
 * with the chosen value; it changes no button itself. The new state becomes visible through
 * refresh(), which reads the targets, the first target's item and the window ink again and
 * restyles the widgets. Nothing here listens to the board, so the owner has to call refresh()
 * after a change.
 */
#include "style/FontControls.h"

#include "model/AppState.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "model/TextMeasure.h"
#include "style/StyleActions.h"
#include "style/StyleSymbols.h"
#include "ui/ToolButtonStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corkle {

namespace {

QString familyName(FontChoice c)
{
    switch (c) {
    case FontChoice::Script: return QStringLiteral("Script");
    case FontChoice::Clean: return QStringLiteral("Clean");
    case FontChoice::Classic: return QStringLiteral("Classic");
    }
    return {};
}

// What a block button shows. `help` points to a string literal, so nobody owns or frees it.
struct BlockLook
{
    StyleSymbol symbol;
    const char *help;
};

BlockLook blockLook(BlockKind k)
{
    switch (k) {
    case BlockKind::Plain: return {StyleSymbol::AlignLeft, "Plain text"};
    case BlockKind::Callout: return {StyleSymbol::Lightbulb, "Callout: highlight it in a box with an icon"};
    case BlockKind::Toggle:
        return {StyleSymbol::ToggleSquare, "Toggle: the first line is the title, the rest opens and closes"};
    }
    return {StyleSymbol::AlignLeft, ""};
}

// A one pixel line in the middle of a 5 wide widget. `ink` is a plain field: whoever changes it
// must also call update(), as refresh() does.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedSize(5, 16); }
    QColor ink;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor c = ink;
        c.setAlphaF(0.15f);
        p.fillRect(QRectF(2, 0, 1, 16), c);
    }
};

} // namespace

// `actions` is kept by reference and used by every click, so it must outlive this widget. The
// child widgets belong to `this`; the row layout has no parent until addLayout() hands it over at
// the end.
FontControls::FontControls(StyleActions &actions, bool compact, QWidget *parent)
    : QWidget(parent), m_actions(actions)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(2, 2, 2, 2); // the popover's 10 make the 12 of the panel
    col->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    QFont tf = m_title->font();
    tf.setPixelSize(10);
    tf.setBold(true);
    m_title->setFont(tf);
    col->addWidget(m_title);

    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    for (FontChoice c : {FontChoice::Script, FontChoice::Clean, FontChoice::Classic}) {
        auto *b = new ToolButton(this);
        const QString name = familyName(c);
        // In the compact form all three buttons read "Aa" and differ only by their typeface; the
        // tooltip still gives the name.
        b->setText(compact ? QStringLiteral("Aa") : name);
        b->setFont(TextMeasure::font(c, 12));
        b->setPadding(QMargins(compact ? 4 : 6, 0, compact ? 4 : 6, 0));
        b->setFixedHeight(22);
        b->setToolTip(name);
        // The enumerator's value is the index, here and in familyButton() and refresh(). A fourth
        // family needs a larger array as well as an entry in these lists.
        m_family[size_t(c)] = b;
        row->addWidget(b);
        // The choice is captured by value because the loop variable is gone by the time of the
        // click. The targets are not captured: the selection may have changed since the button was
        // made.
        connect(b, &QAbstractButton::clicked, this, [this, c] {
            m_actions.setFont(m_actions.fontTargets(), c);
        });
    }
    auto *d1 = new Divider(this);
    m_dividers[0] = d1;
    row->addWidget(d1);

    // Makes one of the two size buttons; `direction` is -1 for smaller and +1 for bigger and goes
    // to stepSize() unchanged.
    auto stepButton = [this](const QString &text, const QString &help, int direction) {
        auto *b = new ToolButton(this);
        b->setText(text);
        QFont f = b->font();
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        b->setFont(f);
        b->setFixedSize(26, 22);
        b->setPadding(QMargins(0, 0, 0, 0));
        b->setToolTip(help);
        connect(b, &QAbstractButton::clicked, this, [this, direction] {
            m_actions.stepSize(m_actions.fontTargets(), direction);
        });
        return b;
    };
    m_smaller = stepButton(QStringLiteral("A\u2212"), QStringLiteral("Smaller text"), -1);
    row->addWidget(m_smaller);
    m_size = new QLabel(this);
    m_size->setTextFormat(Qt::PlainText);
    m_size->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the buttons to the right in place when the number gains or loses a
    // digit.
    m_size->setFixedWidth(22);
    QFont sf = m_size->font();
    sf.setPixelSize(11);
    m_size->setFont(sf);
    row->addWidget(m_size);
    m_bigger = stepButton(QStringLiteral("A+"), QStringLiteral("Bigger text"), +1);
    row->addWidget(m_bigger);
    auto *d2 = new Divider(this);
    m_dividers[1] = d2;
    row->addWidget(d2);

    for (BlockKind k : {BlockKind::Plain, BlockKind::Callout, BlockKind::Toggle}) {
        auto *b = new ToolButton(this);
        const BlockLook look = blockLook(k);
        // Only the symbol is captured, by value, since `look` ends with this round of the loop.
        // The symbol is a 14 by 14 square around the centre of the rectangle it is given: in one
        // of 24 by 22 it starts at (5, 4).
        b->setLabelPainter([symbol = look.symbol](QPainter &p, const QRectF &r, const QColor &c) {
            drawStyleSymbol(p, symbol, QRectF(r.center().x() - 7, r.center().y() - 7, 14, 14), c, 1.2);
        });
        b->setFixedSize(24, 22);
        b->setToolTip(QString::fromUtf8(look.help));
        m_block[size_t(k)] = b;
        row->addWidget(b);
        connect(b, &QAbstractButton::clicked, this, [this, k] { m_actions.setBlock(m_actions.fontTargets(), k); });
    }
    col->addLayout(row);
    // Has to come last: refresh() uses every label, button and divider made above, and gives the
    // dividers their first ink.
    refresh();
}

void FontControls::refresh()
{
    const QList<QUuid> ids = m_actions.fontTargets();
    const QColor ink = inkFor(m_actions.ui().windowColor());
    // Stays null when there are no targets or the first one is not on the board. Then no button is
    // highlighted and the size is empty.
    const BoardItem *item = nullptr;
    if (!ids.isEmpty()) {
        for (const BoardItem &i : m_actions.state().board().items) {
            if (i.id == ids.first()) {
                item = &i;
                break;
            }
        }
    }
    // The title counts all targets, while everything below describes only the first.
    const QString title = StyleActions::fontTitle(ids.size());
    if (m_title->text() != title)
        m_title->setText(title);
    QPalette pal = m_title->palette();
    QColor secondary = ink;
    secondary.setAlphaF(0.6f);
    // Labels are touched only when something differs, so a refresh without changes leaves them
    // alone.
    if (pal.color(QPalette::WindowText) != secondary) {
        pal.setColor(QPalette::WindowText, secondary);
        m_title->setPalette(pal);
    }
    // Script is only a filler for the case without an item; the test of `item` in the loop keeps
    // it from being highlighted.
    const FontChoice choice = item ? item->fontChoice() : FontChoice::Script;
    for (FontChoice c : {FontChoice::Script, FontChoice::Clean, FontChoice::Classic})
        restyle(m_family[size_t(c)], {item && c == choice, ink});
    // The size buttons have no chosen state and are restyled only for the ink.
    restyle(m_smaller, {false, ink});
    restyle(m_bigger, {false, ink});
    const QString size = item ? QString::number(StyleActions::shownSize(*item)) : QString();
    if (m_size->text() != size)
        m_size->setText(size);
    QPalette sp = m_size->palette();
    QColor dim = ink;
    dim.setAlphaF(0.7f);
    if (sp.color(QPalette::WindowText) != dim) {
        sp.setColor(QPalette::WindowText, dim);
        m_size->setPalette(sp);
    }
    // As with the families, Plain stands in when there is no item and is not highlighted then.
    const BlockKind kind = item ? blockKind(*item) : BlockKind::Plain;
    for (BlockKind k : {BlockKind::Plain, BlockKind::Callout, BlockKind::Toggle})
        restyle(m_block[size_t(k)], {item && k == kind, ink});
    for (QWidget *d : m_dividers) {
        // The cast is valid because the constructor puts nothing but Divider objects into this
        // array; the header knows them only as QWidget, since the class is local to this source.
        auto *div = static_cast<Divider *>(d);
        if (div->ink != ink) {
            div->ink = ink;
            div->update();
        }
    }
}

} // namespace corkle
