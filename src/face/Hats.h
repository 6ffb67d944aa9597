#pragma once
// Hats the face icon can wear. The choice is stored as the hat's raw name under "hat".

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QPainter;

namespace corkle {

enum class Hat { Off, Santa, Party, Beanie, Crown, Cap };

// Every hat, in the order of the picker.
inline constexpr std::array<Hat, 6> kAllHats = {Hat::Off,    Hat::Santa, Hat::Party,
                                                Hat::Beanie, Hat::Crown, Hat::Cap};

// "none", "santa", "party", "beanie", "crown", "cap".
QString hatRawValue(Hat hat);
// The hat of exactly one of the raw names; any other text (other case, empty) gives none.
std::optional<Hat> hatFromRawValue(const QString &raw);

// Hats are laid out on a 30 × 26 design box.
inline constexpr double kHatDesignWidth = 30;
inline constexpr double kHatDesignHeight = 26;

// Draws the hat scaled uniformly to fit `size` (one design unit is min(w / 30, h / 26)),
// anchored at the painter's origin (top left, not centred). Every shape casts a soft shadow.
void paintHat(QPainter &painter, Hat hat, QSizeF size);

// The hat drawn into a transparent image of `size` logical pixels at the given pixel ratio.
// Images are cached per hat, size and ratio.
QImage hatImage(Hat hat, QSizeF size, qreal devicePixelRatio);

// A widget showing one hat; it takes no mouse input.
class HatView : public QWidget
{
    Q_OBJECT
public:
    explicit HatView(Hat hat = Hat::Off, QWidget *parent = nullptr);
    Hat hat() const { return m_hat; }
    void setHat(Hat hat);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Hat m_hat;
};

} // namespace corkle
