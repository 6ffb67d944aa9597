#pragma once
// The view of one board item on the canvas: one QGraphicsItem subclass per kind on a common
// base that draws the shared decorations (reminder badge, multi-selection ring, selection
// handles), follows the pointer (hover), selects on click (pick()) and moves by dragging.
//
// A view keeps a copy of its item, refreshed by the scene when the open board changes; every
// edit goes back through the central state. Item coordinates are board points from the item's
// top-left corner.

#include "model/Board.h"

#include <QFont>
#include <QGraphicsItem>
#include <QImage>
#include <QTextLayout>

#include <memory>

namespace corkle::canvas {

class BoardScene;

class ItemView : public QGraphicsItem
{
public:
    // What a point of the item does when pressed.
    enum class Zone { None, Delete, Grip, Body, Icon, Chevron, Title };

    ItemView(BoardScene &scene, const BoardItem &item);
    static ItemView *make(BoardScene &scene, const BoardItem &item);

    const BoardItem &item() const { return m_item; }
    QUuid id() const { return m_item.id; }
    // Takes a new value of the item; moves and redraws only what changed.
    void setItem(const BoardItem &item);
    // Pen, eraser and shape tools: the view ignores the pointer.
    void setLocked(bool locked);
    bool locked() const { return m_locked; }

    // Hovered or selected: shows delete buttons and the text box's grip.
    bool active() const;
    QRectF frame() const { return QRectF(0, 0, m_item.w, m_item.h); }
    virtual Zone zoneAt(const QPointF &pos) const;
    virtual QRectF deleteButtonRect() const { return {}; }
    // A rectangle (item coordinates) that the item's drawing covers with opaque paint, or an
    // empty one; whatever lies below it under the item does not show.
    virtual QRectF opaqueRect() const { return {}; }
    // The hover help of a zone's control: "Delete" for the delete button; empty elsewhere.
    virtual QString zoneToolTip(Zone zone) const;

    // Click selection: ends text editing, then Shift or Control toggles the item in the
    // multi-selection; otherwise it is selected alone.
    void pick(bool additive);
    // Starts editing the item's text: selected alone, then focused.
    void beginEditing();

    // Note and text items: the live editor follows the item and BoardUI.editing; the growth
    // check asks for room when the text needs more than the item has.
    virtual void syncEditor() {}
    virtual void checkGrowth() {}
    // The growth the painted text asks for now (0 for none); a live editor grows on its own.
    virtual double growthDue() { return 0; }
    // Whether the text needs more than 1 point beyond the room its view has.
    virtual bool textOverflows() const { return false; }

    // Scaled frames: while a corner drag scales the item (BoardUI.sizeStart holds it and its
    // frame changes by one factor, its look otherwise the same), it shows its last exact drawing
    // scaled to the new frame; the scene ends this once the drag is still or over.
    bool showsScaledFrame() const { return !m_shot.isNull(); }
    void endScaledFrame();

    // The drawing cache: an item keeps its drawing in device pixels once it has been drawn at
    // its present size, so that later frames (a pan, an edit nearby) only copy it. A frame that
    // draws most of the canvas anew (opening, a settled zoom) would make hundreds of new cache
    // pixmaps at once, which costs more than the drawing itself: there, the items new at their
    // size are drawn through one buffer shared by all, and their next drawing makes the cache. Called by the canvas just before such a frame draws the item, with
    // the size of the item's bounding rectangle in device coordinates.
    void drawDirectIfNew(const QSizeF &deviceSize);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    virtual void paintContent(QPainter &p) = 0;
    // A click that did not move (after the press and release), and a double click.
    virtual void click(Zone zone, Qt::KeyboardModifiers modifiers);
    virtual void doubleClick(Zone zone);
    virtual bool moves(Zone zone) const { return zone == Zone::Body || zone == Zone::Grip || zone == Zone::Title; }
    virtual void itemChanged(const BoardItem &old) { Q_UNUSED(old); }

    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

    BoardScene &m_scene;
    BoardItem m_item;

private:
    bool scaledChange(const BoardItem &old, const BoardItem &item) const;
    // What else the content depends on: hover and selection, lock, board colour, editing.
    struct Look
    {
        bool active = false, locked = false, editing = false;
        QString board;
        bool operator==(const Look &) const = default;
    };
    Look look() const;
    void takeShot();
    void paintAll(QPainter &p);

    QSizeF m_drawnSize;  // the device size of the bounding rectangle when last drawn
    bool m_direct = false; // drawn once without the cache, which comes back after
    QImage m_shot;       // the exact drawing of the content (no decorations) at m_shotSize
    QSizeF m_shotSize;
    Look m_shotLook;
    bool m_locked = false;
    Zone m_pressZone = Zone::None;
    QPointF m_pressScene;
    bool m_moving = false;
    bool m_pressed = false;
};

// Plain text painted from a cached layout, rebuilt only when the text, font, width, alignment
// or ink changes.
class TextPainter
{
public:
    // Draws the text into the area (4 points of inset above, 5 of padding at each side).
    // Markers are styled as in the editor.
    void paint(QPainter &p, const QRectF &area, const QString &text, const QFont &font,
               Qt::Alignment alignment, const QColor &ink);
    double usedHeight() const { return m_height; }

private:
    QString m_text;
    QFont m_font;
    double m_width = -1;
    Qt::Alignment m_alignment;
    QColor m_ink;
    std::unique_ptr<QTextLayout> m_layout;
    double m_height = 0;
};

} // namespace corkle::canvas
