/*
 * Paints a toolbar symbol, given by name, in one ink colour. paintSymbol() sends a few names to
 * paintDrawnSymbol(), which builds them from paths, and looks the others up as icon theme names,
 * which themed() renders, tints and caches. The theme search paths are set up once, on the first
 * icon that is not in the cache. A name known to neither route, or an icon the theme lacks, paints
 * nothing.
 */
#include "board/ToolbarSymbols.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace corkle::toolbar {

namespace {

QString themeName(const QString &symbol)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("note.text"), QStringLiteral("accessories-text-editor-symbolic")},
        {QStringLiteral("textformat"), QStringLiteral("insert-text-symbolic")},
        {QStringLiteral("pencil.tip"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("plus.square.on.square"), QStringLiteral("tab-new-symbolic")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo-symbolic")},
        {QStringLiteral("arrow.uturn.forward"), QStringLiteral("edit-redo-symbolic")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down-symbolic")},
    };
    // An unlisted symbol yields an empty string, which paintSymbol() takes as nothing to draw.
    return names.value(symbol);
}

// Runs its body once per process and must come before the first QIcon::fromTheme() in themed().
// The extra folders go after the existing ones, so paths that were already set are searched first.
void ensureTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        paths << dir + QStringLiteral("/icons");
    paths << QStringLiteral("/usr/share/icons");
    paths.removeDuplicates();
    QIcon::setThemeSearchPaths(paths);
    // hicolor is the fallback theme of the icon theme standard, so it counts here as no theme
    // chosen; a real choice is left alone.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QPixmap themed(const QString &name, int side, const QColor &ink)
{
    static QHash<QString, QPixmap> cache;
    // Size and colour with alpha are part of the key, since the pixmap is already scaled and
    // tinted: another ink or screen scale makes another entry.
    const QString key = name + QLatin1Char('|') + QString::number(side) + QLatin1Char('|')
                        + QString::number(ink.rgba(), 16);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    ensureTheme();
    const QIcon icon = QIcon::fromTheme(name);
    QPixmap result;
    if (!icon.isNull()) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.drawPixmap(QRect(0, 0, side, side), icon.pixmap(QSize(side, side)));
        // SourceIn keeps the icon's alpha and replaces its colour, so the fill tints only the
        // shape and leaves the background transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), ink);
        p.end();
        result = QPixmap::fromImage(image);
    }
    // A null result is stored as well, so a missing icon is looked up once and not at every
    // repaint.
    cache.insert(key, result);
    return result;
}

} // namespace

// Must agree with the branches of paintDrawnSymbol(): a name listed here without a branch there
// would paint nothing, and a branch not listed here is never reached from paintSymbol().
bool drawnSymbol(const QString &symbol)
{
    static const QStringList drawn = {QStringLiteral("cursorarrow"), QStringLiteral("eraser"),
                                      QStringLiteral("square"), QStringLiteral("circle"),
                                      QStringLiteral("arrow.up.right")};
    return drawn.contains(symbol);
}

void paintDrawnSymbol(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &ink)
{
    const double s = std::min(rect.width(), rect.height());
    // The largest square centred in the rectangle: 28 × 22 gives s = 22, inset by 3 on the left
    // and right.
    const QRectF box(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the symbol but stays at least 1.2 wide: s = 22 gives 1.98, while s =
    // 12 would give 1.08 and is raised to 1.2.
    QPen pen(ink, std::max(1.2, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Maps fractions of the square to painter coordinates, so the shapes below scale with s; (0,
    // 0) is the top left corner.
    const auto at = [&](double fx, double fy) { return QPointF(box.left() + fx * s, box.top() + fy * s); };
    if (symbol == QLatin1String("cursorarrow")) {
        QPainterPath arrow;
        arrow.moveTo(at(0.28, 0.12));
        arrow.lineTo(at(0.28, 0.82));
        arrow.lineTo(at(0.44, 0.66));
        arrow.lineTo(at(0.56, 0.9));
        arrow.lineTo(at(0.66, 0.85));
        arrow.lineTo(at(0.54, 0.62));
        arrow.lineTo(at(0.76, 0.62));
        arrow.closeSubpath();
        painter.setBrush(ink);
        painter.drawPath(arrow);
    } else if (symbol == QLatin1String("eraser")) {
        // A block on its corner: the rubber end filled, a line under it.
        QTransform t;
        // Points are rotated first and then moved, so the body, which is centred on the origin,
        // turns about its own centre. The paths are mapped rather than the painter transformed,
        // which leaves the line under the block level.
        t.translate(box.center().x(), box.center().y() - s * 0.05);
        t.rotate(-45);
        const QRectF body(-s * 0.36, -s * 0.16, s * 0.72, s * 0.32);
        QPainterPath outline;
        outline.addRoundedRect(body, s * 0.06, s * 0.06);
        painter.drawPath(t.map(outline));
        QPainterPath rubber;
        rubber.addRoundedRect(QRectF(body.left(), body.top(), body.width() * 0.42, body.height()), s * 0.06, s * 0.06);
        // The brush is set only after the outline is drawn, so the rest of the block stays hollow.
        painter.setBrush(ink);
        painter.drawPath(t.map(rubber));
        painter.drawLine(at(0.18, 0.88), at(0.82, 0.88));
    } else if (symbol == QLatin1String("square")) {
        painter.drawRoundedRect(QRectF(at(0.16, 0.16), at(0.84, 0.84)), s * 0.08, s * 0.08);
    } else if (symbol == QLatin1String("circle")) {
        painter.drawEllipse(QRectF(at(0.14, 0.14), at(0.86, 0.86)));
    } else if (symbol == QLatin1String("arrow.up.right")) {
        painter.drawLine(at(0.2, 0.8), at(0.8, 0.2));
        painter.drawLine(at(0.8, 0.2), at(0.38, 0.2));
        painter.drawLine(at(0.8, 0.2), at(0.8, 0.62));
    }
    // Gives the caller back its own pen, brush and render hints.
    painter.restore();
}

void paintSymbol(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &ink)
{
    if (drawnSymbol(symbol)) {
        paintDrawnSymbol(painter, rect, symbol, ink);
        return;
    }
    const QString name = themeName(symbol);
    if (name.isEmpty())
        return;
    const double s = std::min(rect.width(), rect.height());
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The icon is rendered in device pixels to stay sharp: s = 16 at a ratio of 2 asks for 32. The
    // minimum of 1 keeps a tiny rectangle from asking for an empty image.
    const int side = std::max(1, int(std::lround(s * dpr)));
    QPixmap pm = themed(name, side, ink);
    if (pm.isNull())
        return;
    // Changes only this local copy; the pixmap detaches from the one in the cache.
    pm.setDevicePixelRatio(dpr);
    // The target is in logical units and the source in the pixmap's own pixels, so 32 pixels land
    // on 16 units in the example above.
    painter.drawPixmap(QRectF(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s), pm,
                       QRectF(pm.rect()));
}

} // namespace corkle::toolbar
