/*
 * Draws one vector picture at seven pixel sizes and packs the results into a single icon, so that
 * Qt can pick a close match instead of scaling one bitmap.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corkle {

namespace {

// The picture on a 64 × 64 grid: a note in the accent colour behind the round dark face.
void paintIcon(QPainter &p, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    // The shift and the 12 degree tilt are for the note alone; restore() drops them before the
    // face is drawn over it.
    p.save();
    p.translate(40, 20);
    p.rotate(12);
    QPainterPath note;
    note.addRoundedRect(QRectF(-18, -16, 34, 32), 4, 4);
    p.fillPath(note, QColor(0xF5, 0xC8, 0x4C));
    p.restore();

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x2A, 0x27));
    p.drawEllipse(QRectF(6, 18, 40, 40));
    p.setBrush(QColor(0xF3, 0xF0, 0xE6));
    p.drawEllipse(QRectF(17, 33, 6, 8));
    p.drawEllipse(QRectF(29, 33, 6, 8));
}

} // namespace

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined, so it is cleared before painting.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintIcon(p, size);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace corkle
