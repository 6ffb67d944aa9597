// A crowded board, offscreen: what the canvas leaves out, paints in parts and draws before the
// items have their caches draws the same as the full drawing from the caches, and notes that
// need room grow together. With CORKLE_TEST_SHOTS set to a folder, the compared frames are
// saved there.

#include "canvas/BoardCanvas.h"
#include "canvas/BoardScene.h"
#include "canvas/StrokesItem.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"

#include <QBackingStore>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace corkle;
using namespace corkle::canvas;

namespace {

// 500 items over 1,400 × 1,000 points, many on top of others: notes (some with a reminder
// badge), file cards, shapes, text boxes and pictures, and a few pen strokes.
Board crowdedBoard()
{
    QRandomGenerator rng(7);
    Board board;
    const QStringList colors{QStringLiteral("F5C84C"), QStringLiteral("F28B82"), QStringLiteral("A7F3D0"),
                             QStringLiteral("93C5FD"), QStringLiteral("FFFFFF")};
    for (int i = 0; i < 500; ++i) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.created = 1000 + i;
        item.x = rng.bounded(1300);
        item.y = rng.bounded(930);
        item.color = colors[rng.bounded(colors.size())];
        switch (i % 10) {
        case 7:
            item.kind = BoardItem::Kind::File;
            item.w = 220;
            item.h = 64;
            item.text = QStringLiteral("Report %1.pdf").arg(i);
            item.file = QStringLiteral("/home/user/Report %1.pdf").arg(i);
            break;
        case 8:
            item.kind = BoardItem::Kind::Shape;
            item.w = 60 + rng.bounded(120);
            item.h = 40 + rng.bounded(100);
            item.shape = QStringList{QStringLiteral("rect"), QStringLiteral("oval"), QStringLiteral("arrow")}[i % 3];
            break;
        case 9:
            item.kind = i % 20 == 9 ? BoardItem::Kind::Text : BoardItem::Kind::Image;
            item.w = 160;
            item.h = 60;
            item.text = QStringLiteral("A text box");
            break;
        default:
            item.kind = BoardItem::Kind::Note;
            item.w = 140 + rng.bounded(60);
            item.h = 110 + rng.bounded(40);
            item.text = QStringLiteral("Note %1\n☐ call **back**").arg(i);
            if (i % 13 == 0)
                item.remindVisit = true;
        }
        board.items << item;
    }
    for (int s = 0; s < 12; ++s) {
        Stroke stroke;
        stroke.id = QUuid::createUuid();
        stroke.color = colors[s % colors.size()];
        QPointF p(rng.bounded(1300), rng.bounded(900));
        for (int k = 0; k < 60; ++k) {
            p += QPointF(rng.bounded(21) - 10, rng.bounded(21) - 10);
            stroke.points << p;
        }
        board.strokes << stroke;
    }
    return board;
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
        canvas.resize(700, 500);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    }
    void settle()
    {
        canvas.settleZoom();
        QCoreApplication::processEvents();
        canvas.boardScene().strokes()->waitForTiles();
        QCoreApplication::processEvents();
    }
    // The canvas as the window holds it now.
    QImage shown()
    {
        const auto *frame = dynamic_cast<const QImage *>(canvas.viewport()->backingStore()->paintDevice());
        if (!frame)
            return {};
        const double dpr = frame->devicePixelRatio();
        const QRect r(QPointF(canvas.viewport()->mapTo(canvas.window(), QPoint(0, 0)) * dpr).toPoint(),
                      (QSizeF(canvas.viewport()->size()) * dpr).toSize());
        return frame->copy(r);
    }
    QImage drawnWhole(bool leaveOut)
    {
        canvas.setHiddenItemsLeftOut(leaveOut);
        canvas.viewport()->repaint();
        return shown();
    }
};

int differentPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            n += p[col] != q[col];
    }
    return n;
}

} // namespace

class TestCrowdedBoard : public QObject
{
    Q_OBJECT
private slots:
    void hiddenItemsLeftOutDrawTheSame_data();
    void hiddenItemsLeftOutDrawTheSame();
    void panDrawsTheSameAsAWholeFrame_data();
    void panDrawsTheSameAsAWholeFrame();
    void firstFrameDrawsAsLaterFrames_data();
    void firstFrameDrawsAsLaterFrames();
    void notesGrowTogether();
};

void TestCrowdedBoard::hiddenItemsLeftOutDrawTheSame_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<int>("selection"); // 0 none, 1 one note, 2 a group
    QTest::newRow("zoom 1 at the origin") << 1.0 << QPointF(0, 0) << 0;
    QTest::newRow("zoom 1 scrolled") << 1.0 << QPointF(-311, -187) << 0;
    QTest::newRow("zoom 0.25 whole board") << 0.25 << QPointF(0, 0) << 0;
    QTest::newRow("zoom 1.5 scrolled") << 1.5 << QPointF(-523, -401) << 0;
    QTest::newRow("zoom 0.75 one selected") << 0.75 << QPointF(-97, -53) << 1;
    QTest::newRow("zoom 1 group selected") << 1.0 << QPointF(-200, -150) << 2;
}

void TestCrowdedBoard::hiddenItemsLeftOutDrawTheSame()
{
    QFETCH(double, zoom);
    QFETCH(QPointF, pan);
    QFETCH(int, selection);
    Fixture f;
    f.state.setBoard(crowdedBoard());
    f.ui.setZoom(zoom, QPointF(0, 0));
    f.ui.setPan(f.ui.clamped(pan));
    const QList<BoardItem> &items = f.state.board().items;
    if (selection == 1)
        f.ui.setSelected(items[210].id);
    if (selection == 2)
        f.ui.setMulti({items[100].id, items[101].id, items[305].id, items[306].id});
    f.settle();
    const QImage full = f.drawnWhole(false);
    const QImage leftOut = f.drawnWhole(true);
    QVERIFY(!full.isNull());
    // The board is crowded enough that the drawing leaves items out.
    QVERIFY2(f.canvas.hiddenItemsLeftOut() > 20, qPrintable(QString::number(f.canvas.hiddenItemsLeftOut())));
    if (const QString dir = qEnvironmentVariable("CORKLE_TEST_SHOTS"); !dir.isEmpty()) {
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        full.save(dir + QStringLiteral("/crowded-%1-full.png").arg(name));
        leftOut.save(dir + QStringLiteral("/crowded-%1-leftout.png").arg(name));
    }
    QCOMPARE(differentPixels(full, leftOut), 0);
}

void TestCrowdedBoard::panDrawsTheSameAsAWholeFrame_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("step");
    QTest::newRow("zoom 1 diagonal") << 1.0 << QPointF(-10, -10);
    QTest::newRow("zoom 1 across") << 1.0 << QPointF(-37, 0);
    QTest::newRow("zoom 0.5 diagonal") << 0.5 << QPointF(-13, -7);
    QTest::newRow("zoom 1.25 back up") << 1.25 << QPointF(9, 11);
}

void TestCrowdedBoard::panDrawsTheSameAsAWholeFrame()
{
    QFETCH(double, zoom);
    QFETCH(QPointF, step);
    Fixture f;
    f.state.setBoard(crowdedBoard());
    f.ui.setZoom(zoom, QPointF(0, 0));
    f.ui.setPan(f.ui.clamped(QPointF(-300, -200)));
    f.settle();
    f.canvas.viewport()->repaint();
    // Frame by frame, as a pan brings them: the window scrolls and only the strips it exposes
    // are drawn.
    for (int i = 0; i < 8; ++i) {
        f.ui.scrollBy(step);
        QCoreApplication::processEvents();
    }
    f.canvas.boardScene().strokes()->waitForTiles();
    QCoreApplication::processEvents();
    const QImage panned = f.shown();
    QCOMPARE(differentPixels(panned, f.drawnWhole(false)), 0);
}

void TestCrowdedBoard::firstFrameDrawsAsLaterFrames_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("pan");
    QTest::newRow("zoom 1.25 scrolled") << 1.25 << QPointF(-311, -187);
    QTest::newRow("zoom 0.5 at the origin") << 0.5 << QPointF(0, 0);
    QTest::newRow("zoom 1.5 scrolled") << 1.5 << QPointF(-523, -401);
}

void TestCrowdedBoard::firstFrameDrawsAsLaterFrames()
{
    // A frame that draws the items anew at their size (here after a zoom) draws them without
    // their caches; the frames after it draw them from the caches they make then, in whole or
    // in the strips of a pan.
    QFETCH(double, zoom);
    QFETCH(QPointF, pan);
    Fixture f;
    // Without strokes: their tiles for the new zoom, drawn on workers, come a moment later.
    Board board = crowdedBoard();
    board.strokes.clear();
    f.state.setBoard(board);
    f.settle();
    f.ui.setZoom(zoom, QPointF(0, 0));
    f.ui.setPan(f.ui.clamped(pan));
    f.canvas.settleZoom();
    const QImage first = f.drawnWhole(true);
    QVERIFY(!first.isNull());
    const QImage second = f.drawnWhole(true);
    const QImage third = f.drawnWhole(true);
    QCOMPARE(differentPixels(first, second), 0);
    QCOMPARE(differentPixels(first, third), 0);
    // A pan there and back: the strips draw the items at the edges from their caches.
    for (const QPointF step : {QPointF(-23, -17), QPointF(23, 17)}) {
        f.ui.scrollBy(step);
        QCoreApplication::processEvents();
    }
    QCOMPARE(differentPixels(first, f.shown()), 0);
}

void TestCrowdedBoard::notesGrowTogether()
{
    // Thirty notes too short for their text, and the same note alone on another board.
    BoardItem note;
    note.kind = BoardItem::Kind::Note;
    note.w = 160;
    note.h = 60;
    note.color = QStringLiteral("F5C84C");
    note.text = QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix");
    Board board;
    for (int i = 0; i < 30; ++i) {
        note.id = QUuid::createUuid();
        note.x = 40 * i;
        note.y = 10 * i;
        board.items << note;
    }
    Fixture alone;
    Board single;
    single.items << board.items.first();
    alone.state.setBoard(single);
    QTRY_VERIFY(alone.state.board().items.first().h > note.h);
    const double grown = alone.state.board().items.first().h;

    Fixture f;
    f.state.setBoard(board);
    QSignalSpy changes(&f.state, &AppState::boardChanged);
    QTRY_VERIFY(f.state.board().items.last().h > note.h);
    // One change of the board for all, each as grown alone; then nothing more.
    QCoreApplication::processEvents();
    QCOMPARE(changes.count(), 1);
    for (const BoardItem &i : f.state.board().items)
        QCOMPARE(i.h, grown);
}

QTEST_MAIN(TestCrowdedBoard)
#include "tst_crowdedboard.moc"
