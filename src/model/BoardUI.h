#pragma once
// The board window's interaction state and look settings. One instance for the whole run, made
// by the application delegate before the central state exists.
//
// Published properties emit their change signal on every assignment, also of an equal value
// (setZoom() is the exception: a change of 0.0001 or less is no change). Look settings are read
// from the settings at construction, and again when a late first read comes (then each that
// differs is published; what was assigned meanwhile holds), and written back on every
// assignment. Plain fields
// (geometry the canvas publishes while it lays out, gesture bookkeeping) notify no one.
//
// Item ids are QUuid; a null QUuid means "none".
//
// Main thread only. No widgets.

#include "model/Board.h"
#include "model/ItemLook.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <optional>

namespace corkle {

class AllNotesModel;

class BoardUI : public QObject
{
    Q_OBJECT
public:
    explicit BoardUI(QObject *parent = nullptr);

    // How a change is animated: at once, by a spring, or by an ease-in curve.
    struct Motion
    {
        enum class Kind { None, Spring, EaseIn } kind = Kind::None;
        double response = 0;        // spring: seconds
        double dampingFraction = 1; // spring
        double duration = 0;        // ease-in: seconds
        static Motion spring(double response, double damping) { return {Kind::Spring, response, damping, 0}; }
        static Motion easeIn(double duration) { return {Kind::EaseIn, 0, 1, duration}; }
    };

    static constexpr std::array<double, 8> zoomSteps{0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3};
    static constexpr double kMinZoom = 0.25;
    static constexpr double kMaxZoom = 3;

    // --- Tools and drawing ----------------------------------------------------------------
    Tool tool() const { return m_tool; }
    void setTool(Tool tool);
    ShapeKind shapeKind() const { return m_shapeKind; }
    void setShapeKind(ShapeKind kind);
    // Colour of new notes, text boxes, shapes and pen strokes.
    QString color() const { return m_color; }
    void setColor(const QString &hex);
    // The pen stroke being drawn.
    const std::optional<Stroke> &live() const { return m_live; }
    void setLive(std::optional<Stroke> stroke);
    // The shape being dragged out.
    const std::optional<BoardItem> &liveShape() const { return m_liveShape; }
    void setLiveShape(std::optional<BoardItem> shape);
    // Pen, eraser and shape take the pointer from the items.
    bool drawTools() const { return m_tool == Tool::Pen || m_tool == Tool::Eraser || m_tool == Tool::Shape; }

    // --- Selection ------------------------------------------------------------------------
    QUuid hovered() const { return m_hovered; }
    void setHovered(const QUuid &id);
    QUuid selected() const { return m_selected; }
    void setSelected(const QUuid &id);
    // The item whose text has the keyboard.
    QUuid editing() const { return m_editing; }
    void setEditing(const QUuid &id);
    const QSet<QUuid> &multi() const { return m_multi; }
    void setMulti(QSet<QUuid> ids);
    // The rubber band, in board coordinates, while it is dragged.
    const std::optional<QRectF> &marquee() const { return m_marquee; }
    void setMarquee(std::optional<QRectF> rect);
    bool dropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool on);

    // --- Header, popovers and style bar ----------------------------------------------------
    bool editingTitle() const { return m_editingTitle; }
    void setEditingTitle(bool on);
    QString titleDraft() const { return m_titleDraft; }
    void setTitleDraft(const QString &text);
    ColorTarget colorTarget() const { return m_colorTarget; }
    void setColorTarget(ColorTarget target);
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool on);
    bool showWheel() const { return m_showWheel; }
    void setShowWheel(bool on);
    bool showRemind() const { return m_showRemind; }
    void setShowRemind(bool on);
    // The moment last picked in the reminder popover's day and time picker, kept for the whole
    // run: a day after this object was made (the launch) until the user picks one.
    QDateTime remindPick() const { return m_remindPick; }
    void setRemindPick(const QDateTime &when);
    bool showDraw() const { return m_showDraw; }
    void setShowDraw(bool on);
    bool showInsert() const { return m_showInsert; }
    void setShowInsert(bool on);
    bool showMore() const { return m_showMore; }
    void setShowMore(bool on);
    bool showFont() const { return m_showFont; }
    void setShowFont(bool on);
    // Which colour row of the settings shows its wheel.
    const std::optional<QString> &settingsWheel() const { return m_settingsWheel; }
    void setSettingsWheel(std::optional<QString> row);

    // --- Window ---------------------------------------------------------------------------
    // False while the board window grows out of the face icon or shrinks back into it.
    bool shown() const { return m_shown; }
    void setShown(bool shown) { setShown(shown, Motion()); }
    void setShown(bool shown, Motion motion);
    // The motion of the latest assignment of `shown`, for the view that animates it.
    Motion shownMotion() const { return m_shownMotion; }
    // The all-notes panel replaces the canvas.
    bool showAll() const { return m_showAll; }
    void setShowAll(bool showAll);

    // --- Look settings (persisted) ----------------------------------------------------------
    QString exportOpenWith() const { return m_exportOpenWith; } // "exportOpenWith"
    void setExportOpenWith(const QString &value);
    bool compact() const { return m_compact; } // "compactBar"
    void setCompact(bool on);
    bool fit() const { return m_fit; } // "fitMode"
    void setFit(bool on);
    QString boardColor() const { return m_boardColor; }
    void setBoardColor(const QString &hex);
    QString windowColor() const { return m_windowColor; }
    void setWindowColor(const QString &hex);
    QString iconColor() const { return m_iconColor; }
    void setIconColor(const QString &hex);
    bool liquidMotion() const { return m_liquidMotion; }
    void setLiquidMotion(bool on);
    QString hat() const { return m_hat; }
    void setHat(const QString &hat);
    const QSet<QString> &mergeDismissed() const { return m_mergeDismissed; }
    // Remembers that the merge notice of the site was closed and adds it to the stored sites.
    void dismissMerge(const QString &site);

    // --- Zoom and pan -----------------------------------------------------------------------
    double zoom() const { return m_zoom; }
    // Offset of the canvas content in screen points; never positive once clamped.
    QPointF pan() const { return m_pan; }
    // The motion of the latest zoom or pan change (a spring for showWhole(), else none).
    Motion viewMotion() const { return m_viewMotion; }
    // Assigns zoom and pan as they are (no limits), at once.
    void setZoomDirect(double zoom);
    void setPan(QPointF pan);
    // Zooms to the factor (limited to 0.25...3), keeping the board point under the anchor
    // (canvas-area coordinates; the middle of lastBoardSize when absent) where it is.
    void setZoom(double factor, std::optional<QPointF> anchor = std::nullopt);
    // The nearest pan that keeps the content reachable and the top-left corner in place.
    QPointF clamped(QPointF pan) const;
    // The next zoom step down (direction below 1) or up, around the middle.
    void zoomStep(int direction);
    static double nextZoomStep(double zoom, int direction);
    // Zooms out (animated) so that content of this size fits the canvas area; resets the pan.
    void showWhole(QSizeF size);
    void scrollBy(QPointF delta);
    // Zoom 1 and pan zero, at once (another board, all notes shown or hidden).
    void resetView();

    // --- Plain fields -------------------------------------------------------------------------
    bool growFromRight = true; // the window grows from its right edge (scale anchor x 1, else 0)
    double growY = 0.5;        // scale anchor height, 0...1, from the top
    QHash<QUuid, QPointF> moveStart; // item origins at the start of a move drag
    QHash<QUuid, QSizeF> sizeStart;  // item sizes at the start of a resize drag
    QRectF boardFrame;               // the canvas area in the window's content, origin top left
    double boardScale = 1;           // zoom × fitScale
    QSizeF lastBoardSize;            // the canvas area's size, kept by the board view
    double fitScale = 1;             // the scale of fit mode, 1 when off
    std::function<QSizeF()> contentExtent = [] { return QSizeF(0, 0); };
    // The canvas makes the views of the open board's items when it is first shown, not before
    // (the board window at start: a hidden board is neither measured nor laid out).
    bool itemsWhenShown = false;

    // Installed at launch; absent until then.
    std::function<void()> onClose;
    std::function<void()> onShowAll;
    // Asks for permission to post notifications (the notifier records it once per run).
    std::function<void()> onAskPermission;
    AllNotesModel *allNotes = nullptr;

signals:
    void toolChanged(corkle::Tool tool);
    void shapeKindChanged(corkle::ShapeKind kind);
    void colorChanged(const QString &hex);
    void liveChanged();
    void liveShapeChanged();
    void hoveredChanged(const QUuid &id);
    void selectedChanged(const QUuid &id);
    void editingChanged(const QUuid &id);
    void multiChanged(const QSet<QUuid> &ids);
    void marqueeChanged();
    void dropTargetedChanged(bool on);
    void editingTitleChanged(bool on);
    void titleDraftChanged(const QString &text);
    void colorTargetChanged(corkle::ColorTarget target);
    void showSettingsChanged(bool on);
    void showWheelChanged(bool on);
    void showRemindChanged(bool on);
    void remindPickChanged(const QDateTime &when);
    void showDrawChanged(bool on);
    void showInsertChanged(bool on);
    void showMoreChanged(bool on);
    void showFontChanged(bool on);
    void settingsWheelChanged();
    void shownChanged(bool shown);
    void showAllChanged(bool showAll);
    void exportOpenWithChanged(const QString &value);
    void compactChanged(bool on);
    void fitChanged(bool on);
    void boardColorChanged(const QString &hex);
    void windowColorChanged(const QString &hex);
    void iconColorChanged(const QString &hex);
    void liquidMotionChanged(bool on);
    void hatChanged(const QString &hat);
    void mergeDismissedChanged(const QSet<QString> &sites);
    void zoomChanged(double zoom);
    void panChanged(QPointF pan);

private:
    // The look settings from the settings, each that differs published.
    void readLook();

    Tool m_tool = Tool::Select;
    ShapeKind m_shapeKind = ShapeKind::Rect;
    QString m_color = QStringLiteral("F5C84C");
    std::optional<Stroke> m_live;
    std::optional<BoardItem> m_liveShape;
    QUuid m_hovered, m_selected, m_editing;
    QSet<QUuid> m_multi;
    std::optional<QRectF> m_marquee;
    bool m_dropTargeted = false;
    bool m_editingTitle = false;
    QString m_titleDraft;
    ColorTarget m_colorTarget = ColorTarget::Note;
    bool m_showSettings = false, m_showWheel = false, m_showRemind = false;
    QDateTime m_remindPick;
    bool m_showDraw = false, m_showInsert = false, m_showMore = false, m_showFont = false;
    std::optional<QString> m_settingsWheel;
    bool m_shown = true;
    Motion m_shownMotion;
    bool m_showAll = false;
    QString m_exportOpenWith;
    bool m_compact = false;
    bool m_fit = false;
    QString m_boardColor;
    QString m_windowColor;
    QString m_iconColor;
    bool m_liquidMotion = true;
    QString m_hat;
    QSet<QString> m_mergeDismissed;
    double m_zoom = 1;
    QPointF m_pan;
    Motion m_viewMotion;
};

} // namespace corkle
