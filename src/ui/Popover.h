#pragma once
// The board window's popover: a small window under a button, with an arrow pointing at the
// button's bottom edge (or, when the work area has no room below, above the button with the
// arrow on its top edge), holding a column of controls (spacing 4, padding 10).
//
// It is bound both ways to a bool flag: setting the flag true opens it, false closes it, and
// every close (a click outside, Escape, its host window hiding) sets the flag back to false.
// A click outside that closes it is not passed on, so a click on the popover's own button
// closes it once instead of closing and reopening it. It opens only while its host widget is
// visible (and so its window) and `allowed` (when set) agrees; a flag set true at any other
// time is set back to false, and the host hiding closes it. Build it once and keep it: opening
// and closing only show and hide it.
//
//     auto *draw = new Popover(boardPanel, 210);     // a child window of the board panel
//     draw->setAnchor(drawButton);
//     draw->bind(&ui, &BoardUI::showDraw, &BoardUI::setShowDraw, &BoardUI::showDrawChanged);
//     draw->addWidget(penRow);
//
// It keeps the keyboard while it is open (a popup does): Escape closes it, and a field in it
// that has the keyboard (a line edit, say) keeps the other keys. Other keys are lost, unless
// setKeySink() says where they go: a popover that stays open for several changes while the
// user types elsewhere passes them on (to the note being edited, say). Each opening starts
// with no field holding the keyboard when keys are passed on. A key that reaches it after it
// closed (typed before the closing let go of the keyboard) goes to its host's window.
//
// It takes the host's palette and font, and fills itself with the palette's window colour
// unless setColor() gives another. Without a compositor its window is masked to its shape.
// It stays inside the work area of the anchor's screen: when its column is taller than the
// room on either side of the button, it takes the side with more room, where rows that can
// give up height shrink to their minimum and what is still too tall scrolls. Rows holding
// word-wrapped text keep the height their lines take at the popover's width: they scroll,
// never squeeze. It keeps
// clear of the rectangle that keepClear() gives (the face icon), moving sideways. No timers.

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QScrollArea;
class QVBoxLayout;

namespace corkle {

class Popover : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPadding = 10;
    static constexpr int kSpacing = 4;
    static constexpr double kRadius = 10;
    static constexpr int kArrowWidth = 18;
    static constexpr int kArrowHeight = 8;

    enum class Side { Below, Above };

    // `host` is the widget in the board window the popover belongs to (its parent; the
    // toolbar, say); `width` is its fixed width, or 0 to take the width its content asks for.
    explicit Popover(QWidget *host, int width = 0);
    ~Popover() override;

    // The column the content goes into.
    QVBoxLayout *column() const { return m_column; }
    void addWidget(QWidget *widget, Qt::Alignment alignment = {});
    void addSpacing(int points);

    // The button the popover points at.
    void setAnchor(QWidget *anchor);
    QWidget *anchor() const { return m_anchor; }

    // Binds the popover to a flag with a getter, a setter and a change signal.
    template <typename Owner>
    void bind(Owner *owner, bool (Owner::*get)() const, void (Owner::*set)(bool),
              void (Owner::*changed)(bool))
    {
        const QPointer<Owner> guard(owner);
        bind([guard, get] { return guard && (guard->*get)(); },
             [guard, set](bool on) {
                 if (guard)
                     (guard->*set)(on);
             });
        connect(owner, changed, this, &Popover::sync);
    }
    // The same with plain functions; call sync() on every change of the flag.
    void bind(std::function<bool()> get, std::function<void(bool)> set);
    bool flag() const { return m_get && m_get(); }

    // An extra condition for opening (the host's window shrinking away, say).
    void setAllowed(std::function<bool()> allowed) { m_allowed = std::move(allowed); }
    bool canOpen() const;

    // Where the keys go that the popover and its fields do not use; the sink says whether it
    // took the key. None: they go nowhere.
    void setKeySink(std::function<bool(QKeyEvent *)> sink) { m_keySink = std::move(sink); }

    // The fill; an invalid colour means the palette's window colour.
    void setColor(const QColor &color);
    QColor color() const;

    // Where it stands against its anchor since it last opened, and its arrow's tip in global
    // coordinates.
    Side side() const { return m_side; }
    QPoint arrowTip() const;
    // Masked to its shape (no compositor), rather than translucent.
    bool isMasked() const { return !m_translucent; }

    // Opens or closes to match the flag.
    void sync();

    // Closes every popover inside `window`, clearing their flags.
    static void closeAll(QWidget *window);
    // A rectangle on the screen (global coordinates) that no popover covers, asked at every
    // placement; an empty one is ignored.
    static void setKeepClear(std::function<QRect()> rect);
    // Whether the column is taller than the room and scrolls.
    bool scrolls() const;

signals:
    void opened();
    void closed();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open();
    void place();
    QSize contentSize() const;
    // The least height (arrow included) the column takes at its width without cutting a row:
    // `natural` less what rows that can shrink give up.
    int leastHeight(QSize natural) const;
    QPainterPath shape() const;

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_anchor;
    QVBoxLayout *m_frame = nullptr;  // the arrow's room and the scroll area
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr; // in the body
    std::function<bool()> m_get;
    std::function<void(bool)> m_set;
    std::function<bool()> m_allowed;
    std::function<bool(QKeyEvent *)> m_keySink;
    QColor m_color;
    int m_width = 0;
    Side m_side = Side::Below;
    int m_arrowX = 0; // the arrow's centre, in the popover's coordinates
    bool m_translucent = false;
    bool m_placing = false;
};

} // namespace corkle
