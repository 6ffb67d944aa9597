#pragma once
// The board window's interaction state and look settings. One instance for the whole run, made
// by the application delegate before the central state exists.
//
// Published properties emit their change signal on every assignment, also of an equal value.
// Look settings are read from QSettings once, at construction, and written back on every
// assignment. Plain fields (growFromRight, growY, boardFrame) notify no one.
//
// Main thread only.

#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>

namespace corkle {

class AllNotesModel;

class BoardUI : public QObject
{
    Q_OBJECT
public:
    explicit BoardUI(QObject *parent = nullptr);

    // How a change of `shown` is animated: at once, by a spring, or by an ease-in curve.
    struct Motion
    {
        enum class Kind { None, Spring, EaseIn } kind = Kind::None;
        double response = 0;        // spring: seconds
        double dampingFraction = 1; // spring
        double duration = 0;        // ease-in: seconds
        static Motion spring(double response, double damping) { return {Kind::Spring, response, damping, 0}; }
        static Motion easeIn(double duration) { return {Kind::EaseIn, 0, 1, duration}; }
    };

    // False while the board window grows out of the face icon or shrinks back into it.
    bool shown() const { return m_shown; }
    void setShown(bool shown) { setShown(shown, Motion()); }
    void setShown(bool shown, Motion motion);
    // The motion of the latest assignment of `shown`, for the view that animates it.
    Motion shownMotion() const { return m_shownMotion; }

    // The all-notes panel replaces the canvas.
    bool showAll() const { return m_showAll; }
    void setShowAll(bool showAll);

    // Look settings ("boardColor", "windowColor", "iconColor", "liquidMotion", "hat").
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

    // The board grows from its right edge (the icon lies to its right); scale anchor x 1, else 0.
    bool growFromRight = true;
    // Scale anchor height, 0...1: where the icon's centre lies within the window's height.
    double growY = 0.5;
    // The canvas area in the window's content, origin top left, as last laid out.
    QRectF boardFrame;

    // Installed at launch; absent until then.
    std::function<void()> onClose;
    std::function<void()> onShowAll;
    AllNotesModel *allNotes = nullptr;

signals:
    void shownChanged(bool shown);
    void showAllChanged(bool showAll);
    void boardColorChanged(const QString &hex);
    void windowColorChanged(const QString &hex);
    void iconColorChanged(const QString &hex);
    void liquidMotionChanged(bool on);
    void hatChanged(const QString &hat);

private:
    bool m_shown = true;
    Motion m_shownMotion;
    bool m_showAll = false;
    QString m_boardColor;
    QString m_windowColor;
    QString m_iconColor;
    bool m_liquidMotion = true;
    QString m_hat;
};

} // namespace corkle
