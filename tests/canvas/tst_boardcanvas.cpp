// The canvas with its scene, offscreen: where board points are drawn, the content frame,
// marquee and click selection, click-made items, drops, drawing tools, moving, opening file
// cards and the reset of zoom and pan on another board.

#include "canvas/BoardCanvas.h"
#include "canvas/CanvasRules.h"
#include "canvas/ItemView.h"
#include "canvas/StrokesItem.h"
#include "harness/BusyPool.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "model/TextMeasure.h"

#include <QApplication>
#include <QBuffer>
#include <QGraphicsProxyWidget>
#include <QLineEdit>
#include <QFile>
#include <QMimeData>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

using namespace corkle;
using namespace corkle::canvas;

namespace {

BoardItem itemAt(double x, double y, double w, double h, BoardItem::Kind kind = BoardItem::Kind::Note)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.color = QStringLiteral("F5C84C");
    return item;
}

struct Fixture
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    BoardCanvas canvas{state, ui};

    Fixture()
    {
        canvas.resize(800, 600);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    }
    void setItems(const QList<BoardItem> &items)
    {
        state.updateBoard([&](Board &b) { b.items = items; });
    }
    QPoint at(QPointF board) { return canvas.mapFromScene(board); }
    QWidget *vp() { return canvas.viewport(); }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(vp(), Qt::LeftButton, mods, at(from));
        const int steps = 6;
        for (int i = 1; i <= steps; ++i) {
            const QPointF p = from + (to - from) * (double(i) / steps);
            QMouseEvent move(QEvent::MouseMove, at(p), vp()->mapToGlobal(at(p)), Qt::NoButton, Qt::LeftButton, mods);
            QApplication::sendEvent(vp(), &move);
        }
        QTest::mouseRelease(vp(), Qt::LeftButton, mods, at(to));
    }
    const BoardItem *find(const QUuid &id)
    {
        for (const BoardItem &i : state.board().items)
            if (i.id == id)
                return &i;
        return nullptr;
    }
};

} // namespace

class TestBoardCanvas : public QObject
{
    Q_OBJECT
private slots:
    void boardPointsDrawnAtPanPlusScale();
    void contentFrame();
    void zoomFramesScaleTheLastFrame();
    void fitResizeScalesTheLastFrame_data();
    void fitResizeScalesTheLastFrame();
    void cornerDragDrawsScaledItems_data();
    void cornerDragDrawsScaledItems();
    void scaledItemsSettle();
    void marqueeAndClicks();
    void shiftClickAndHandles();
    void clickMakesNote();
    void drops();
    void pictureQueuedWhenTheBoardGoes();
    void drawingTools();
    void movesStopAtZero();
    void viewsFollowAWriteAndWhatItSetsOff_data();
    void viewsFollowAWriteAndWhatItSetsOff();
    void fileCardOpensSafely();
    void anotherBoardResetsView();
    void showWholeAnimates();
    void paintedTextMeasuresAlike();
    void toggleTitleField();
    void doubleClickOnEmptyBoardMakesNote();
    void controlsHaveHoverHelp();
    void hoverEndsWithItsItem();
    void pixmapCacheFallsWhenALargeBoardCloses();
};

void TestBoardCanvas::boardPointsDrawnAtPanPlusScale()
{
    Fixture f;
    f.setItems({itemAt(3000, 2000, 100, 100)});
    f.ui.setZoom(2, QPointF(0, 0));
    f.ui.setPan(QPointF(-300, -200));
    QCOMPARE(f.canvas.drawingScale(), 2.0);
    for (const QPointF b : {QPointF(0, 0), QPointF(400, 250), QPointF(1000, 700)})
        QCOMPARE(QPointF(f.canvas.mapFromScene(b)), QPointF(-300, -200) + 2 * b);
    // Scene (0, 0) stays at the pan also at another scale.
    f.ui.setZoom(0.5, QPointF(0, 0));
    QCOMPARE(QPointF(f.canvas.mapFromScene(QPointF(0, 0))), f.ui.pan());
    QCOMPARE(f.ui.boardScale, 0.5);
}

void TestBoardCanvas::zoomFramesScaleTheLastFrame()
{
    Fixture f;
    f.setItems({itemAt(100, 100, 100, 100)});
    f.canvas.viewport()->repaint();
    f.ui.setZoom(2, QPointF(0, 0));
    QVERIFY(f.canvas.showsSnapshot());
    const QImage scaled = f.canvas.viewport()->grab().toImage();
    // The exact frame follows once the zoom is still, and draws the note where the scaled one
    // showed it: board (100..200) at (200..400).
    QTRY_VERIFY(!f.canvas.showsSnapshot());
    const QImage exact = f.canvas.viewport()->grab().toImage();
    for (const QPoint p : {QPoint(300, 300), QPoint(210, 390), QPoint(150, 150), QPoint(450, 450)})
        QCOMPARE(scaled.pixelColor(p), exact.pixelColor(p));
    QCOMPARE(exact.pixelColor(300, 300), QColor(0xF5, 0xC8, 0x4C));
    // A board edit draws the exact frame at once.
    f.ui.setZoom(1, QPointF(0, 0));
    QVERIFY(f.canvas.showsSnapshot());
    f.setItems({itemAt(100, 100, 120, 100)});
    QVERIFY(!f.canvas.showsSnapshot());
}

void TestBoardCanvas::fitResizeScalesTheLastFrame_data()
{
    QTest::addColumn<bool>("fit");
    QTest::newRow("fit mode: the scale follows the size") << true;
    QTest::newRow("no fit: the new area is drawn at once") << false;
}

void TestBoardCanvas::fitResizeScalesTheLastFrame()
{
    QFETCH(bool, fit);
    Fixture f;
    f.canvas.refSize = [](QSizeF) { return QSizeF(800, 600); };
    f.ui.setFit(fit);
    f.setItems({itemAt(100, 100, 100, 100)});
    f.canvas.viewport()->repaint();
    f.canvas.resize(1200, 900);
    QCOMPARE(f.canvas.showsSnapshot(), fit);
    QCOMPARE(f.canvas.drawingScale(), fit ? 1.5 : 1.0);
    const QImage shown = f.canvas.viewport()->grab().toImage();
    // Exact once the size is still, with the note where the scaled frame showed it: board
    // (100..200) at (150..300) in fit mode.
    QTRY_VERIFY(!f.canvas.showsSnapshot());
    const QImage exact = f.canvas.viewport()->grab().toImage();
    const double s = f.canvas.drawingScale();
    for (const QPointF b : {QPointF(150, 150), QPointF(108, 192), QPointF(80, 80), QPointF(260, 150)})
        QCOMPARE(shown.pixelColor((b * s).toPoint()), exact.pixelColor((b * s).toPoint()));
    QCOMPARE(exact.pixelColor((QPointF(150, 150) * s).toPoint()), QColor(0xF5, 0xC8, 0x4C));
    // A board edit while the scaled frames show draws exactly at once; so does a resize to the
    // scale already drawn.
    f.canvas.resize(1000, 750);
    QCOMPARE(f.canvas.showsSnapshot(), fit);
    f.setItems({itemAt(100, 100, 120, 100)});
    QVERIFY(!f.canvas.showsSnapshot());
    f.canvas.viewport()->repaint();
    f.canvas.resize(1100, 750);
    QVERIFY(!f.canvas.showsSnapshot());
}

void TestBoardCanvas::contentFrame()
{
    Fixture f;
    f.setItems({itemAt(900, 100, 100, 200)});
    QCOMPARE(f.canvas.contentFrameSize(), QSizeF(1080, 600));
    QCOMPARE(f.ui.lastBoardSize, QSizeF(800, 600));
    QCOMPARE(f.ui.contentExtent(), QSizeF(1000, 300));
}

namespace {

// Scales the items about the board origin by k, as a corner drag of a group does.
void scaleItems(Fixture &f, const QList<QUuid> &ids, double k)
{
    f.state.updateBoard([&](Board &b) {
        for (BoardItem &i : b.items) {
            if (!ids.contains(i.id))
                continue;
            i.x *= k;
            i.y *= k;
            i.w *= k;
            i.h *= k;
            i.fs = i.fontSize() * k;
        }
    });
}

} // namespace

void TestBoardCanvas::cornerDragDrawsScaledItems_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("dragged");
    QTest::addColumn<bool>("scaled");
    QTest::newRow("corner drag") << "corner" << true << true;
    QTest::newRow("scaled, not by a drag") << "corner" << false << false;
    QTest::newRow("edge drag") << "edge" << true << false;
    QTest::newRow("text edit during the drag") << "text" << true << false;
}

void TestBoardCanvas::cornerDragDrawsScaledItems()
{
    QFETCH(QString, change);
    QFETCH(bool, dragged);
    QFETCH(bool, scaled);
    Fixture f;
    BoardItem a = itemAt(100, 100, 100, 80);
    a.text = QStringLiteral("Buy milk");
    const BoardItem b = itemAt(300, 100, 100, 80);
    f.setItems({a, b});
    f.ui.setMulti({a.id, b.id});
    f.canvas.viewport()->repaint();
    if (dragged) {
        f.ui.sizeStart.insert(a.id, QSizeF(a.w, a.h));
        f.ui.sizeStart.insert(b.id, QSizeF(b.w, b.h));
    }
    scaleItems(f, {a.id, b.id}, 1.25);
    if (change == QLatin1String("edge"))
        f.state.updateBoard([&](Board &board) { board.items[0].w += 30; });
    else if (change == QLatin1String("text"))
        f.state.updateBoard([&](Board &board) { board.items[0].text = QStringLiteral("Buy bread"); });
    QCOMPARE(f.canvas.boardScene().view(a.id)->showsScaledFrame(), scaled);
    f.ui.sizeStart.clear();
}

void TestBoardCanvas::scaledItemsSettle()
{
    Fixture f;
    BoardItem a = itemAt(100, 100, 100, 80);
    a.text = QStringLiteral("Buy milk");
    f.setItems({a});
    f.ui.setMulti({a.id, QUuid::createUuid()});
    f.canvas.viewport()->repaint();
    f.ui.sizeStart.insert(a.id, QSizeF(a.w, a.h));
    scaleItems(f, {a.id}, 1.5);
    ItemView *v = f.canvas.boardScene().view(a.id);
    QVERIFY(v->showsScaledFrame());
    const QImage scaled = f.canvas.viewport()->grab().toImage();
    // The drag holds still: the exact drawing follows, and the scaled one showed the note and
    // its selection ring where the exact one does (frame 150..300 × 150..270, ring 3 outside).
    QTRY_VERIFY(!f.canvas.boardScene().showsScaledFrames());
    QVERIFY(!v->showsScaledFrame());
    const QImage exact = f.canvas.viewport()->grab().toImage();
    for (const QPoint p : {QPoint(225, 260), QPoint(147, 210), QPoint(303, 210), QPoint(225, 147), QPoint(140, 210)})
        QCOMPARE(scaled.pixelColor(p), exact.pixelColor(p));
    QCOMPARE(exact.pixelColor(225, 260), QColor(0xF5, 0xC8, 0x4C));
    // A look the drawing did not have (a hovered text box shows its delete button, at a size
    // of its own) is drawn exactly at once, though the item stays in its scaled phase.
    f.ui.sizeStart.clear();
    BoardItem t = itemAt(300, 250, 200, 60, BoardItem::Kind::Text);
    t.text = QStringLiteral("Plan");
    f.setItems({a, t});
    f.canvas.viewport()->repaint();
    f.ui.sizeStart.insert(t.id, QSizeF(t.w, t.h));
    scaleItems(f, {t.id}, 1.5); // frame (450, 375) 300 × 90, delete button at (730..746, 377..393)
    QVERIFY(f.canvas.boardScene().view(t.id)->showsScaledFrame());
    f.ui.setHovered(t.id);
    const QImage hovered = f.canvas.viewport()->grab().toImage();
    f.canvas.boardScene().settleScaled();
    const QImage hoveredExact = f.canvas.viewport()->grab().toImage();
    for (const QPoint p : {QPoint(738, 385), QPoint(732, 385), QPoint(738, 379)})
        QCOMPARE(hovered.pixelColor(p), hoveredExact.pixelColor(p));
    QVERIFY(hoveredExact.pixelColor(732, 385) != hoveredExact.pixelColor(700, 440));
    f.ui.setHovered(QUuid());
    f.ui.sizeStart.clear();
    f.ui.sizeStart.insert(a.id, QSizeF(a.w, a.h));
    // The end of the drag draws exactly at once.
    scaleItems(f, {a.id}, 1.1);
    QVERIFY(v->showsScaledFrame());
    f.ui.sizeStart.clear();
    f.canvas.boardScene().settleScaled();
    QVERIFY(!v->showsScaledFrame());
}

void TestBoardCanvas::marqueeAndClicks()
{
    Fixture f;
    const BoardItem a = itemAt(100, 100, 100, 80), b = itemAt(400, 100, 100, 80);
    f.setItems({a, b});
    f.ui.setSelected(a.id);
    // A drag of 4 points makes no marquee and counts as a click that clears the selection.
    f.drag({300, 300}, {303.2, 302.4});
    QVERIFY(!f.ui.marquee());
    QVERIFY(f.ui.selected().isNull());
    // A marquee over one item: a single selection.
    f.drag({80, 80}, {220, 220});
    QCOMPARE(f.ui.selected(), a.id);
    QVERIFY(f.ui.multi().isEmpty());
    QVERIFY(!f.ui.marquee());
    // Over both: a multi-selection with a group box.
    f.drag({50, 50}, {600, 300});
    QCOMPARE(f.ui.multi(), (QSet<QUuid>{a.id, b.id}));
    QVERIFY(f.ui.selected().isNull());
    // With the note tool a drag makes neither a marquee nor a note.
    f.ui.setMulti({});
    f.ui.setTool(Tool::Note);
    f.drag({300, 300}, {360, 360});
    QVERIFY(f.ui.multi().isEmpty());
    QCOMPARE(f.state.board().items.size(), 2);
}

void TestBoardCanvas::shiftClickAndHandles()
{
    Fixture f;
    const BoardItem a = itemAt(100, 100, 150, 120), b = itemAt(400, 100, 150, 120);
    f.setItems({a, b});
    // A click on a note's text selects it alone; shift-click on another makes both multi.
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.at({170, 170}));
    QCOMPARE(f.ui.selected(), a.id);
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::ShiftModifier, f.at({470, 170}));
    QCOMPARE(f.ui.multi(), (QSet<QUuid>{a.id, b.id}));
    QVERIFY(f.ui.selected().isNull());
    // Shift-click on one of the two leaves the other selected alone.
    QTest::mouseClick(f.vp(), Qt::LeftButton, Qt::ShiftModifier, f.at({170, 170}));
    QVERIFY(f.ui.multi().isEmpty());
    QCOMPARE(f.ui.selected(), b.id);
    // The delete button in the grip removes the note after the selection is cleared.
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.at({400 + 150 - 12, 110}));
    QVERIFY(f.ui.selected().isNull());
    QTRY_COMPARE(f.state.board().items.size(), 1);
    f.canvas.boardScene().finishAnimations();
    QTRY_COMPARE(f.canvas.boardScene().viewCount(), 1);
}

void TestBoardCanvas::clickMakesNote()
{
    Fixture f;
    f.ui.setTool(Tool::Note);
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.at({300, 200}));
    QCOMPARE(f.state.board().items.size(), 1);
    const BoardItem note = f.state.board().items.first();
    QCOMPARE(QRectF(note.x, note.y, note.w, note.h), QRectF(225, 182, 150, 120));
    QCOMPARE(f.ui.tool(), Tool::Select);
    QCOMPARE(f.ui.selected(), note.id);
    QTRY_COMPARE(f.ui.editing(), note.id);
    f.ui.setTool(Tool::Text);
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.at({300, 400}));
    QCOMPARE(f.state.board().items.last().kind, BoardItem::Kind::Text);
    QCOMPARE(f.state.board().items.last().x, 292.0);
}

void TestBoardCanvas::drops()
{
    Fixture f;
    QTemporaryDir dir;
    QList<QUrl> files;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        files << QUrl::fromLocalFile(file.fileName());
    }
    const auto centres = [&f] {
        QList<QPointF> c;
        for (const BoardItem &i : f.state.board().items)
            c << QPointF(i.x + i.w / 2, i.y + i.h / 2);
        return c;
    };
    QMimeData three;
    three.setUrls(files);
    QVERIFY(f.canvas.handleDrop(&three, {200, 200}));
    QTRY_COMPARE(f.state.board().items.size(), 3);
    QCOMPARE(centres(), (QList<QPointF>{{200, 200}, {224, 224}, {248, 248}}));
    QCOMPARE(f.ui.selected(), f.state.board().items.last().id);

    f.setItems({});
    QMimeData gap;
    gap.setUrls({files[0], QUrl(), files[1]});
    QVERIFY(f.canvas.handleDrop(&gap, {200, 200}));
    QTRY_COMPARE(f.state.board().items.size(), 2);
    QCOMPARE(centres(), (QList<QPointF>{{200, 200}, {248, 248}}));

    // A web link becomes a note holding the address; plain text a note; nothing acceptable: false.
    f.setItems({});
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://example.org/a?b=c"))});
    QVERIFY(f.canvas.handleDrop(&link, {300, 300}));
    QTRY_COMPARE(f.state.board().items.size(), 1);
    QCOMPARE(f.state.board().items.first().text, QStringLiteral("https://example.org/a?b=c"));
    QMimeData empty;
    QVERIFY(!f.canvas.handleDrop(&empty, {300, 300}));

    // Picture data without an address: decoded off the main thread and placed.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QMimeData image;
    image.setImageData(picture);
    QVERIFY(f.canvas.handleDrop(&image, {300, 300}));
    QTRY_COMPARE(f.state.board().items.size(), 2);
    QCOMPARE(f.state.board().items.last().kind, BoardItem::Kind::Image);

    // A picture dragged from a web page brings its address and its text beside the data: it is
    // added as the picture. A file of this machine beside picture data stays the file.
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    const QList<std::pair<QUrl, BoardItem::Kind>> cases = {
        {QUrl(QStringLiteral("https://example.org/photo.png")), BoardItem::Kind::Image},
        {files[0], BoardItem::Kind::File},
    };
    for (const auto &[url, kind] : cases) {
        f.setItems({});
        QMimeData both;
        both.setUrls({url});
        both.setText(url.toString());
        both.setData(QStringLiteral("image/png"), png);
        QVERIFY(f.canvas.handleDrop(&both, {300, 300}));
        QTRY_COMPARE(f.state.board().items.size(), 1);
        QCOMPARE(f.state.board().items.first().kind, kind);
    }
}

// A dropped picture still waiting for a worker when the board and its store go (the program
// quits): the worker, when it runs, touches neither.
void TestBoardCanvas::pictureQueuedWhenTheBoardGoes()
{
    test::BusyPool busy;
    QVERIFY(busy.hold());
    {
        auto f = std::make_unique<Fixture>();
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QMimeData image;
        image.setImageData(picture);
        QVERIFY(f->canvas.handleDrop(&image, {300, 300}));
    }
    QVERIFY(busy.release());
}

void TestBoardCanvas::drawingTools()
{
    Fixture f;
    const BoardItem note = itemAt(100, 100, 150, 120);
    f.setItems({note});
    // With the pen, items are locked: a drag over the note draws instead of moving it.
    f.ui.setTool(Tool::Pen);
    f.drag({120, 150}, {220, 180});
    QCOMPARE(f.state.board().strokes.size(), 1);
    QCOMPARE(f.state.board().strokes.first().points.first(), QPointF(120, 150));
    QVERIFY(!f.ui.live());
    QCOMPARE(f.find(note.id)->x, 100.0);
    QVERIFY(f.ui.selected().isNull());
    QVERIFY(!f.canvas.boardScene().hintShown());
    f.canvas.boardScene().strokes()->waitForTiles();
    // The eraser removes it.
    f.ui.setTool(Tool::Eraser);
    f.drag({400, 400}, {221, 181});
    QVERIFY(f.state.board().strokes.isEmpty());
    // An arrow dragged right to left.
    f.ui.setTool(Tool::Shape);
    f.ui.setShapeKind(ShapeKind::Arrow);
    f.drag({500, 300}, {400, 350});
    QCOMPARE(f.state.board().items.size(), 2);
    const BoardItem arrow = f.state.board().items.last();
    QCOMPARE(QRectF(arrow.x, arrow.y, arrow.w, arrow.h), QRectF(400, 300, 100, 50));
    QCOMPARE(arrow.fx, std::optional<bool>(true));
    QCOMPARE(f.ui.tool(), Tool::Select);
    QCOMPARE(f.ui.selected(), arrow.id);
    QVERIFY(!f.ui.liveShape());
    // Its middle lets clicks through; its outline takes them.
    f.ui.setSelected(QUuid());
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.at({450, 300 + 25 + 40}));
    QVERIFY(f.ui.selected().isNull());
}

void TestBoardCanvas::movesStopAtZero()
{
    Fixture f;
    const BoardItem note = itemAt(40, 60, 150, 120), other = itemAt(400, 60, 150, 120);
    f.setItems({note, other});
    f.ui.setMulti({other.id, QUuid::createUuid()});
    // Dragging the grip past the top-left corner stops at 0 on both axes.
    f.drag({100, 70}, {20, 20});
    QCOMPARE(QPointF(f.find(note.id)->x, f.find(note.id)->y), QPointF(0, 10));
    f.drag({100, 20}, {30, -80});
    QCOMPARE(QPointF(f.find(note.id)->x, f.find(note.id)->y), QPointF(0, 0));
    // The dragged item was not in the multi-selection: it is emptied and the item selected.
    QVERIFY(f.ui.multi().isEmpty());
    QCOMPARE(f.ui.selected(), note.id);
    QVERIFY(f.ui.moveStart.isEmpty());
}

void TestBoardCanvas::viewsFollowAWriteAndWhatItSetsOff_data()
{
    QTest::addColumn<bool>("listenerFirst");
    QTest::newRow("listener told before the canvas") << true;
    QTest::newRow("listener told after the canvas") << false;
}

void TestBoardCanvas::viewsFollowAWriteAndWhatItSetsOff()
{
    // A write of one item, and a listener that moves another item in answer to it: every view
    // ends where its item is, whichever of the two hears of the write first.
    QFETCH(bool, listenerFirst);
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    const BoardItem a = itemAt(40, 60, 150, 120), b = itemAt(400, 60, 150, 120), c = itemAt(40, 300, 150, 120);
    bool answered = false;
    const auto answer = [&] {
        if (answered || state.board().items.size() != 3 || state.board().items[0].x == 40)
            return;
        answered = true;
        state.updateBoard([](Board &board) { board.items[1].y += 100; });
    };
    if (listenerFirst)
        QObject::connect(&state, &AppState::boardChanged, answer);
    BoardCanvas canvas{state, ui};
    if (!listenerFirst)
        QObject::connect(&state, &AppState::boardChanged, answer);
    canvas.resize(800, 600);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    state.updateBoard([&](Board &board) { board.items = {a, b, c}; });
    canvas.boardScene().writeItem(a.id, [](BoardItem &i) { i.x += 30; });
    QVERIFY(answered);
    for (const BoardItem &i : state.board().items)
        QCOMPARE(canvas.boardScene().view(i.id)->pos(), QPointF(i.x, i.y));
    QCOMPARE(canvas.boardScene().view(b.id)->pos(), QPointF(400, 160));
}

void TestBoardCanvas::fileCardOpensSafely()
{
    Fixture f;
    QTemporaryDir dir;
    const QString doc = dir.filePath(QStringLiteral("plan.txt"));
    QFile file(doc);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    BoardItem card = itemAt(100, 100, 220, 64, BoardItem::Kind::File);
    card.text = QStringLiteral("plan.txt");
    card.file = doc;
    BoardItem relative = itemAt(100, 300, 220, 64, BoardItem::Kind::File);
    relative.file = QStringLiteral("../plan.txt");
    f.setItems({card, relative});
    QList<QUrl> opened;
    f.canvas.boardScene().setFileOpener({[&](const QUrl &u) { opened << u; }, [](const QString &) {}});
    for (const QPointF p : {QPointF(200, 130), QPointF(200, 330)}) {
        QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.at(p));
        QTest::mouseDClick(f.vp(), Qt::LeftButton, {}, f.at(p));
        QTest::mouseRelease(f.vp(), Qt::LeftButton, {}, f.at(p)); // QTest's double click has none
    }
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(doc)});
    QCOMPARE(f.ui.selected(), relative.id);
}

void TestBoardCanvas::anotherBoardResetsView()
{
    Fixture f;
    f.setItems({itemAt(3000, 2000, 100, 100)});
    f.ui.setZoom(2);
    f.ui.scrollBy(QPointF(-200, -100));
    QVERIFY(f.ui.pan() != QPointF(0, 0));
    f.state.addTab();
    QCOMPARE(f.ui.zoom(), 1.0);
    QCOMPARE(f.ui.pan(), QPointF(0, 0));
    f.ui.setZoom(2);
    f.ui.setShowAll(true);
    QCOMPARE(f.ui.zoom(), 1.0);
}

void TestBoardCanvas::showWholeAnimates()
{
    Fixture f;
    f.setItems({itemAt(1500, 1000, 100, 100)});
    f.ui.showWhole(QSizeF(1600, 1100));
    const double target = f.ui.zoom();
    QVERIFY(target < 0.6);
    // The spring starts from the old scale and settles on the new one.
    QVERIFY(f.canvas.drawingScale() > target + 0.05);
    QTRY_VERIFY(qAbs(f.canvas.drawingScale() - target) < 0.001);
    QCOMPARE(QPointF(f.canvas.mapFromScene(QPointF(0, 0))), QPointF(0, 0));
    // A zoom step jumps at once.
    f.ui.zoomStep(1);
    QCOMPARE(f.canvas.drawingScale(), f.ui.zoom());
}

void TestBoardCanvas::paintedTextMeasuresAlike()
{
    // The painter's layout of note text takes the height the shared measure gives.
    const QFont font = TextMeasure::font(FontChoice::Script, 16);
    const QString text = QStringLiteral("Buy milk\n\nand a line long enough to wrap twice in a narrow note");
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    layout.setTextOption(TextMeasure::textOption(Qt::AlignLeft));
    const double painted = TextMeasure::layout(layout, 150);
    QVERIFY2(qAbs(painted - TextMeasure::usedHeight(text, font, 150 - 2 * TextMeasure::kLinePadding)) < 0.5,
             qPrintable(QString::number(painted)));
    QVERIFY(layout.lineCount() >= 4);
}

void TestBoardCanvas::toggleTitleField()
{
    Fixture f;
    BoardItem t = itemAt(100, 100, 240, 140, BoardItem::Kind::Text);
    t.block = QStringLiteral("toggle");
    t.text = QStringLiteral("Trip\nPack the tent");
    f.setItems({t});
    const auto field = [&]() -> QLineEdit * {
        for (QGraphicsItem *i : f.canvas.scene()->items())
            if (auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(i); proxy && proxy->isVisible())
                return qobject_cast<QLineEdit *>(proxy->widget());
        return nullptr;
    };
    QVERIFY(!field());
    // A click on the title opens the field with the title, the caret after the click.
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.at(QPointF(100 + 22 + 60, 100 + 20 + 12)));
    QLineEdit *edit = field();
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("Trip"));
    QCOMPARE(edit->cursorPosition(), 4);
    // Typing writes the title and keeps the body; a pasted line feed is stored as a space.
    QTest::keyClicks(f.vp(), QStringLiteral(" plans"));
    QCOMPARE(f.find(t.id)->text, QStringLiteral("Trip plans\nPack the tent"));
    edit->selectAll();
    edit->insert(QStringLiteral("Two\nwords"));
    emit edit->textEdited(edit->text());
    QCOMPARE(f.find(t.id)->text, QStringLiteral("Two words\nPack the tent"));
    // Return ends typing: the field goes and the title is drawn again.
    QTest::keyClick(f.vp(), Qt::Key_Return);
    QTRY_VERIFY(!field());
    QCOMPARE(f.find(t.id)->text, QStringLiteral("Two words\nPack the tent"));
    // A click elsewhere ends it too.
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.at(QPointF(100 + 22 + 30, 100 + 20 + 12)));
    QTRY_VERIFY(field());
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.at(QPointF(600, 500)));
    QTRY_VERIFY(!field());
}

void TestBoardCanvas::doubleClickOnEmptyBoardMakesNote()
{
    Fixture f;
    const BoardItem a = itemAt(100, 100, 150, 120);
    f.setItems({a});
    // With the select tool, a double click on the empty board makes a note there, as a click
    // with the note tool does, and edits it.
    QTest::mouseDClick(f.vp(), Qt::LeftButton, {}, f.at({400, 300}));
    QCOMPARE(f.state.board().items.size(), 2);
    const BoardItem note = f.state.board().items.last();
    QCOMPARE(note.kind, BoardItem::Kind::Note);
    QCOMPARE(QRectF(note.x, note.y, note.w, note.h), QRectF(325, 282, 150, 120));
    QCOMPARE(f.ui.tool(), Tool::Select);
    QCOMPARE(f.ui.selected(), note.id);
    QTRY_COMPARE(f.ui.editing(), note.id);
    // A double click on a note edits it and makes nothing new.
    f.canvas.boardScene().finishAnimations();
    QTest::mouseDClick(f.vp(), Qt::LeftButton, {}, f.at({170, 170}));
    QCOMPARE(f.state.board().items.size(), 2);
    QTRY_COMPARE(f.ui.editing(), a.id);
    // Other tools keep their own gestures: the pen draws, it makes no note.
    f.ui.setTool(Tool::Pen);
    QTest::mouseDClick(f.vp(), Qt::LeftButton, {}, f.at({600, 500}));
    QCOMPARE(f.state.board().items.size(), 2);
}

namespace {

ItemView *viewOf(BoardCanvas &canvas, const QUuid &id)
{
    for (QGraphicsItem *i : canvas.scene()->items()) {
        if (auto *v = dynamic_cast<ItemView *>(i); v && v->id() == id)
            return v;
    }
    return nullptr;
}

void hover(Fixture &f, QPointF board)
{
    QMouseEvent move(QEvent::MouseMove, f.at(board), f.vp()->mapToGlobal(f.at(board)), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(f.vp(), &move);
}

} // namespace

void TestBoardCanvas::controlsHaveHoverHelp()
{
    Fixture f;
    BoardItem note = itemAt(100, 100, 200, 140);
    BoardItem callout = itemAt(400, 100, 240, 140, BoardItem::Kind::Text);
    callout.block = QStringLiteral("callout");
    BoardItem toggle = itemAt(100, 350, 240, 140, BoardItem::Kind::Text);
    toggle.block = QStringLiteral("toggle");
    toggle.text = QStringLiteral("Trip\nPack the tent");
    f.setItems({note, callout, toggle});
    struct Case
    {
        QUuid id;
        QPointF at;
        QString tip;
    };
    const QList<Case> cases{
        {note.id, {100 + 200 - 12, 110}, QStringLiteral("Delete")},     // the grip's delete button
        {note.id, {200, 200}, QString()},                                // the text
        {callout.id, {400 + 9 + 12, 100 + 20 + 5 + 12}, QStringLiteral("Change the icon")},
        {toggle.id, {100 + 10, 350 + 20 + 2 + 11}, QStringLiteral("Close")}, // open: closes it
    };
    for (const Case &c : cases) {
        hover(f, c.at);
        QCOMPARE(viewOf(f.canvas, c.id)->toolTip(), c.tip);
    }
    // Closed, the chevron opens it.
    QTest::mouseClick(f.vp(), Qt::LeftButton, {}, f.at({100 + 10, 350 + 20 + 2 + 11}));
    QCOMPARE(f.find(toggle.id)->open, std::optional<bool>(false));
    hover(f, {300, 300});
    hover(f, {100 + 10, 350 + 20 + 2 + 11});
    QCOMPARE(viewOf(f.canvas, toggle.id)->toolTip(), QStringLiteral("Open"));
}

void TestBoardCanvas::hoverEndsWithItsItem()
{
    Fixture f;
    const BoardItem shape = itemAt(100, 100, 200, 140, BoardItem::Kind::Shape);
    f.setItems({shape});
    hover(f, {101, 170}); // on the outline
    QCOMPARE(f.ui.hovered(), shape.id);
    QVERIFY(viewOf(f.canvas, shape.id)->active());
    // Deleted under the pointer (the Delete key), then brought back (undo) with the pointer
    // elsewhere: the pointer never entered the new view, so no leave would end its hover.
    f.setItems({});
    hover(f, {600, 500});
    f.setItems({shape});
    QVERIFY(f.ui.hovered().isNull());
    QVERIFY(!viewOf(f.canvas, shape.id)->active());
    hover(f, {101, 170});
    QCOMPARE(f.ui.hovered(), shape.id);
}

// The pixmap cache grows to hold the drawings of many large items in view, and falls again
// when they leave: on another board, and to what it was once the canvas closes.
void TestBoardCanvas::pixmapCacheFallsWhenALargeBoardCloses()
{
    const int before = QPixmapCache::cacheLimit();
    {
        Fixture f;
        const int open = QPixmapCache::cacheLimit();
        QList<BoardItem> items;
        for (int i = 0; i < 300; ++i)
            items << itemAt(10 + i % 30, 10 + i / 30, 400, 300);
        f.setItems(items);
        const int large = QPixmapCache::cacheLimit();
        QVERIFY2(large > open, qPrintable(QStringLiteral("%1 %2").arg(large).arg(open)));
        f.setItems({itemAt(10, 10, 100, 100)});
        QCOMPARE(QPixmapCache::cacheLimit(), open);
    }
    QCOMPARE(QPixmapCache::cacheLimit(), before);
}

QTEST_MAIN(TestBoardCanvas)
#include "tst_boardcanvas.moc"
