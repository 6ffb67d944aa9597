/*
 * Draws the items of a board and turns pointer input on them into selection, moves and edits. A
 * changed BoardItem enters through setItem(), which keeps the old copy for comparison, lets the
 * subclass react in itemChanged() and asks for a repaint only when more than the place changed.
 * Painting runs from paint() through paintAll(), which has the subclass draw its content and then
 * lays badge, ring and handles over it. Pointer events are sorted into zones: the press records
 * one, and the release acts through click() if no drag came between. Edits are handed to the scene
 * as small functions on the stored item, while hover, selection and running drags are shared
 * through BoardUI.
 */
#include "canvas/ItemView.h"

#include "canvas/BoardScene.h"
#include "canvas/CanvasRules.h"
#include "canvas/Decorations.h"
#include "canvas/FileOpening.h"
#include "canvas/TextBlock.h"
#include "model/AppState.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "model/ItemLook.h"
#include "model/ReminderTime.h"
#include "model/NoteHighlighter.h"
#include "model/TextMeasure.h"
#include "text/NoteEditor.h"

#include <QCursor>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <cmath>

namespace corkle {
Q_DECLARE_LOGGING_CATEGORY(lcEdit) // the note editor's, in text/
}

namespace corkle::canvas {

namespace {

// Strip at the top of notes and text boxes by which they are dragged. The text block starts below
// it, and a press with y under 20 counts as the grip.
constexpr double kGripHeight = 20;
// boundingRect() grows the frame by this much on each side, so nothing may be painted further out.
constexpr double kMargin = 18; // decorations outside the frame: handles, ring, badge, shadow
// At four bytes a pixel this caps the shared buffer at 4 MiB, reached for example by 1024 by 1024
// or 2048 by 512 pixels.
constexpr qint64 kSharedDrawingPixels = 1024 * 1024; // the largest drawing the shared buffer takes

// Replaces the colour's alpha instead of multiplying it, so a colour that is already translucent
// takes exactly the given value.
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

QFont uiFont(double px, QFont::Weight weight = QFont::Normal)
{
    QFont f = QGuiApplication::font();
    // Pixel sizes are whole and must be above zero, so 12.6 becomes 13 and 0.3 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setWeight(weight);
    return f;
}

QFont emojiFont(double px)
{
    QFont f = uiFont(px);
    // The emoji family comes first so that its colour glyphs win; the interface font fills in for
    // characters it lacks.
    f.setFamilies({QStringLiteral("Noto Color Emoji"), f.family()});
    return f;
}

// --- Notes and text boxes ----------------------------------------------------------------

// A toggle's title while it is typed in: one plain line that ends with Return, Escape or
// leaving it.
class TitleField : public QLineEdit
{
public:
    // Runs on the ending keys and on loss of focus. It may be empty, hence the test before each
    // call.
    std::function<void()> finished;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The three keys are swallowed here. Each edit has already been written to the item as it
        // was typed, so Escape closes the field but does not bring the old title back.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
            if (finished)
                finished();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        qCDebug(lcEdit, "toggle title has the keyboard");
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        if (finished)
            finished();
    }
};

// Notes and text boxes, in plain, callout or toggle form. The text has two ways onto the screen:
// m_text paints it while nobody edits, and the embedded editor shows it while live. Both must use
// the same rectangles, or the text would jump when editing starts or ends. A toggle keeps title
// and body in the one text of its item; the title has a field of its own and the editor gets only
// the body.
class TextItemView : public ItemView
{
public:
    using ItemView::ItemView;

    // The rectangle of the text block: below the grip; notes are inset 6 on three sides.
    QRectF blockRect() const
    {
        // A note of 200 by 120 gets a block at (6, 20) of 188 by 94, since 120 - 20 - 6 = 94.
        if (m_item.kind == BoardItem::Kind::Note)
            return QRectF(6, kGripHeight, m_item.w - 12, m_item.h - kGripHeight - 6);
        return QRectF(0, kGripHeight, m_item.w, m_item.h - kGripHeight);
    }
    QRectF deleteButtonRect() const override
    {
        // Four units from the right edge and centred in the strip: at a width of 200 the button
        // starts at x 180 and y 2.
        return QRectF(m_item.w - 4 - 16, (kGripHeight - 16) / 2, 16, 16);
    }
    QRectF opaqueRect() const override
    {
        // The note's card (corners of radius 4 left out); text boxes have none.
        if (m_item.kind != BoardItem::Kind::Note || showsScaledFrame())
            return {};
        return frame().adjusted(4, 4, -4, -4);
    }
    bool gripShown() const
    {
        // A note shows its grip at all times, a text box only while it is hovered, selected or
        // being edited.
        return m_item.kind == BoardItem::Kind::Note || active() || m_scene.ui().editing() == m_item.id;
    }
    QRectF iconRect() const
    {
        const QRectF b = blockRect();
        return QRectF(b.left() + 9, b.top() + 5, 24, 24);
    }
    QRectF chevronRect() const
    {
        const QRectF b = blockRect();
        return QRectF(b.left(), b.top() + 2, 20, 22);
    }
    QRectF titleRect() const
    {
        const QRectF b = blockRect();
        // Starts two units right of the chevron, which is 20 wide. A block narrower than 22 gives
        // an empty title instead of a negative width.
        return QRectF(b.left() + 22, b.top() + 2, std::max(0.0, b.width() - 22), 22);
    }

    // The order of the tests matters: the delete button lies inside the grip strip, so it has to
    // be asked before the grip. Points of the block that hit no icon, chevron or title count as
    // the body.
    Zone zoneAt(const QPointF &pos) const override
    {
        if (!frame().contains(pos))
            return Zone::None;
        if (gripShown() && deleteButtonRect().contains(pos))
            return Zone::Delete;
        // Holds even when the strip is not painted, so the top 20 units of a text box are never
        // its body.
        if (pos.y() < kGripHeight)
            return Zone::Grip;
        switch (blockKind(m_item)) {
        case BlockKind::Callout:
            if (iconRect().contains(pos))
                return Zone::Icon;
            break;
        case BlockKind::Toggle:
            if (chevronRect().contains(pos))
                return Zone::Chevron;
            if (titleRect().contains(pos))
                return Zone::Title;
            break;
        case BlockKind::Plain:
            break;
        }
        return Zone::Body;
    }

    // Where the text shows (no room for a folded toggle's body), and which text: a toggle's
    // editor holds its body.
    QRectF textArea(QString *shown = nullptr) const
    {
        const QRectF block = blockRect();
        // On this and the folded toggle's return, shown is left as it was. Callers must look at
        // the rectangle before they use the text.
        if (block.width() <= 0 || block.height() <= 0)
            return {};
        switch (blockKind(m_item)) {
        case BlockKind::Plain:
            if (shown)
                *shown = m_item.text;
            return block;
        case BlockKind::Callout: {
            if (shown)
                *shown = m_item.text;
            const QRectF icon = iconRect();
            // In a text box 200 wide the icon spans 9 to 33, so the text starts at 37 and is 200 -
            // 2 - 33 - 4 = 161 wide, ending 2 short of the block's right edge.
            return QRectF(icon.right() + 4, block.top() + 5, block.right() - 2 - icon.right() - 4, block.height() - 5);
        }
        case BlockKind::Toggle: {
            if (!toggleExpanded(m_item))
                return {};
            if (shown)
                *shown = toggleBodyText(m_item.text);
            const QRectF tr = titleRect();
            return QRectF(block.left() + 20, tr.bottom(), block.width() - 20, block.bottom() - tr.bottom());
        }
        }
        return {};
    }

    // A note has a fixed card behind its text and uses its own text colour, or the dark ink if it
    // has none. A text box lies straight on the board, so its colour is passed through
    // boardContrast() together with the board's.
    QColor inkColor() const
    {
        if (m_item.kind == BoardItem::Kind::Note)
            return colorFromHex(m_item.tc.value_or(QString::fromUtf16(kDarkInkHex)));
        return colorFromHex(boardContrast(m_item.color, m_scene.ui().boardColor()));
    }

    bool editorLive() const { return m_editor && m_editor->isLive(); }

    // Brings the embedded editor in line with the item and the shared editing state. The editor is
    // made the first time this item is edited and then kept, getting updates with live false while
    // it rests. It is live only if the item is the one being edited, is not locked and has room
    // for text, so folding a toggle also ends its editing.
    void syncEditor() override
    {
        QString shown;
        const QRectF area = textArea(&shown);
        const bool live = m_scene.ui().editing() == m_item.id && !locked() && area.width() > 0 && area.height() > 0;
        if (!live && !m_editor)
            return;
        // Has to be read before update() below, which may change it.
        const bool wasLive = editorLive();
        if (!m_editor) {
            m_editor = std::make_unique<NoteTextView>(this);
            m_editor->writeText = [this](const QString &text) {
                // The editor of a toggle knows only the body, so its text is put back under the
                // title of the stored item. Writing it plainly would lose the title.
                const bool toggle = blockKind(m_item) == BlockKind::Toggle;
                m_scene.writeItem(m_item.id, [text, toggle](BoardItem &i) {
                    i.text = toggle ? withToggleBody(i.text, text) : text;
                });
            };
            m_editor->editing = [this] { return m_scene.ui().editing(); };
            m_editor->setEditing = [this](const QUuid &id) { m_scene.setFocused(id); };
            m_editor->onGrow = [this](double d) { growBy(d); };
        }
        m_editor->update({shown, m_item.id, TextMeasure::font(m_item.fontChoice(), m_item.fontSize()), inkColor(),
                          TextMeasure::alignment(m_item.align)},
                         area, live);
        if (wasLive != live) {
            // Painter and editor take turns showing the text, so the item must be painted again,
            // now with or without it.
            update();
            if (!live)
                queueGrowth(); // the painted note measures again
        }
    }

    void growBy(double d)
    {
        if (m_scene.ui().sizeStart.contains(m_item.id))
            return;
        // Growth is tried on a copy first, so that an item grow() leaves unchanged causes no
        // write.
        BoardItem grown = m_item;
        if (!grow(grown, d))
            return;
        m_scene.writeItem(m_item.id, [d](BoardItem &i) { grow(i, d); });
    }

    // The painted note measures its text with the shared measure; the live editor its layout.
    double paintedGrowth() const
    {
        QString shown;
        const QRectF area = textArea(&shown);
        // A folded toggle has no text area, so it does not grow for its hidden body.
        if (area.height() <= 0)
            return 0;
        const double used = TextMeasure::usedHeight(shown, m_item.fontChoice(), m_item.fontSize(),
                                                    area.width() - 2 * TextMeasure::kLinePadding);
        return NoteTextView::growthFor(used, area.height());
    }

    // Writes the growth that growthDue() reports. For a live editor that is 0, as its growth
    // arrives through onGrow and growBy() instead.
    void checkGrowth() override
    {
        if (const double d = growthDue(); d > 0)
            m_scene.writeItem(m_item.id, [d](BoardItem &i) { grow(i, d); });
    }

    // Returns how much the item has to grow for its painted text, or 0. With a live editor it also
    // acts: it has the editor check itself, and the caller has nothing left to write.
    double growthDue() override
    {
        // A resize drag measures once it ends.
        if (m_scene.ui().sizeStart.contains(m_item.id))
            return 0;
        if (editorLive()) {
            m_editor->checkGrow();
            return 0;
        }
        const double d = paintedGrowth();
        BoardItem grown = m_item;
        // The amount counts only if grow() would really change the item, tested on a copy, so that
        // a caller is not told of growth that cannot happen.
        return d > 0 && grow(grown, d) ? d : 0;
    }

    bool textOverflows() const override
    {
        if (editorLive()) {
            const CorkleTextView *tv = m_editor->textView();
            // One unit of slack here and below keeps rounding in the layout from counting as
            // overflow.
            return tv->document()->size().height() > tv->viewport()->height() + 1;
        }
        QString shown;
        const QRectF area = textArea(&shown);
        if (area.height() <= 0)
            return false;
        const double used = TextMeasure::usedHeight(shown, m_item.fontChoice(), m_item.fontSize(),
                                                    area.width() - 2 * TextMeasure::kLinePadding);
        return used + 2 * TextMeasure::kInsetY > area.height() + 1;
    }

    void queueGrowth() { m_scene.queueGrowth(m_item.id); }

protected:
    // Editor and title field are synced on each change. A new measure is queued only when
    // something that bears on the text's height has changed, so a move or a new colour costs none,
    // and none is queued while a resize drag runs, since growing would work against the pointer.
    void itemChanged(const BoardItem &old) override
    {
        syncEditor();
        syncTitleField();
        if ((old.text != m_item.text || old.w != m_item.w || old.h != m_item.h || old.font != m_item.font
             || old.fs != m_item.fs || old.block != m_item.block || old.open != m_item.open)
            && !m_scene.ui().sizeStart.contains(m_item.id))
            queueGrowth();
    }

    void click(Zone zone, Qt::KeyboardModifiers modifiers) override
    {
        switch (zone) {
        case Zone::Icon:
            // The next icon is worked out from the stored item at the time of the write, not from
            // this view's copy.
            m_scene.writeItem(m_item.id, [](BoardItem &i) { i.icon = nextCalloutIcon(i.icon); });
            break;
        case Zone::Chevron:
            m_scene.writeItem(m_item.id, [](BoardItem &i) { toggleOpen(i); }, true);
            break;
        case Zone::Title:
            // Replaces the selecting that the base class does for this zone.
            openTitleField();
            break;
        default:
            ItemView::click(zone, modifiers);
        }
    }

    QString zoneToolTip(Zone zone) const override
    {
        if (zone == Zone::Icon)
            return QStringLiteral("Change the icon");
        if (zone == Zone::Chevron)
            return toggleExpanded(m_item) ? QStringLiteral("Close") : QStringLiteral("Open");
        return ItemView::zoneToolTip(zone);
    }

    void doubleClick(Zone zone) override
    {
        // The grip and the toggle's title do not start the editor; the title has already opened
        // its field on the first click.
        if (zone == Zone::Body)
            beginEditing();
    }

    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override
    {
        // Must be stored before the base class runs, because its click() may open the title field,
        // which places the caret by this point.
        m_releasedAt = event->pos();
        ItemView::mouseReleaseEvent(event);
    }

    // Keeps an open title field at its place and in step with the item, and closes it when the
    // item is no longer a toggle. Without an open field there is nothing to do.
    void syncTitleField()
    {
        if (!m_title)
            return;
        m_title->setGeometry(titleRect());
        // The field is where the title comes from while it is open; other changes of the
        // text (undo, another window) show in it.
        auto *edit = static_cast<QLineEdit *>(m_title->widget());
        const QString title = toggleTitleLine(m_item.text);
        if (blockKind(m_item) != BlockKind::Toggle)
            closeTitleField();
        else if (edit->text() != title && withToggleTitle(m_item.text, edit->text()) != m_item.text)
            edit->setText(title);
    }

    // The title field exists only while the title is typed in; the click that opens it puts
    // the caret where it landed.
    void openTitleField()
    {
        // A second call while the field is open does nothing, so there is at most one field for an
        // item.
        if (m_title || locked() || blockKind(m_item) != BlockKind::Toggle)
            return;
        auto *edit = new TitleField;
        edit->setFrame(false);
        edit->setAttribute(Qt::WA_TranslucentBackground);
        edit->setPlaceholderText(QStringLiteral("Toggle title"));
        QFont font = TextMeasure::font(m_item.fontChoice(), m_item.fontSize());
        font.setWeight(QFont::DemiBold);
        edit->setFont(font);
        const QColor ink = inkColor();
        QPalette palette = edit->palette();
        // With a clear base the card or the board shows through, and the title looks as it does
        // when painted.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, ink);
        palette.setColor(QPalette::PlaceholderText, withAlpha(ink, 0.35));
        edit->setPalette(palette);
        edit->setText(toggleTitleLine(m_item.text));
        edit->setTextMargins(0, 0, 0, 0);
        edit->setContentsMargins(0, 0, 0, 0);
        // As a child of this item the field moves with it. It also makes childItems() non-empty,
        // which keeps scaledChange() from replacing the item by a scaled picture meanwhile.
        m_title = new QGraphicsProxyWidget(this);
        m_title->setWidget(edit);
        m_title->setGeometry(titleRect());
        const QUuid id = m_item.id;
        BoardScene *scene = &m_scene;
        // QLineEdit sends textEdited for typing but not for setText(), so the updates made by
        // syncTitleField() are not written back to the item.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [scene, id](const QString &title) {
            scene->writeItem(id, [&title](BoardItem &i) { i.text = withToggleTitle(i.text, title); });
        });
        edit->finished = [this] { closeTitleField(); };
        update();
        m_scene.clearFirstResponder();
        // Both calls are needed: the first gives the scene's focus to the proxy item, the second
        // the focus inside it to the line edit.
        m_title->setFocus(Qt::MouseFocusReason);
        edit->setFocus(Qt::MouseFocusReason);
        // The release point is in item coordinates, while the field counts from its own top left
        // corner.
        edit->setCursorPosition(edit->cursorPositionAt((m_releasedAt - titleRect().topLeft()).toPoint()));
    }

    void closeTitleField()
    {
        if (!m_title)
            return;
        QGraphicsProxyWidget *title = m_title;
        // Cleared before the field is hidden: hiding takes the focus away, and a call that comes
        // back here must find no field left.
        m_title = nullptr;
        static_cast<TitleField *>(title->widget())->finished = nullptr;
        title->hide();
        // Deletion waits for the event loop because this may run inside the field's own key or
        // focus handler.
        title->deleteLater();
        update();
    }

    void paintContent(QPainter &p) override
    {
        const bool note = m_item.kind == BoardItem::Kind::Note;
        const BoardUI &ui = m_scene.ui();
        const QColor ink = inkColor();
        QColor accent;
        // Only a note has a card, drawn in the item's colour. For a text box that same colour
        // serves as the accent of its callout.
        if (note) {
            paintShadow(p, frame(), 4, 4, 0.35, 2);
            p.setPen(Qt::NoPen);
            p.setBrush(colorFromHex(m_item.color));
            p.drawRoundedRect(frame(), 4, 4);
            accent = colorFromHex(kDarkInkHex);
        } else {
            accent = colorFromHex(m_item.color);
        }
        if (gripShown()) {
            // The grip bar needs contrast with what lies behind it: black on a note or a light
            // board, white on a darker one.
            const bool lightBoard = luminance(ui.boardColor()) > 0.6;
            const QColor bar = withAlpha(note || lightBoard ? Qt::black : Qt::white, 0.25);
            p.setPen(Qt::NoPen);
            p.setBrush(bar);
            p.drawRoundedRect(QRectF(m_item.w / 2 - 13, kGripHeight / 2 - 2, 26, 4), 2, 2);
            paintDeleteButton(p, deleteButtonRect());
        }
        paintBlock(p, ink, accent);
    }

    void paintBlock(QPainter &p, const QColor &ink, const QColor &accent)
    {
        const QRectF block = blockRect();
        if (block.width() <= 0 || block.height() <= 0)
            return;
        const QFont font = TextMeasure::font(m_item.fontChoice(), m_item.fontSize());
        const Qt::Alignment align = TextMeasure::alignment(m_item.align);
        p.save();
        // Text stays inside the block; a folded toggle's header may reach below the item, as
        // its header is taller than a folded text box.
        if (blockKind(m_item) != BlockKind::Toggle)
            p.setClipRect(block, Qt::IntersectClip);
        switch (blockKind(m_item)) {
        case BlockKind::Plain:
            // A live editor shows the text itself; painting it as well would put two copies on top
            // of each other.
            if (!editorLive())
                m_text.paint(p, block, m_item.text, font, align, ink);
            break;
        case BlockKind::Callout: {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(accent, 0.16));
            p.drawRoundedRect(block, 8, 8);
            p.setBrush(accent);
            // The accent bar at the left edge stops 6 short at top and bottom, and its height
            // stays at 0 in a block lower than 12.
            p.drawRoundedRect(QRectF(block.left(), block.top() + 6, 3, std::max(0.0, block.height() - 12)), 1.5, 1.5);
            const QRectF icon = iconRect();
            // The icon follows the letter size at nine tenths but not below 14 pixels: size 20
            // gives 18, size 12 would give 10.8 and gets 14.
            p.setFont(emojiFont(std::max(m_item.fontSize() * 0.9, 14.0)));
            p.setPen(ink);
            p.drawText(icon, Qt::AlignCenter, m_item.icon.value_or(calloutIcons().first()));
            // Has to stay equal to the callout rectangle in textArea(), where the editor is
            // placed.
            const QRectF editor(icon.right() + 4, block.top() + 5, block.right() - 2 - icon.right() - 4,
                                block.height() - 5);
            if (!editorLive())
                m_text.paint(p, editor, m_item.text, font, align, ink);
            break;
        }
        case BlockKind::Toggle: {
            const bool expanded = toggleExpanded(m_item);
            const QRectF chevron = chevronRect();
            // An inner save, so that the chevron's shift and turn are gone before the title is
            // drawn.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(chevron.center());
            // The line drawn below points right, for a folded toggle; a quarter turn makes it
            // point down.
            if (expanded)
                p.rotate(90);
            QPen pen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.drawPolyline(QPolygonF({QPointF(-2, -4.5), QPointF(2.5, 0), QPointF(-2, 4.5)}));
            p.restore();
            QFont titleFont = font;
            titleFont.setWeight(QFont::DemiBold);
            const QString title = toggleTitleLine(m_item.text);
            p.setFont(titleFont);
            // An empty title shows its placeholder in faded ink, at the same strength as the open
            // field's.
            p.setPen(title.isEmpty() ? withAlpha(ink, 0.35) : ink);
            const QRectF tr = titleRect();
            // While the title field is open it shows the title in this place.
            if (!m_title)
                p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       QFontMetricsF(titleFont).elidedText(title.isEmpty() ? QStringLiteral("Toggle title") : title,
                                                           Qt::ElideRight, tr.width()));
            if (expanded && !editorLive()) {
                // The same rectangle as the toggle's in textArea(). The header was drawn without a
                // clip, so the body needs its own.
                const QRectF body(block.left() + 20, tr.bottom(), block.width() - 20, block.bottom() - tr.bottom());
                p.setClipRect(body, Qt::IntersectClip);
                m_text.paint(p, body, toggleBodyText(m_item.text), font, align, ink);
            }
            break;
        }
        }
        p.restore();
    }

public:
    QGraphicsProxyWidget *titleField() const { return m_title; }

private:
    // Keeps its text layout between paints, so each view needs a painter of its own.
    TextPainter m_text;
    // Null until the item is edited for the first time, then kept until the view goes.
    std::unique_ptr<NoteTextView> m_editor;
    // Null unless a title is being typed in. The proxy is a child of this item.
    QGraphicsProxyWidget *m_title = nullptr;
    // Where the mouse was last released, in item coordinates; used for the caret of the title
    // field.
    QPointF m_releasedAt;
};

// --- Pictures ---------------------------------------------------------------------------

class PictureView : public ItemView
{
public:
    using ItemView::ItemView;
    QRectF deleteButtonRect() const override
    {
        // An empty rectangle means no button. The base zoneAt() and shape() test for that, so
        // clicks in the corner of an idle picture go to its body.
        return active() ? QRectF(m_item.w - 4 - 16, 4, 16, 16) : QRectF();
    }

protected:
    void click(Zone zone, Qt::KeyboardModifiers modifiers) override
    {
        if (zone == Zone::Body) {
            m_scene.ui().setSelected(m_item.id);
            return;
        }
        ItemView::click(zone, modifiers);
    }

    void paintContent(QPainter &p) override
    {
        QPainterPath clip;
        clip.addRoundedRect(frame(), 6, 6);
        p.save();
        p.setClipPath(clip, Qt::IntersectClip);
        const QImage image = m_item.image ? m_scene.state().cachedImage(*m_item.image) : QImage();
        if (!image.isNull() && image.width() > 0 && image.height() > 0) {
            // Covers the frame, proportions kept, centred and cropped.
            const double k = std::max(m_item.w / image.width(), m_item.h / image.height());
            // A picture of 400 by 400 in a frame of 200 by 100 has k = max(0.5, 0.25) = 0.5. It is
            // drawn 200 by 200, and the clip cuts 50 off at the top and at the bottom.
            const QSizeF drawn(image.width() * k, image.height() * k);
            const QRectF target(frame().center().x() - drawn.width() / 2, frame().center().y() - drawn.height() / 2,
                                drawn.width(), drawn.height());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, image);
        } else {
            // A faint fill stands in while the item names no picture or the cache returns an empty
            // one.
            p.fillRect(frame(), withAlpha(Qt::white, 0.1));
        }
        p.restore();
        // Drawn after the clip is lifted, which would otherwise cut away the outer half of the 2
        // unit line.
        if (m_scene.ui().selected() == m_item.id) {
            p.setPen(QPen(colorFromHex(kAccentHex), 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(clip);
        }
        if (active())
            paintDeleteButton(p, deleteButtonRect());
    }
};

// --- Shapes -----------------------------------------------------------------------------

class ShapeView : public ItemView
{
public:
    using ItemView::ItemView;
    QRectF deleteButtonRect() const override
    {
        // The button hangs over the corner, from w - 6 to w + 10 across and from -10 to 6 down. It
        // still fits in the margin of boundingRect().
        return active() ? QRectF(m_item.w - 16 + 10, -10, 16, 16) : QRectF();
    }
    // Pointer hits follow the figure that itemShape() gives instead of the whole frame. The delete
    // button is added because it lies partly outside, where it could not be clicked otherwise.
    QPainterPath shape() const override
    {
        QPainterPath hit = hitShape(itemShape(m_item, frame()));
        if (active()) {
            QPainterPath button;
            button.addRect(deleteButtonRect());
            hit = hit.united(button);
        }
        return hit;
    }
    // Does not ask whether the point is in the frame: the scene picks items by shape(), so a point
    // that gets here from a press already lies on the figure or its button.
    Zone zoneAt(const QPointF &pos) const override
    {
        if (active() && deleteButtonRect().contains(pos))
            return Zone::Delete;
        return Zone::Body;
    }

protected:
    void click(Zone zone, Qt::KeyboardModifiers modifiers) override
    {
        if (zone == Zone::Body) {
            m_scene.ui().setSelected(m_item.id);
            return;
        }
        ItemView::click(zone, modifiers);
    }

    void paintContent(QPainter &p) override
    {
        QPen pen(colorFromHex(boardContrast(m_item.color, m_scene.ui().boardColor())), kStrokeWidth,
                 Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(itemShape(m_item, frame()));
        if (active())
            paintDeleteButton(p, deleteButtonRect());
    }
};

// --- File cards -------------------------------------------------------------------------

// File names are cut in the middle, at grapheme boundaries, until they fit in two lines.
QStringList twoLines(const QString &name, const QFont &font, double width)
{
    const QFontMetricsF fm(font);
    const auto wrap = [&](const QString &text) {
        QTextLayout layout(text, font);
        QTextOption o;
        o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(o);
        QStringList lines;
        layout.beginLayout();
        // createLine() gives an invalid line once the text is used up, which ends the loop. The
        // width has to be set before a line's length is known.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << text.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        return lines;
    };
    QStringList lines = wrap(name);
    if (lines.size() <= 2)
        return lines;
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        bounds << at;
    // With 0 in front, bounds[i] is the place in the string where grapheme i starts, and the last
    // entry is the end of the name.
    bounds.prepend(0);
    const qsizetype count = bounds.size() - 1; // graphemes
    for (qsizetype cut = 1; cut < count; ++cut) {
        const qsizetype keep = count - cut;
        // The head gets the odd one. For the ten letters abcdefghij and a cut of 3, keep is 7,
        // head 4 and tail 3, which gives abcd…hij.
        const qsizetype head = (keep + 1) / 2, tail = keep / 2;
        const QString text = name.left(bounds[head]) + QStringLiteral("…") + name.mid(bounds[count - tail]);
        lines = wrap(text);
        if (lines.size() <= 2)
            return lines;
    }
    // Reached when even one grapheme with the dots takes more than two lines.
    return {QStringLiteral("…")};
}

QPixmap fileIcon(const std::optional<QString> &path)
{
    static QHash<QString, QPixmap> cache;
    const QMimeDatabase db;
    // Matching goes by the name alone, so the file's content is not read while painting and the
    // file need not exist.
    const QMimeType type = path ? db.mimeTypeForFile(*path, QMimeDatabase::MatchExtension)
                                : db.mimeTypeForName(QStringLiteral("application/octet-stream"));
    const auto it = cache.constFind(type.name());
    if (it != cache.cend())
        return *it;
    // The theme's icon for the exact type comes first, then the one for its broader group.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    // Twice the 36 units at which the card draws it, so that it stays sharp on a screen of double
    // density.
    QPixmap pm = icon.isNull() ? QPixmap() : icon.pixmap(QSize(72, 72));
    if (pm.isNull()) {
        // A drawn page with a folded corner when the theme has nothing.
        pm = QPixmap(72, 72);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath page;
        page.moveTo(16, 6);
        page.lineTo(46, 6);
        page.lineTo(60, 20);
        page.lineTo(60, 66);
        page.lineTo(16, 66);
        page.closeSubpath();
        p.setPen(QPen(QColor(0x8A, 0x94, 0x91), 2.5));
        p.setBrush(Qt::white);
        p.drawPath(page);
        p.drawPolyline(QPolygonF({QPointF(46, 6), QPointF(46, 20), QPointF(60, 20)}));
        const QString ext = path ? QFileInfo(*path).suffix().left(4).toUpper() : QString();
        if (!ext.isEmpty()) {
            QFont f = uiFont(13, QFont::Bold);
            p.setFont(f);
            p.setPen(QColor(0x4A, 0x55, 0x52));
            p.drawText(QRectF(16, 34, 44, 24), Qt::AlignCenter, ext);
        }
    }
    pm.setDevicePixelRatio(2);
    cache.insert(type.name(), pm);
    return pm;
}

class FileView : public ItemView
{
public:
    using ItemView::ItemView;
    QRectF deleteButtonRect() const override
    {
        return active() ? QRectF(m_item.w - 4 - 16, 4, 16, 16) : QRectF();
    }
    QRectF opaqueRect() const override
    {
        // The card (corners of radius 10 left out).
        return showsScaledFrame() ? QRectF() : frame().adjusted(10, 10, -10, -10);
    }

protected:
    void click(Zone zone, Qt::KeyboardModifiers modifiers) override
    {
        if (zone == Zone::Body) {
            m_scene.ui().setSelected(m_item.id);
            return;
        }
        ItemView::click(zone, modifiers);
    }
    void doubleClick(Zone zone) override
    {
        if (zone == Zone::Body && m_item.file)
            openFileItem(*m_item.file, m_scene.fileOpener());
    }
    void itemChanged(const BoardItem &old) override
    {
        // The cut name depends on the text and the width alone, as its font is fixed. Moves and
        // changes of height keep the lines.
        if (old.text != m_item.text || old.w != m_item.w)
            m_lines.clear();
    }

    void paintContent(QPainter &p) override
    {
        const QRectF card = frame();
        paintShadow(p, card, 10, 4, 0.30, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(colorFromHex(kLightInkHex));
        p.drawRoundedRect(card, 10, 10);
        const QRectF icon(10, m_item.h / 2 - 18, 36, 36);
        p.drawPixmap(icon, fileIcon(m_item.file), QRectF(0, 0, 72, 72));
        const QFont nameFont = uiFont(12, QFont::DemiBold);
        const QFont hintFont = uiFont(10);
        const double textLeft = icon.right() + 10;
        // In a card 200 wide the text starts at 56 and has 200 - 10 - 56 = 134 units. The lower
        // limit of 1 keeps the wrapping at a positive width in very narrow cards.
        const double textWidth = std::max(1.0, m_item.w - 10 - textLeft);
        // An empty list means not worked out yet. Cutting a long name lays it out many times over,
        // too much for each paint.
        if (m_lines.isEmpty())
            m_lines = twoLines(m_item.text, nameFont, textWidth);
        const double lineH = QFontMetricsF(nameFont).height();
        const double hintH = QFontMetricsF(hintFont).height();
        const double total = lineH * m_lines.size() + 2 + hintH;
        // Name and hint are centred as one block. Two lines of 15, the gap of 2 and a hint of 13
        // make 45, so in a card 80 high they start at 17.5.
        double y = m_item.h / 2 - total / 2;
        const QColor ink = colorFromHex(kDarkInkHex);
        p.setPen(ink);
        p.setFont(nameFont);
        for (const QString &line : std::as_const(m_lines)) {
            p.drawText(QRectF(textLeft, y, textWidth, lineH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += lineH;
        }
        p.setFont(hintFont);
        p.setPen(withAlpha(ink, 0.55));
        p.drawText(QRectF(textLeft, y + 2, textWidth, hintH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QStringLiteral("Double-click to open"));
        if (m_scene.ui().selected() == m_item.id) {
            p.setPen(QPen(colorFromHex(kAccentHex), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(card, 10, 10);
        }
        if (active())
            paintDeleteButton(p, deleteButtonRect());
    }

private:
    QStringList m_lines;
};

// Compares with a tolerance, since sizes that went through a transform differ in their last
// digits.
bool sameSize(const QSizeF &a, const QSizeF &b)
{
    return std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
}

} // namespace

// --- Text painter ---------------------------------------------------------------------------

void TextPainter::paint(QPainter &p, const QRectF &area, const QString &text, const QFont &font,
                        Qt::Alignment alignment, const QColor &ink)
{
    // Laying out and highlighting is the costly part, so it is done again only when an input
    // differs. The ink is among the inputs because it is built into the formats. The position is
    // not: a moved area reuses the layout.
    if (!m_layout || text != m_text || font != m_font || std::abs(area.width() - m_width) > 0.01
        || alignment != m_alignment || ink != m_ink) {
        m_text = text;
        m_ink = ink;
        m_font = font;
        m_width = area.width();
        m_alignment = alignment;
        QString shown = text;
        // QTextLayout handles a single paragraph and breaks lines at this character. One character
        // replaces one, so positions in the text stay valid for the formats.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        m_layout = std::make_unique<QTextLayout>(shown, font);
        m_layout->setCacheEnabled(true);
        m_layout->setTextOption(TextMeasure::textOption(alignment));
        m_layout->setFormats(NoteHighlighter::layoutFormats(shown, ink));
        m_height = TextMeasure::layout(*m_layout, m_width);
    }
    p.setPen(ink);
    // The layout starts at zero, so the inset above the first line is added when it is drawn.
    m_layout->draw(&p, area.topLeft() + QPointF(0, TextMeasure::kInsetY));
}

// --- Base -----------------------------------------------------------------------------------

ItemView::ItemView(BoardScene &scene, const BoardItem &item) : m_scene(scene), m_item(item)
{
    setPos(item.x, item.y);
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    // The item is drawn once into a pixmap and reused while it only moves. Anything that alters
    // its look must therefore call update().
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

ItemView *ItemView::make(BoardScene &scene, const BoardItem &item)
{
    switch (item.kind) {
    case BoardItem::Kind::Note:
    case BoardItem::Kind::Text: {
        auto *view = new TextItemView(scene, item);
        // A text may already be too long for its box when it arrives, and no change would come to
        // trigger the measuring.
        view->queueGrowth(); // first show
        return view;
    }
    case BoardItem::Kind::Image:
        return new PictureView(scene, item);
    case BoardItem::Kind::Shape:
        return new ShapeView(scene, item);
    case BoardItem::Kind::File:
        return new FileView(scene, item);
    }
    return new TextItemView(scene, item);
}

// Takes over a new state of the item. The order is strict: the picture for scaled frames needs the
// old item still in place, the scene must hear of a new size before m_item changes, and
// itemChanged() runs with the new item set and the old one passed along.
void ItemView::setItem(const BoardItem &item)
{
    if (item == m_item)
        return;
    const BoardItem old = m_item;
    if (scaledChange(old, item)) {
        // The picture is taken once, at the first step of the drag, and scaled from then on.
        // Taking it anew from a scaled state would lose sharpness at each step.
        if (m_shot.isNull())
            takeShot();
        if (!m_shot.isNull())
            m_scene.scaledFrameShown(m_item.id);
    } else {
        endScaledFrame();
    }
    // boundingRect() is computed from m_item, so this has to come before the assignment or the
    // scene would keep the old area in its index.
    if (item.w != m_item.w || item.h != m_item.h)
        prepareGeometryChange();
    m_item = item;
    if (QPointF(item.x, item.y) != pos())
        setPos(item.x, item.y);
    itemChanged(old);
    // Compares the items with their places made equal. A mere move needs no repaint, as the cached
    // pixmap is shown at the new place.
    const bool onlyMoved = [&] {
        BoardItem a = old, b = item;
        a.x = b.x;
        a.y = b.y;
        return a == b;
    }();
    if (!onlyMoved)
        update();
}

// --- Scaled frames ---------------------------------------------------------------------------
//
// A corner drag of a large group changes the size and letter size of every item in it on each
// pointer move: each would lay out and draw its text again at the new size. While the drag
// moves, an item draws its last exact content scaled instead; its decorations stay exact.

bool ItemView::scaledChange(const BoardItem &old, const BoardItem &item) const
{
    // Only for items in a running resize, and not for those with children such as an open title
    // field, which would not be scaled with the picture. Sizes of 0 are left out because they
    // serve as divisors below.
    if (!m_scene.ui().sizeStart.contains(item.id) || !childItems().isEmpty() || old.w <= 0 || old.h <= 0)
        return false;
    if (item.w == old.w && item.h == old.h)
        return false;
    // One factor for both sides (a corner), everything but place, size and letter size alike.
    const QSizeF base = m_shot.isNull() ? QSizeF(old.w, old.h) : m_shotSize;
    // From a picture of 200 by 100, a size of 300 by 150 gives 1.5 on both sides and passes. 300
    // by 149 gives 1.5 and 1.49, a stretch, and is drawn exactly.
    if (std::abs(item.w / base.width() - item.h / base.height()) > 1e-6)
        return false;
    BoardItem same = old;
    same.x = item.x;
    same.y = item.y;
    same.w = item.w;
    same.h = item.h;
    same.fs = item.fs;
    return same == item;
}

// What the content's drawing depends on besides the item itself. paintAll() compares it with the
// look at the time of the picture, so that a hover or a new board colour during the drag is not
// hidden by an old picture.
ItemView::Look ItemView::look() const
{
    const BoardUI &ui = m_scene.ui();
    return {active(), m_locked, ui.editing() == m_item.id, ui.boardColor()};
}

// Draws the present content, without badge, ring or handles, into a picture for scaled frames. If
// it gives up, m_shot stays null and the item goes on being drawn exactly.
void ItemView::takeShot()
{
    const QList<QGraphicsView *> views = scene() ? scene()->views() : QList<QGraphicsView *>();
    if (views.isEmpty())
        return;
    // Device pixels for one unit of the scene. At 2, an item of 300 by 200 with its margins is 336
    // by 236 units and takes 672 by 472 pixels.
    const double s = views.first()->transform().m11() * views.first()->devicePixelRatioF();
    const QRectF r = boundingRect();
    const QSize size(int(std::ceil(r.width() * s)), int(std::ceil(r.height() * s)));
    // A few large items are cheap to draw exactly; very large drawings are not kept.
    if (s <= 0 || size.isEmpty() || double(size.width()) * size.height() > 2e6)
        return;
    QImage shot(size, QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    QPainter p(&shot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(s, s);
    // The bounding rectangle starts at minus the margin; this shift brings its corner to the
    // picture's first pixel.
    p.translate(-r.topLeft());
    paintContent(p);
    p.end();
    m_shot = shot;
    m_shotSize = QSizeF(m_item.w, m_item.h);
    m_shotLook = look();
    // The scaled drawing is cheaper to draw directly than through a cache pixmap made anew at
    // every size.
    setCacheMode(QGraphicsItem::NoCache);
}

// Goes back to exact drawing and the device cache. Without a picture it does nothing, so it may be
// called on each ordinary change.
void ItemView::endScaledFrame()
{
    if (m_shot.isNull())
        return;
    m_shot = QImage();
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    update();
}

// Lets the next paint bypass the cache if the item is about to be drawn at another size than last
// time, since the cached pixmap would have to be made anew anyway. paint() switches the cache on
// again. Items already without a cache, as in scaled frames, are left alone.
void ItemView::drawDirectIfNew(const QSizeF &deviceSize)
{
    if (cacheMode() != QGraphicsItem::DeviceCoordinateCache || sameSize(deviceSize, m_drawnSize))
        return;
    // No other drawing of the item follows before paint() puts the cache back: setting the
    // mode between no cache and the device cache asks for no repaint.
    setCacheMode(QGraphicsItem::NoCache);
    m_direct = true;
}

void ItemView::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    setAcceptedMouseButtons(locked ? Qt::NoButton : Qt::LeftButton);
    setAcceptHoverEvents(!locked);
    // Comes after the flag is set, because a text item checks the lock when it decides whether its
    // editor may stay live.
    syncEditor();
    update();
}

// Hovered or singly selected. Being part of a group does not count, so grouped items do not all
// show their delete buttons.
bool ItemView::active() const
{
    const BoardUI &ui = m_scene.ui();
    return ui.hovered() == m_item.id || ui.selected() == m_item.id;
}

// The button is asked first because it may lie inside the frame, where the body would take the
// click.
ItemView::Zone ItemView::zoneAt(const QPointF &pos) const
{
    const QRectF del = deleteButtonRect();
    if (!del.isEmpty() && del.contains(pos))
        return Zone::Delete;
    return frame().contains(pos) ? Zone::Body : Zone::None;
}

QRectF ItemView::boundingRect() const
{
    return frame().adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

QPainterPath ItemView::shape() const
{
    QPainterPath path;
    path.addRect(frame());
    const QRectF del = deleteButtonRect();
    // A button inside the frame is already covered; only one that sticks out adds to the area for
    // hits.
    if (!del.isEmpty() && !frame().contains(del))
        path.addRect(del);
    return path;
}

void ItemView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    QPainter &p = *painter;
    const QTransform world = p.worldTransform();
    // Remembered on each paint for drawDirectIfNew(), which compares the coming size with it.
    m_drawnSize = world.mapRect(boundingRect()).size();
    if (!m_direct) {
        paintAll(p);
        return;
    }
    // The bypass holds for a single paint. It is reset before the early returns below, so that
    // they leave the item cached as well.
    m_direct = false;
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    // The cache's pixels: the bounding rectangle rounded and grown by one.
    const QRect area = world.mapRect(boundingRect()).toRect().adjusted(-1, -1, 1, 1);
    if (area.isEmpty())
        return;
    // Under rotation or shear the item no longer fills an upright box of whole pixels, so it is
    // drawn straight onto the target.
    if (world.type() > QTransform::TxScale) {
        paintAll(p);
        return;
    }
    // Drawn as the cache would draw it: the whole item onto transparent pixels at whole device
    // pixels, then laid over the frame, so that the frame is the same as one drawn from the
    // cache (drawing only a part, or straight onto the frame, blends and cuts text differently
    // by a little). The pixels are a buffer kept for all items instead of a new cache pixmap
    // each.
    const double dpr = p.device()->devicePixelRatio();
    const QSize pixels = (QSizeF(area.size()) * dpr).toSize();
    static QImage buffer;
    QImage drawing;
    // The buffer grows on each side to the larger of the two sizes: one of 400 by 100 and an item
    // of 200 by 300 make 400 by 300. The limit is tested on that result, so with a buffer of 2000
    // by 500 an item of 300 by 600 would need 1.2 million pixels and gets an image of its own.
    const QSize room = pixels.expandedTo(buffer.size());
    if (qint64(room.width()) * room.height() > kSharedDrawingPixels) {
        drawing = QImage(pixels, QImage::Format_ARGB32_Premultiplied); // rare: not kept
    } else {
        if (room != buffer.size())
            buffer = QImage(room, QImage::Format_ARGB32_Premultiplied);
        // A view of the buffer's first rows and columns that owns no memory. The buffer's own row
        // length must be passed, as its rows may be longer than the drawing's.
        drawing = QImage(buffer.bits(), pixels.width(), pixels.height(), buffer.bytesPerLine(),
                         QImage::Format_ARGB32_Premultiplied);
    }
    drawing.setDevicePixelRatio(dpr);
    // The memory still holds the item drawn before, which would show through the transparent
    // parts.
    drawing.fill(Qt::transparent);
    {
        QPainter b(&drawing);
        b.setRenderHints(p.renderHints());
        // The same transform as on the target, shifted so that the area's corner falls on the
        // buffer's origin.
        b.setWorldTransform(world * QTransform::fromTranslate(-area.left(), -area.top()));
        paintAll(b);
    }
    p.save();
    // The drawing is already in device coordinates; with the item's transform it would be placed
    // and scaled twice.
    p.setWorldTransform(QTransform());
    p.drawImage(area.topLeft(), drawing);
    p.restore();
}

void ItemView::paintAll(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!m_shot.isNull() && m_shotLook == look()) {
        // The content as last drawn, scaled from its frame to the new one.
        const double kx = m_item.w / m_shotSize.width();
        const double ky = m_item.h / m_shotSize.height();
        const QRectF drawn(-kMargin * kx, -kMargin * ky, (m_shotSize.width() + 2 * kMargin) * kx,
                           (m_shotSize.height() + 2 * kMargin) * ky);
        // Nearest pixels: a smooth scale costs more than all else in a drag's frame, and the
        // exact drawing follows within moments. A grown margin is cut at the bounding rectangle.
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.setClipRect(boundingRect(), Qt::IntersectClip);
        p.drawImage(drawn, m_shot);
        p.restore();
    } else {
        paintContent(p);
    }
    const BoardUI &ui = m_scene.ui();
    // Reminder badge: notes and text boxes only.
    if (showsReminderBadge(m_item)) {
        const QString label = m_item.remind ? reminderLabel(dateTimeFromDate(*m_item.remind).toLocalTime())
                                            : QStringLiteral("Next visit");
        // Over the top edge, clear of the delete button and of the corner and edge handles:
        // right of the middle, else left of it; an item too narrow for either has it in its
        // grip strip, at the left end.
        const double width = reminderBadgeRect(QPointF(), label).width();
        const double middle = m_item.w / 2, handle = 12;
        QPointF topRight(4 + width, 2);
        // With a badge 60 wide, an item of 200 has 200 - 24 - 60 = 116, at least 112, and carries
        // it on the right, ending at 176. At 180 the right side gives 96 against 102 and fails,
        // but 68 fits before 78 on the left. At 140 neither fits and it goes into the grip strip.
        if (m_item.w - 24 - width >= middle + handle)
            topRight = QPointF(m_item.w - 24, -8);
        else if (8 + width <= middle - handle)
            topRight = QPointF(8 + width, -8);
        const QRectF badge = reminderBadgeRect(topRight, label);
        paintReminderBadge(p, badge, label);
    }
    if (ui.multi().contains(m_item.id)) {
        // The ring as the area between two rounded rectangles: filled, it is the 2-point line
        // around frame + 3 without the stroker's work (a group drag draws hundreds a frame).
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(frame().adjusted(-4, -4, 4, 4), 7, 7);
        ring.addRoundedRect(frame().adjusted(-2, -2, 2, 2), 5, 5);
        p.fillPath(ring, colorFromHex(kAccentHex));
    }
    // Handles belong to a single selected item. As soon as a group exists they are left out, even
    // for the item that is also selected.
    if (!m_locked && ui.selected() == m_item.id && ui.multi().isEmpty())
        paintSelectionHandles(p, frame(), m_item.kind != BoardItem::Kind::Image);
}

void ItemView::pick(bool additive)
{
    m_scene.clearFirstResponder();
    BoardUI &ui = m_scene.ui();
    // The name needs its namespace, as the member of the same name would hide the free function.
    // That function works out the new selection from the present one; here it is only stored.
    const Selection next = canvas::pick({ui.selected(), ui.multi()}, m_item.id, additive);
    ui.setMulti(next.multi);
    ui.setSelected(next.selected);
}

// Editing works on one item, so a group is dissolved first. The editor itself appears in
// syncEditor(), once the shared state names this item as the edited one.
void ItemView::beginEditing()
{
    BoardUI &ui = m_scene.ui();
    ui.setMulti({});
    ui.setSelected(m_item.id);
    m_scene.setFocused(m_item.id);
    m_scene.editingBegun(m_item.id);
}

void ItemView::click(Zone zone, Qt::KeyboardModifiers modifiers)
{
    switch (zone) {
    case Zone::Delete:
        m_scene.remove(m_item.id);
        break;
    case Zone::Grip:
    case Zone::Body:
    case Zone::Title:
        // Shift or Control adds to the selection instead of replacing it.
        pick(modifiers & (Qt::ShiftModifier | Qt::ControlModifier));
        break;
    default:
        break;
    }
}

// Nothing by default; text items start editing and file cards open their file.
void ItemView::doubleClick(Zone) {}

void ItemView::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    // Set before the zone is worked out, because the delete button of most kinds exists only while
    // the item is hovered or selected.
    m_scene.ui().setHovered(m_item.id);
    hoverMoveEvent(event);
}

QString ItemView::zoneToolTip(Zone zone) const
{
    return zone == Zone::Delete ? QStringLiteral("Delete") : QString();
}

void ItemView::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    // While the button is down the cursor stays as the drag has set it.
    if (m_pressed)
        return;
    const Zone zone = zoneAt(event->pos());
    if (zone == Zone::Grip)
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
    const QString tip = zoneToolTip(zone);
    if (toolTip() != tip)
        setToolTip(tip);
}

void ItemView::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    unsetCursor();
    setToolTip(QString());
    // Cleared only if still this item's, so that a hover another item has taken over meanwhile is
    // kept.
    if (m_scene.ui().hovered() == m_item.id)
        m_scene.ui().setHovered(QUuid());
}

void ItemView::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    const Zone zone = zoneAt(event->pos());
    if (m_locked || event->button() != Qt::LeftButton || zone == Zone::None) {
        // An ignored press is offered to whatever lies beneath, so locked items let clicks
        // through.
        event->ignore();
        return;
    }
    m_pressZone = zone;
    // Kept in scene coordinates. Item coordinates would shift with the item as it follows the
    // pointer.
    m_pressScene = event->scenePos();
    m_moving = false;
    m_pressed = true;
    event->accept();
}

void ItemView::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_pressed || !moves(m_pressZone))
        return;
    const QPointF translation = event->scenePos() - m_pressScene;
    BoardUI &ui = m_scene.ui();
    if (!m_moving) {
        // Keeps a slightly shaky click from becoming a drag: a shift of (1, 1) is 1.41 and waits,
        // (2, 1) is 2.24 and starts. Once started, the drag also follows back to smaller
        // distances.
        if (std::hypot(translation.x(), translation.y()) < 2)
            return;
        m_moving = true;
    }
    // Runs on the first step only. The starting place is stored, and dragging an item from outside
    // the group dissolves the group.
    if (!ui.moveStart.contains(m_item.id)) {
        ui.moveStart.insert(m_item.id, QPointF(m_item.x, m_item.y));
        if (!ui.multi().contains(m_item.id))
            ui.setMulti({});
        ui.setSelected(m_item.id);
        setCursor(Qt::ClosedHandCursor);
    }
    // Each step adds the whole way since the press to the starting place, not to the last one, so
    // roundings do not pile up.
    const QPointF origin = movedOrigin(ui.moveStart.value(m_item.id), translation);
    m_scene.writeItem(m_item.id, [origin](BoardItem &i) {
        i.x = origin.x();
        i.y = origin.y();
    });
}

// A drag ends here without a click. Otherwise the click counts only if the pointer is released in
// the zone where it was pressed, so sliding off the delete button before letting go cancels it.
void ItemView::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_moving) {
        m_moving = false;
        // Must go when the drag ends, or the next drag would start from this one's old place.
        m_scene.ui().moveStart.remove(m_item.id);
        unsetCursor();
        return;
    }
    if (zoneAt(event->pos()) == m_pressZone)
        click(m_pressZone, event->modifiers());
}

// Qt sends this in place of the second press, so the state mousePressEvent() would set is set here
// by hand.
void ItemView::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    const Zone zone = zoneAt(event->pos());
    if (m_locked || zone == Zone::None) {
        event->ignore();
        return;
    }
    // The first click already acted; the double click adds its own action. The release that
    // follows is no click of its own.
    m_pressZone = Zone::None;
    m_pressed = true;
    m_moving = false;
    m_pressScene = event->scenePos();
    doubleClick(zone);
}

} // namespace corkle::canvas
