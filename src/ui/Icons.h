#pragma once
// The board window's symbols: named by what they show ("pin", "xmark", …), taken from the
// freedesktop icon theme (Adwaita, symbolic variants) through one mapping table, tinted to the
// ink they are drawn in and cached. "sparkles", "globe" and "hand.wave.fill" are drawn here;
// the theme has none of them (its web browser symbol is a globe under an arrow).
//
//     icons::paint(p, QRectF(0, 0, 12, 12), QStringLiteral("pin"), ink);
//     button->setIcon(icons::icon(QStringLiteral("xmark"), ink));
//
// Main thread only (the cache is not shared).

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace corkle::icons {

// Sets the theme ("Adwaita") and its search paths (the XDG data folders + "/icons", so the
// offscreen platform finds it too). Called by every function below; cheap after the first call.
void ensureTheme();

// Symbol name → theme icon name, in table order. Extend here.
const QList<QPair<QString, QString>> &table();
// The theme icon name for a symbol ("pin" → "view-pin-symbolic"), empty when unknown or drawn.
QString themeName(const QString &symbol);
// True for the symbols drawn by the project instead of the theme.
bool drawn(const QString &symbol);

// The symbol at `px` logical pixels square, every opaque pixel in `ink` (alpha kept), for the
// device pixel ratio. A null pixmap for an unknown symbol. Cached per symbol, size, ink and ratio.
QPixmap pixmap(const QString &symbol, int px, const QColor &ink, qreal dpr = 1);
// An icon of the tinted symbol (for buttons and menus).
QIcon icon(const QString &symbol, const QColor &ink, int px = 16);
// Draws the symbol centred in `rect` (the largest square that fits), in `ink`.
void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &ink);
// The project's own four-pointed star, in `ink`, within `rect`.
void paintSparkles(QPainter &painter, const QRectF &rect, const QColor &ink);

// How many tinted pixmaps are cached (for tests).
int cachedCount();

} // namespace corkle::icons
