#pragma once
// The liquid face: the face icon on a compositing desktop. `LiquidIconModel` holds what the
// face shows (written by IconView and by the owner's settings); `LiquidIconView` draws it and
// animates every change with springs: the face squishes when pressed, a glass blob with four
// trailing droplets stretches behind the face while it is dragged, the badge and hat pop in
// and out. The glass is drawn by us: translucent merging shapes with a rim highlight and a
// soft shadow.

#include "face/Hats.h"
#include "ui/Spring.h"

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QWidget>

namespace corkle {

class LiquidIconModel : public QObject
{
    Q_OBJECT
public:
    explicit LiquidIconModel(QObject *parent = nullptr) : QObject(parent) {}

    // Every assignment is published, also an equal value.
    int count() const { return m_count; }
    void setCount(int v) { m_count = v; emit countChanged(); }
    bool awake() const { return m_awake; }
    void setAwake(bool v) { m_awake = v; emit awakeChanged(); }
    bool blinking() const { return m_blinking; }
    void setBlinking(bool v) { m_blinking = v; emit blinkingChanged(); }
    QString bodyHex() const { return m_bodyHex; }
    void setBodyHex(const QString &v) { m_bodyHex = v; emit bodyHexChanged(); }
    QSizeF lag() const { return m_lag; }
    void setLag(QSizeF v) { m_lag = v; emit lagChanged(); }
    double squish() const { return m_squish; }
    void setSquish(double v) { m_squish = v; emit squishChanged(); }
    bool moving() const { return m_moving; }
    void setMoving(bool v) { m_moving = v; emit movingChanged(); }
    double speed() const { return m_speed; }
    void setSpeed(double v) { m_speed = v; emit speedChanged(); }
    double angle() const { return m_angle; } // radians, y downward
    void setAngle(double v) { m_angle = v; emit angleChanged(); }
    Hat hat() const { return m_hat; }
    void setHat(Hat v) { m_hat = v; emit hatChanged(); }
    bool motion() const { return m_motion; }
    void setMotion(bool v) { m_motion = v; emit motionChanged(); }

signals:
    void countChanged();
    void awakeChanged();
    void blinkingChanged();
    void bodyHexChanged();
    void lagChanged();
    void squishChanged();
    void movingChanged();
    void speedChanged();
    void angleChanged();
    void hatChanged();
    void motionChanged();

private:
    int m_count = 0;
    bool m_awake = false;
    bool m_blinking = false;
    QString m_bodyHex = QStringLiteral("1E2A27");
    QSizeF m_lag;
    double m_squish = 1;
    bool m_moving = false;
    double m_speed = 0;
    double m_angle = 0;
    Hat m_hat = Hat::Off;
    bool m_motion = true;
};

namespace liquid {

// The stretch along the motion about `centre`: longer by 1 + 0.24 a in the direction `angle`,
// narrower by 1 − 0.16 a across it. a = 0 is the identity.
QTransform stretch(double amount, double angle, QPointF centre);

// Where droplet i (0…3, diameters 36, 28, 20, 13) sits relative to the centre.
QPointF dropletOffset(int i, QSizeF lag, bool movingWithMotion, double speed);

inline constexpr double kDropletDiameters[4] = {36, 28, 20, 13};
inline constexpr double kGlassSpacing = 26;  // glass shapes closer than this merge
inline constexpr double kBodySize = 58;
inline constexpr double kBodyRadius = 17;

} // namespace liquid

class LiquidIconView : public QWidget
{
    Q_OBJECT
public:
    explicit LiquidIconView(LiquidIconModel *model, QWidget *parent = nullptr);

    LiquidIconModel *model() const { return m_model; }
    SpringAnimator *animator() { return &m_anim; }

    // Applies pending model changes now (they are otherwise gathered until the next turn of
    // the event loop, so that values written together animate together).
    void syncNow();
    // Ends every running animation (for still pictures).
    void finishAnimations();

    // Inspection for tests.
    double shownSquish() const { return m_anim.value(m_squish); }
    double shownFaceStretch() const { return m_anim.value(m_faceAmount); }
    double shownBlobScale() const { return m_anim.value(m_blobScale); }
    QPointF shownDroplet(int i) const;
    bool glassVisible() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum Field : unsigned {
        FCount = 1u << 0, FLag = 1u << 1, FSquish = 1u << 2, FMoving = 1u << 3,
        FSpeed = 1u << 4, FAngle = 1u << 5, FHat = 1u << 6, FMotion = 1u << 7, FLook = 1u << 8,
    };
    void touch(unsigned field);
    void apply();
    void paintGlass(QPainter &p);
    void paintFace(QPainter &p);
    void paintBadgeLayer(QPainter &p);
    void paintHatLayer(QPainter &p, Hat hat, double shown);

    LiquidIconModel *m_model;
    SpringAnimator m_anim;
    unsigned m_pending = 0;
    bool m_queued = false;

    // Last values seen, to tell what changed.
    int m_lastCount = 0;
    QSizeF m_lastLag;
    double m_lastSquish = 1;
    bool m_lastMv = false;
    double m_lastSpeed = 0;
    double m_lastAngle = 0;
    Hat m_lastHat = Hat::Off;

    int m_squish, m_badge, m_roll;
    int m_hatIn, m_hatOut;
    int m_faceAmount, m_faceAngle;
    int m_blobAmount, m_blobAngle, m_blobScale;
    int m_dropX[4], m_dropY[4];

    QString m_badgeText, m_badgeOldText;
    Hat m_hatOutgoing = Hat::Off;
};

} // namespace corkle
