/*
 * Paints the board cards, note cards and tiles of the all-notes view and works out their labels,
 * symbols and heights. The paint functions fill their larger shapes in bands of rows and draw
 * wrapped text through drawWrapped, which shares one cache with wrappedLines. noteCardHeight
 * measures through that same cache, so a card painted at the width it was measured for finds its
 * lines ready. Each card or tile saves the painter first and restores it last, so its pen, font
 * and clip do not reach the next one.
 */
#include "notes/NotesPainting.h"

#include "model/AppState.h"
#include "model/Color.h"
#include "model/NoteText.h"

#include <QApplication>
#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace corkle::NotesLook {

namespace {

QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

// QTextLayout breaks lines at the Unicode line separator, not at a newline. One character replaces
// one, so positions in the laid text still match the source.
QString forLayout(QString text)
{
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

// A note's text as the note shows it; a blank for an empty note, so its card keeps a line.
QString shownText(const BoardItem &item)
{
    return item.text.isEmpty() ? QStringLiteral(" ") : NoteText::visibleText(item.text);
}

// Paints what `paint` draws inside `box` as one call would, in bands of rows. The raster engine
// hands a fill or stroke of many rows to helper threads and waits for them; on a busy machine
// that wait costs more than the whole fill, so each band is kept small enough to be blended
// here. The bands meet on whole pixel rows and each covers its rows alone, so every pixel gets
// the coverage one call gives.
template <typename Paint>
void inBands(QPainter &p, const QRectF &box, Paint paint)
{
    constexpr int kBand = 24;
    const QTransform &t = p.worldTransform();
    // Bands need clip edges on whole pixel rows. A scaled, rotated or fractionally moved painter
    // could put a seam inside a pixel, so it gets a single call, as does a box of 24 rows or
    // fewer.
    if (box.height() <= kBand || t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx())
        || t.dy() != std::round(t.dy())) {
        paint();
        return;
    }
    // One pixel more on each side, so that the clip does not cut antialiased edges.
    const QRect area = box.toAlignedRect().adjusted(-1, -1, 1, 1);
    for (int y = area.top(); y <= area.bottom(); y += kBand) {
        p.save();
        // The last band takes the rows left: 60 rows give bands of 24, 24 and 12. Intersecting
        // respects a clip the caller has set, and the restore drops this band's clip, without
        // which the next band would intersect to nothing.
        p.setClipRect(QRect(area.left(), y, area.width(), std::min(kBand, area.bottom() + 1 - y)), Qt::IntersectClip);
        paint();
        p.restore();
    }
}

void fillInBands(QPainter &p, const QPainterPath &path, const QColor &color)
{
    inBands(p, path.boundingRect(), [&] { p.fillPath(path, color); });
}

QString elidedOneLine(const QString &text, const QFont &font, double width)
{
    QString line = text;
    line.replace(u'\n', u' ');
    return QFontMetricsF(font).elidedText(line, Qt::ElideRight, width);
}

} // namespace

// Gives (8, 8) at -4 degrees, (54, 14) at 3 and (100, 8) at -1 for 0, 1 and 2. Frames are 74 wide
// and 46 apart, so neighbours overlap by 28. The clamp keeps the table read in bounds.
MiniNotePlacement miniNotePlacement(int i)
{
    static constexpr double angles[] = {-4, 3, -1};
    return {QPointF(8 + 46 * i, (i % 2) ? 14 : 8), angles[std::clamp(i, 0, 2)]};
}

// The pointers lead into entry.notes, so the entry must outlive the list and its notes must not
// change meanwhile. The limit of three matches the angles in miniNotePlacement.
QList<const BoardItem *> previews(const AllNotesModel::Entry &entry)
{
    QList<const BoardItem *> out;
    for (const BoardItem &item : entry.notes) {
        if (item.carriesText()) {
            out.append(&item);
            if (out.size() == 3)
                break;
        }
    }
    return out;
}

// Relies on previews(), so a label and mini notes never appear together. Strokes win: a board with
// a drawing and a picture reads "Drawings".
std::optional<QString> emptyPreviewLabel(const AllNotesModel::Entry &entry)
{
    if (!previews(entry).isEmpty())
        return std::nullopt;
    return entry.board.strokes.isEmpty() ? QStringLiteral("Images and files") : QStringLiteral("Drawings");
}

QString drawingsText(qsizetype strokes)
{
    return QString::number(strokes) + QStringLiteral(" drawing") + (strokes == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(" on this board");
}

QString nothingMatchesText(const QString &search)
{
    return QStringLiteral("Nothing matches \u201C") + search + QStringLiteral("\u201D.");
}

QString symbolName(NotesSymbol symbol)
{
    switch (symbol) {
    case NotesSymbol::Globe: return QStringLiteral("globe");
    case NotesSymbol::DocText: return QStringLiteral("doc.text");
    case NotesSymbol::AppDashed: return QStringLiteral("app.dashed");
    case NotesSymbol::Calendar: return QStringLiteral("calendar");
    case NotesSymbol::Dock: return QStringLiteral("menubar.dock.rectangle");
    case NotesSymbol::ChevronLeft: return QStringLiteral("chevron.left");
    case NotesSymbol::Magnifier: return QStringLiteral("magnifyingglass");
    case NotesSymbol::XMark: return QStringLiteral("xmark");
    case NotesSymbol::PencilTip: return QStringLiteral("pencil.tip");
    case NotesSymbol::Photo: return QStringLiteral("photo");
    case NotesSymbol::SquarePencil: return QStringLiteral("square.and.pencil");
    case NotesSymbol::ArrowUpRight: return QStringLiteral("arrow.up.right");
    case NotesSymbol::Doc: return QStringLiteral("doc");
    }
    return QString();
}

NotesSymbol symbolFor(AllNotesModel::Kind kind)
{
    switch (kind) {
    case AllNotesModel::Kind::Web: return NotesSymbol::Globe;
    case AllNotesModel::Kind::File: return NotesSymbol::DocText;
    case AllNotesModel::Kind::App: return NotesSymbol::AppDashed;
    case AllNotesModel::Kind::Today: return NotesSymbol::Calendar;
    case AllNotesModel::Kind::Desktop: return NotesSymbol::Dock;
    }
    return NotesSymbol::Dock;
}

QColor ink(const QString &surfaceHex, double opacity)
{
    return withAlpha(inkFor(surfaceHex), opacity);
}

QFont uiFont(double pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(int(std::lround(pixelSize)));
    f.setWeight(weight);
    return f;
}

namespace {

// A text wrapped into lines of one width, at most `maxLines` of them, and whether more follows.
struct Wrapped
{
    QString laid;
    QTextLayout layout;
    // These lines refer to `layout`, so they are valid just as long as this object lives.
    QList<QTextLine> lines;
    bool more = false;
};

// Wrapping shapes the text, which costs more than drawing it: the last texts wrapped are kept, up
// to a thousand short ones or half a million characters (the cards measured for a grid are then
// drawn from what their measuring found). The
// key holds all that the lines depend on, so an edited text is wrapped anew. Main thread only.
QCache<QString, Wrapped> &keptWrapped()
{
    // A short text costs 1, a long one 1 more for every 512 characters.
    static QCache<QString, Wrapped> kept(1024);
    return kept;
}

// Finds the wrapping in the cache or makes it. The cache owns the result: the reference holds
// until a later insertion evicts it or dropWrappedTexts() clears it, so use it before wrapping
// another text.
const Wrapped &wrapped(const QString &text, const QFont &font, double width, int maxLines)
{
    QCache<QString, Wrapped> &kept = keptWrapped();
    QString key = font.key();
    key += u'|';
    // Seventeen significant digits tell any two different doubles apart, so slightly different
    // widths do not share lines.
    key += QString::number(width, 'g', 17);
    key += u'|';
    key += QString::number(maxLines);
    key += u'|';
    key += text;
    if (const Wrapped *found = kept.object(key))
        return *found;
    auto *w = new Wrapped;
    w->laid = forLayout(text);
    w->layout.setText(w->laid);
    w->layout.setFont(font);
    QTextOption option;
    // A word wider than the line, such as a long web address, is broken inside instead of running
    // past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    w->layout.setTextOption(option);
    // Lines are placed by the font's spacing, not by their own height, which agrees with the lines
    // times spacing that noteCardHeight reserves.
    const double lineSpacing = QFontMetricsF(font).lineSpacing();
    w->layout.beginLayout();
    double y = 0;
    while (w->lines.size() < maxLines) {
        QTextLine line = w->layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += lineSpacing;
        w->lines.append(line);
    }
    // Tries one line past those kept: a valid one means that text remains. It is not added to
    // `lines`.
    w->more = w->layout.createLine().isValid();
    w->layout.endLayout();
    // QCache deletes at once an object that costs more than the whole cache, and the lookup below
    // would then give null. The cap prevents that: 1000 characters cost 2, while a million cost
    // 1024 and push out all other texts.
    kept.insert(key, w, std::min<qsizetype>(kept.maxCost(), 1 + w->laid.size() / 512));
    return *kept.object(key);
}

} // namespace

void dropWrappedTexts()
{
    keptWrapped().clear();
}

int wrappedLines(const QString &text, const QFont &font, double width, int maxLines)
{
    if (text.isEmpty())
        return 1;
    return std::max(int(wrapped(text, font, width, maxLines).lines.size()), 1);
}

// Hands maxLines to wrapped(), not the number that fits, so measuring and drawing share a cache
// entry even when the card is cut shorter. The caller sets the pen.
void drawWrapped(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, int maxLines)
{
    const QFontMetricsF metrics(font);
    // Half a pixel of slack keeps rounding from losing a line: at a spacing of 15, a height of
    // 44.6 still gives 3. At least one line is drawn, however low the rectangle.
    const int fit = std::max(1, std::min(maxLines, int((rect.height() + 0.5) / metrics.lineSpacing())));
    // Wrapped to the most lines the card can show; fewer fit when the card is cut shorter.
    const Wrapped &w = wrapped(text, font, rect.width(), maxLines);
    const qsizetype shown = std::min<qsizetype>(fit, w.lines.size());
    const bool more = w.lines.size() > fit || w.more;
    p.save();
    p.setFont(font);
    for (qsizetype i = 0; i < shown; ++i) {
        const QTextLine &line = w.lines[i];
        if (i == shown - 1 && more) {
            // The last line shown ends with an ellipsis when text follows.
            const QString rest = w.laid.mid(line.textStart()).replace(QChar::LineSeparator, u' ');
            // drawText wants the baseline, so the ascent is added to the line's top. All the
            // remaining text goes to elidedText, because the last line alone would fit and get no
            // ellipsis.
            p.drawText(QPointF(rect.left(), rect.top() + line.y() + metrics.ascent()),
                       metrics.elidedText(rest, Qt::ElideRight, rect.width()));
        } else {
            line.draw(&p, rect.topLeft());
        }
    }
    p.restore();
}

// Lays the card out downwards with y. In a card at 0 the header starts at 10, the preview at 36
// and the subtitle at 126; its 13 rows and the margin of 10 end at 149, which is kCardHeight. A
// changed step here needs the same change in that sum.
void paintBoardCard(QPainter &p, const QRectF &rect, const AllNotesModel::Entry &entry, const QString &boardHex)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The inset of half a pixel puts the one-pixel border on pixel centres, so it stays sharp and
    // inside `rect`.
    outline.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    fillInBands(p, outline, ink(boardHex, 0.07));
    p.setPen(QPen(ink(boardHex, 0.1), 1));
    inBands(p, outline.boundingRect().adjusted(-1, -1, 1, 1), [&] { p.drawPath(outline); });

    const QRectF inner = rect.adjusted(10, 10, -10, -10);
    double y = inner.top();

    // Header: symbol, title, count badge.
    const double headerH = 18;
    drawNotesSymbol(p, symbolFor(entry.kind), QRectF(inner.left(), y + 3, 12, 12), ink(boardHex, 0.7), 1.3);
    const QString count = QString::number(entry.board.items.size() + entry.board.strokes.size());
    QFont badgeFont = uiFont(11, QFont::Bold);
    const double badgeW = std::max(20.0, QFontMetricsF(badgeFont).horizontalAdvance(count) + 12);
    const QRectF badge(inner.right() - badgeW, y, badgeW, 18);
    QPainterPath capsule;
    capsule.addRoundedRect(badge, 9, 9);
    p.fillPath(capsule, colorFromHex(kAccentHex));
    p.setPen(colorFromHex(kDarkInkHex));
    p.setFont(badgeFont);
    p.drawText(badge, Qt::AlignCenter, count);

    const QFont titleFont = uiFont(13, QFont::DemiBold);
    // The title gets what the symbol and badge leave: with an inner width of 180 and a badge of
    // 20, that is 180 - 20 - 4 - 18 = 138.
    const QRectF titleRect(inner.left() + 18, y, badge.left() - 4 - (inner.left() + 18), headerH);
    p.setFont(titleFont);
    p.setPen(ink(boardHex));
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, elidedOneLine(entry.title, titleFont, titleRect.width()));
    y += headerH + 8;

    // Preview area.
    const QRectF area(inner.left(), y, inner.width(), kPreviewHeight);
    QPainterPath areaPath;
    areaPath.addRoundedRect(area, 8, 8);
    fillInBands(p, areaPath, ink(boardHex, 0.06));
    p.save();
    // Cuts mini notes that reach past the rounded preview area. The restore after the loop lifts
    // the clip before the subtitle is drawn below it.
    p.setClipPath(areaPath);
    const QList<const BoardItem *> shown = previews(entry);
    if (const std::optional<QString> text = emptyPreviewLabel(entry)) {
        const bool drawings = !entry.board.strokes.isEmpty();
        const QColor c = ink(boardHex, 0.6);
        const QRectF label = area.adjusted(10, 10, -10, -10);
        drawNotesSymbol(p, drawings ? NotesSymbol::PencilTip : NotesSymbol::Photo, QRectF(label.left(), label.top() + 1, 12, 12), c);
        p.setFont(uiFont(11));
        p.setPen(c);
        p.drawText(QRectF(label.left() + 16, label.top(), label.width() - 16, 14), Qt::AlignLeft | Qt::AlignVCenter, *text);
    }
    const QFont miniFont = uiFont(10);
    for (int i = 0; i < shown.size(); ++i) {
        const BoardItem &item = *shown[i];
        const MiniNotePlacement place = miniNotePlacement(i);
        const QRectF frame(area.topLeft() + place.offset, QSizeF(74, 54));
        const bool note = item.kind == BoardItem::Kind::Note;
        const QColor fill = note ? colorFromHex(item.color) : ink(boardHex, 0.1);
        const QColor text = note ? inkFor(item.color) : inkFor(boardHex);
        p.save();
        // The painter rotates about its origin, so the origin goes to the frame's centre and back.
        p.translate(frame.center());
        p.rotate(place.degrees);
        p.translate(-frame.center());
        QPainterPath paper;
        paper.addRoundedRect(frame, 3, 3);
        // The shadow is the same sheet one pixel lower, with alpha 27 (27.54 cut to a whole
        // number). It goes first, so the paper covers all but its edge.
        p.fillPath(paper.translated(0, 1), QColor(0, 0, 0, int(0.18 * 255 * 0.6)));
        p.fillPath(paper, fill);
        p.setPen(text);
        drawWrapped(p, frame.adjusted(5, 5, -5, -5), shownText(item), miniFont, 3);
        p.restore();
    }
    p.restore();
    y += kPreviewHeight + 8;

    if (!entry.subtitle.isEmpty()) {
        const QFont subFont = uiFont(10);
        p.setFont(subFont);
        p.setPen(ink(boardHex, 0.55));
        p.drawText(QRectF(inner.left(), y, inner.width(), 13), Qt::AlignLeft | Qt::AlignVCenter,
                   elidedOneLine(entry.subtitle, subFont, inner.width()));
    }
    p.restore();
}

// Must use the same text, font, margins and line limit as paintNoteCard, or the text will not fit
// its card. At a spacing of 15, three lines need 65 and get the minimum of 80; eight need 140.
double noteCardHeight(const BoardItem &item, double width)
{
    switch (item.kind) {
    case BoardItem::Kind::Note:
    case BoardItem::Kind::Text: {
        const QFont font = uiFont(kNoteLineHeightPx);
        const int lines = wrappedLines(shownText(item), font, width - 20,
                                       kNoteCardMaxLines);
        return std::max(80.0, lines * QFontMetricsF(font).lineSpacing() + 20);
    }
    case BoardItem::Kind::Image:
        return 100;
    case BoardItem::Kind::File:
    case BoardItem::Kind::Shape:
        return 44;
    }
    return 44;
}

// Takes the top 44 rows of `rect` whatever its height, so the tile for a picture that could not be
// had leaves the rest of its card empty.
void paintTile(QPainter &p, const QRectF &rect, NotesSymbol symbol, const QString &text, const QString &boardHex)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(rect.left(), rect.top(), rect.width(), 44);
    QPainterPath path;
    path.addRoundedRect(tile, 6, 6);
    fillInBands(p, path, ink(boardHex, 0.08));
    const QColor c = ink(boardHex);
    drawNotesSymbol(p, symbol, QRectF(tile.left() + 10, tile.center().y() - 7, 14, 14), c);
    const QFont font = uiFont(12);
    p.setFont(font);
    p.setPen(c);
    const QRectF textRect(tile.left() + 30, tile.top(), tile.width() - 40, tile.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elidedOneLine(text, font, textRect.width()));
    p.restore();
}

void paintNoteCard(QPainter &p, const QRectF &rect, const BoardItem &item, const QString &boardHex, AppState &state)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (item.kind) {
    case BoardItem::Kind::Note:
    case BoardItem::Kind::Text: {
        const bool note = item.kind == BoardItem::Kind::Note;
        QPainterPath card;
        card.addRoundedRect(rect, 4, 4);
        fillInBands(p, card.translated(0, 1), QColor(0, 0, 0, 28));
        fillInBands(p, card, note ? colorFromHex(item.color) : ink(boardHex, 0.08));
        p.setPen(note ? inkFor(item.color) : inkFor(boardHex));
        drawWrapped(p, rect.adjusted(10, 10, -10, -10), shownText(item),
                    uiFont(kNoteLineHeightPx), kNoteCardMaxLines);
        break;
    }
    case BoardItem::Kind::Image: {
        const QImage picture = item.image ? state.cachedImage(*item.image) : QImage();
        if (picture.isNull()) {
            paintTile(p, rect, NotesSymbol::Photo, QStringLiteral("Image"), boardHex);
            break;
        }
        const QRectF target(rect.left(), rect.top(), rect.width(), 100);
        QPainterPath clip;
        clip.addRoundedRect(target, 6, 6);
        p.setClipPath(clip);
        // Fill the frame keeping the picture's proportions; the overflow is cut.
        const double scale = std::max(target.width() / picture.width(), target.height() / picture.height());
        // The larger scale fills the frame: a 400 x 100 picture in a 200 x 100 frame gets max(0.5,
        // 1) = 1 and loses 100 on each side.
        const QSizeF size(picture.width() * scale, picture.height() * scale);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(target.center() - QPointF(size.width() / 2, size.height() / 2), size), picture);
        break;
    }
    case BoardItem::Kind::File: {
        QString name = QStringLiteral("File");
        if (item.file) {
            // "/home/docs/" loses its last slash and gives "docs". One character always stays, so
            // "/" gives an empty name and the path itself is shown.
            QStringView path(*item.file);
            while (path.size() > 1 && path.endsWith(u'/'))
                path.chop(1);
            name = path.mid(path.lastIndexOf(u'/') + 1).toString();
            if (name.isEmpty())
                name = path.toString();
        }
        paintTile(p, rect, NotesSymbol::Doc, name, boardHex);
        break;
    }
    case BoardItem::Kind::Shape:
        break;
    }
    p.restore();
}

} // namespace corkle::NotesLook
