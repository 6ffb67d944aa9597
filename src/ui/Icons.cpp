/*
 * Turns symbol names into tinted pixmaps. A few symbols are drawn with paths; the others are
 * looked up in a table of icon theme names, loaded from the theme and recoloured. Both ways meet
 * in pixmap(), which keeps its results in one process-wide cache, and icon() and paint() get their
 * images from there. The cache and the theme setup are plain statics without a lock, so calls
 * belong on the GUI thread, as QPixmap does.
 */
#include "ui/Icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

#include <cmath>

namespace corkle::icons {

namespace {

QHash<QString, QPixmap> &cache()
{
    // Nothing here removes entries, so each new combination of symbol, size, colour and pixel
    // ratio adds a pixmap that stays until exit.
    static QHash<QString, QPixmap> pixmaps;
    return pixmaps;
}

} // namespace

void ensureTheme()
{
    static bool done = false;
    if (done)
        return;
    // Both settings below are global to the application, and the search paths are appended to the
    // present ones, so a second run would add them again.
    done = true;
    QStringList paths;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        paths << dir + QStringLiteral("/icons");
    // Where Debian installs the theme, also when the data folders are redirected (tests).
    paths << QStringLiteral("/usr/local/share/icons") << QStringLiteral("/usr/share/icons");
    // The standard data folders usually include /usr/local/share and /usr/share already, which the
    // line above then lists a second time.
    paths.removeDuplicates();
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() + paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}

const QList<QPair<QString, QString>> &table()
{
    // Read from the top, first match wins. Several symbols may share a theme icon, as pin and
    // pin.fill do. The symbols that drawn() accepts have no row, since pixmap() does not look them
    // up here.
    static const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("network"), QStringLiteral("network-workgroup-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("doc.text"), QStringLiteral("x-office-document-symbolic")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("macwindow"), QStringLiteral("focus-windows-symbolic")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("plus.rectangle.on.rectangle"), QStringLiteral("window-new-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo-symbolic")},
        {QStringLiteral("chevron.up"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down-symbolic")},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("pin"), QStringLiteral("view-pin-symbolic")},
        {QStringLiteral("pin.fill"), QStringLiteral("view-pin-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("software-update-available-symbolic")},
        {QStringLiteral("bell.fill"), QStringLiteral("preferences-system-notifications-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral("view-paged-symbolic")},
        // The toolbar and its menus.
        {QStringLiteral("note.text"), QStringLiteral("accessories-text-editor-symbolic")},
        {QStringLiteral("textformat"), QStringLiteral("insert-text-symbolic")},
        {QStringLiteral("pencil.tip"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("plus.square.on.square"), QStringLiteral("tab-new-symbolic")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("arrow.uturn.forward"), QStringLiteral("edit-redo-symbolic")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        // The tour's steps.
        {QStringLiteral("pencil.tip.crop.circle"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("bold.italic.underline"), QStringLiteral("format-text-rich-symbolic")},
        {QStringLiteral("sun.max.fill"), QStringLiteral("weather-clear-symbolic")},
        {QStringLiteral("square.grid.2x2.fill"), QStringLiteral("view-grid-symbolic")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom-in-symbolic")},
        {QStringLiteral("face.smiling.inverse"), QStringLiteral("face-smile-symbolic")},
        {QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("chat-message-new-symbolic")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-bullet-symbolic")},
        {QStringLiteral("play.circle.fill"), QStringLiteral("media-playback-start-symbolic")},
    };
    return rows;
}

QString themeName(const QString &symbol)
{
    for (const auto &row : table()) {
        if (row.first == symbol)
            return row.second;
    }
    // An empty name tells pixmap() that the symbol is unknown.
    return {};
}

bool drawn(const QString &symbol)
{
    // Has to agree with paintDrawn(), whose last branch paints sparkles for whatever name is left:
    // a symbol added here needs its own branch there.
    return symbol == QLatin1String("sparkles") || symbol == QLatin1String("globe")
           || symbol == QLatin1String("hand.wave.fill");
}

namespace {

// The painter mapped so that `rect`'s largest centred square is 24 units wide.
void toGrid(QPainter &painter, const QRectF &rect)
{
    // A rect of 48 by 24 at the origin gives s = 24, a shift of 12 to the right and a scale of 1.
    // The mapping stays on the painter, so callers save and restore around it.
    const double s = std::min(rect.width(), rect.height());
    painter.translate(rect.center().x() - s / 2, rect.center().y() - s / 2);
    painter.scale(s / 24, s / 24);
}

// A globe: the outline, the equator and two parallels, the central meridian and one pair of
// meridians as an ellipse.
void paintGlobe(QPainter &painter, const QRectF &rect, const QColor &ink)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    toGrid(painter, rect);
    QPen pen(ink, 1.9);
    // Flat ends stop the lines at the circle; other caps would reach half a pen width beyond it.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF c(12, 12);
    const double r = 9.6;
    painter.drawEllipse(c, r, r);
    painter.drawEllipse(c, r * 0.42, r);
    painter.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    painter.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    // Half the chord of the circle at 0.55 r from the centre, about 8.02 for r = 9.6, so both
    // parallels end on the outline.
    const double half = r * std::sqrt(1 - 0.55 * 0.55);
    for (const double dy : {-0.55 * r, 0.55 * r})
        painter.drawLine(QPointF(c.x() - half, c.y() + dy), QPointF(c.x() + half, c.y() + dy));
    painter.restore();
}

// A raised open hand, tilted, with two strokes of motion beside its fingertips.
void paintWavingHand(QPainter &painter, const QRectF &rect, const QColor &ink)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    toGrid(painter, rect);
    painter.save();
    // Shift, turn, shift back: the hand tilts about the point (11, 14) instead of the grid's
    // corner. Negative angles turn counter-clockwise on screen.
    painter.translate(11, 14);
    painter.rotate(-18);
    painter.translate(-11, -14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(5.6, 10.5, 10.8, 11), 4, 4);
    QPen finger(ink, 2.5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(finger);
    const double xs[4] = {7.0, 9.8, 12.6, 15.2};
    const double tops[4] = {5.2, 3.4, 4.2, 6.6};
    // The fingers run down to 12.5, past the palm's top edge at 10.5, so that they join it without
    // a gap.
    for (int i = 0; i < 4; ++i)
        painter.drawLine(QPointF(xs[i], tops[i]), QPointF(xs[i], 12.5));
    painter.drawLine(QPointF(6.6, 17), QPointF(2.8, 12.6));
    // Drops the tilt but keeps the 24 unit grid, so the motion strokes are placed in upright
    // coordinates.
    painter.restore();
    QPen motion(ink, 1.4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(motion);
    painter.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: this arc runs
    // from 5 to 75 degrees.
    painter.drawArc(QRectF(13.5, 0.8, 9, 9), 5 * 16, 70 * 16);
    painter.drawArc(QRectF(11.5, -1.6, 13.4, 13.4), 8 * 16, 64 * 16);
    painter.restore();
}

void paintDrawn(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &ink)
{
    if (symbol == QLatin1String("globe"))
        paintGlobe(painter, rect, ink);
    else if (symbol == QLatin1String("hand.wave.fill"))
        paintWavingHand(painter, rect, ink);
    else
        paintSparkles(painter, rect, ink);
}

} // namespace

void paintSparkles(QPainter &painter, const QRectF &rect, const QColor &ink)
{
    // A large four-pointed star and a small one at its upper right.
    const auto star = [](QPointF c, double r) {
        QPainterPath path;
        // Each side is one curve between two tips, pulled towards the centre. For r = 10 the waist
        // is 2.8 and the control point lies 0.98 from the centre on both axes, which makes the
        // sides hollow.
        const double waist = r * 0.28;
        path.moveTo(c.x(), c.y() - r);
        path.quadTo(c.x() + waist * 0.35, c.y() - waist * 0.35, c.x() + r, c.y());
        path.quadTo(c.x() + waist * 0.35, c.y() + waist * 0.35, c.x(), c.y() + r);
        path.quadTo(c.x() - waist * 0.35, c.y() + waist * 0.35, c.x() - r, c.y());
        path.quadTo(c.x() - waist * 0.35, c.y() - waist * 0.35, c.x(), c.y() - r);
        path.closeSubpath();
        return path;
    };
    const double s = std::min(rect.width(), rect.height());
    const QPointF o(rect.center().x() - s / 2, rect.center().y() - s / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // In a square of side 100 the large star covers 0 to 84 across and 16 to 100 down, the small
    // one 60 to 100 and 0 to 40. Together they touch all four edges.
    painter.drawPath(star(o + QPointF(s * 0.42, s * 0.58), s * 0.42));
    painter.drawPath(star(o + QPointF(s * 0.8, s * 0.2), s * 0.2));
    painter.restore();
}

QPixmap pixmap(const QString &symbol, int px, const QColor &ink, qreal dpr)
{
    if (px <= 0)
        return {};
    // Holds everything the image depends on, for example "globe|16|ff336699|2". A new parameter
    // that changes the picture has to go in here too, or calls would share the wrong pixmap.
    const QString key = symbol + QLatin1Char('|') + QString::number(px) + QLatin1Char('|')
                        + QString::number(ink.rgba(), 16) + QLatin1Char('|') + QString::number(dpr);
    auto &pixmaps = cache();
    if (const auto it = pixmaps.constFind(key); it != pixmaps.constEnd())
        return *it;

    // Rounded up to whole device pixels: 15 at a ratio of 1.5 is 22.5, so the side is 23 and the
    // logical size slightly over 15.
    const int side = int(std::ceil(px * dpr));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (drawn(symbol)) {
        QPainter p(&image);
        paintDrawn(p, QRectF(0, 0, side, side), symbol, ink);
    } else {
        const QString name = themeName(symbol);
        // This return and the one for a missing theme icon come before the insert, so failures are
        // not cached and the next call tries again.
        if (name.isEmpty())
            return {};
        ensureTheme();
        const QIcon themed = QIcon::fromTheme(name);
        if (themed.isNull())
            return {};
        const QPixmap source = themed.pixmap(QSize(side, side));
        QPainter p(&image);
        // The theme may supply a smaller pixmap than asked for; drawing into the full square
        // stretches it to fit.
        p.drawPixmap(QRect(0, 0, side, side), source);
        // Keeps the coverage of what is already painted and replaces its colour with the ink, so
        // the icon has to be drawn first. Where the icon is transparent, the fill leaves nothing.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), ink);
    }
    QPixmap result = QPixmap::fromImage(image);
    // Set before the insert, so cached copies carry the ratio that paint() divides by.
    result.setDevicePixelRatio(dpr);
    pixmaps.insert(key, result);
    return result;
}

QIcon icon(const QString &symbol, const QColor &ink, int px)
{
    QIcon result;
    // One image for each of the ratios 1 and 2, with sides of 16 and 32 for px = 16. An unknown
    // symbol yields null pixmaps, which QIcon ignores, so the result is a null icon.
    result.addPixmap(pixmap(symbol, px, ink, 1));
    result.addPixmap(pixmap(symbol, px, ink, 2));
    return result;
}

void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &ink)
{
    const double side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A side below half a pixel rounds to 0, for which pixmap() returns null, and nothing is
    // painted.
    const QPixmap pm = pixmap(symbol, int(std::lround(side)), ink, dpr);
    if (pm.isNull())
        return;
    // Draws at the pixmap's own logical size around the centre instead of stretching it to rect: a
    // side of 15.4 shows a 15 pixel icon.
    const QSizeF size = QSizeF(pm.size()) / pm.devicePixelRatio();
    painter.drawPixmap(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size),
                       pm, QRectF(pm.rect()));
}

int cachedCount()
{
    // Counts successful renderings only, since failed lookups are not stored.
    return int(cache().size());
}

} // namespace corkle::icons
