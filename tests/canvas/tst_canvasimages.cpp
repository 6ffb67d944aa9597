// The canvas as drawn, offscreen with pinned fonts, against reviewed reference pictures in
// canvas-images/: every kind of item on a dark and on a light board, callout and toggle
// blocks, the selection handles, the group box, the marquee, the drop highlight and the
// empty-board hint. CORKLE_UPDATE_REFERENCES=1 writes the references again.

#include "canvas/BoardCanvas.h"
#include "canvas/BoardScene.h"
#include "canvas/CanvasRules.h"
#include "canvas/StrokesItem.h"
#include "harness/BoardItems.h"
#include "harness/ImageCompare.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"

#include <QApplication>
#include <QTest>

#include <cmath>

using namespace corkle;
using namespace corkle::canvas;

namespace {

using test::drawnItem;

// One of each kind, and a pen stroke.
Board everyKind()
{
    // pictures() picks items by their place in this list: 0 the note, 1 the text box, 3 the oval.
    // An item put in before them changes what the handles and group pictures select.
    Board b;
    BoardItem note = drawnItem(BoardItem::Kind::Note, 24, 30, 150, 110, QStringLiteral("F5C84C"),
                          QStringLiteral("Buy milk\nand bread"));
    note.remindVisit = true;
    b.items << note;
    b.items << drawnItem(BoardItem::Kind::Text, 200, 24, 170, 48, QStringLiteral("FFFFFF"), QStringLiteral("A text box"));
    BoardItem rect = drawnItem(BoardItem::Kind::Shape, 200, 96, 80, 50, QStringLiteral("F5C84C"));
    rect.shape = QStringLiteral("rect");
    BoardItem oval = drawnItem(BoardItem::Kind::Shape, 296, 96, 80, 50, QStringLiteral("F28B82"));
    oval.shape = QStringLiteral("oval");
    BoardItem arrow = drawnItem(BoardItem::Kind::Shape, 400, 30, 90, 100, QStringLiteral("000000"));
    arrow.shape = QStringLiteral("arrow");
    // With fx set the arrow starts at the right edge of its box and points down to the left.
    arrow.fx = true;
    b.items << rect << oval << arrow;
    b.items << drawnItem(BoardItem::Kind::Image, 24, 170, 120, 90, QStringLiteral("FFFFFF"));
    BoardItem file = drawnItem(BoardItem::Kind::File, 170, 180, 200, 64, QStringLiteral("FFFFFF"),
                          QStringLiteral("Quarterly report for the spring board meeting.pdf"));
    file.file = QStringLiteral("/nowhere/Quarterly report for the spring board meeting.pdf");
    b.items << file;
    Stroke stroke;
    stroke.id = QUuid::createUuid();
    stroke.color = QStringLiteral("FFFFFF");
    // 25 points from x 390 to 486. Dividing by 3.0 keeps the angle fractional, up to 8 radians, a
    // little over one full wave.
    for (int k = 0; k <= 24; ++k)
        stroke.points << QPointF(390 + 4 * k, 200 + 14 * std::sin(k / 3.0));
    b.strokes << stroke;
    return b;
}

Board blocks()
{
    Board b;
    BoardItem callout = drawnItem(BoardItem::Kind::Text, 20, 20, 220, 90, QStringLiteral("A7F3D0"),
                             QStringLiteral("Keep the receipts"));
    callout.block = QStringLiteral("callout");
    callout.icon = QStringLiteral("🔥");
    BoardItem toggle = drawnItem(BoardItem::Kind::Note, 260, 20, 220, 150, QStringLiteral("93C5FD"),
                            QStringLiteral("Trip ideas\nPack the tent\nBook the train"));
    // open stays unset here, which counts as open; the folded block below sets it to false.
    toggle.block = QStringLiteral("toggle");
    BoardItem folded = drawnItem(BoardItem::Kind::Text, 20, 140, 220, 34, QStringLiteral("F28B82"),
                            QStringLiteral("Folded title\nHidden body"));
    folded.block = QStringLiteral("toggle");
    folded.open = false;
    // The height to come back to on opening; h, 34 here, is the folded height.
    folded.fh = 120;
    b.items << callout << toggle << folded;
    return b;
}

struct Canvas
{
    // Members are built in this order and destroyed in reverse, so home outlasts the store, and
    // the state and ui outlast the canvas that refers to them.
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    BoardCanvas canvas{state, ui};
    Canvas()
    {
        canvas.resize(520, 300);
        canvas.show();
    }
    QImage render()
    {
        // The first pass delivers pending changes to the scene, so that the animations and stroke
        // tiles they start exist before being finished and waited for. The second delivers what
        // the finished tiles posted. Grabbing earlier could catch a half-drawn frame.
        QCoreApplication::processEvents();
        canvas.boardScene().finishAnimations();
        canvas.boardScene().strokes()->waitForTiles();
        QCoreApplication::processEvents();
        return canvas.grab().toImage();
    }
};

} // namespace

class TestCanvasImages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans"))); }
    void pictures_data();
    void pictures();
};

void TestCanvasImages::pictures_data()
{
    QTest::addColumn<QString>("scene");
    // Each name is the row's tag, the choice of branch in pictures() and the name of the
    // reference. One without a branch of its own, such as kinds-dark, shows everyKind() unchanged.
    for (const char *name : {"kinds-dark", "kinds-light", "blocks", "handles", "group", "marquee", "drop", "hint"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestCanvasImages::pictures()
{
    QFETCH(QString, scene);
    Canvas c;
    if (scene == QLatin1String("blocks")) {
        c.state.setBoard(blocks());
    } else if (scene != QLatin1String("hint")) {
        c.state.setBoard(everyKind());
    }
    const QList<BoardItem> &items = c.state.board().items;
    if (scene == QLatin1String("kinds-light"))
        c.ui.setBoardColor(QStringLiteral("F4F1EA"));
    else if (scene == QLatin1String("handles"))
        c.ui.setSelected(items[0].id);
    else if (scene == QLatin1String("group"))
        c.ui.setMulti({items[0].id, items[1].id, items[3].id});
    else if (scene == QLatin1String("marquee")) {
        // Spans x 12 to 292 and y 16 to 156, so it takes in the note, the text box (only partly
        // covered) and the rectangle. The oval starts at x 296 and the image at y 170, both
        // outside.
        const QRectF r(12, 16, 280, 140);
        c.ui.setMarquee(r);
        c.ui.setMulti(itemsIn(c.state.board(), r));
    } else if (scene == QLatin1String("drop"))
        c.ui.setDropTargeted(true);
    // An empty string means the picture matched; otherwise it holds the message to print.
    const QString err = test::compareWithReference(c.render(), QStringLiteral(TEST_DATA_DIR "/canvas-images"), scene);
    QVERIFY2(err.isEmpty(), qPrintable(err));
}

QTEST_MAIN(TestCanvasImages)
#include "tst_canvasimages.moc"
