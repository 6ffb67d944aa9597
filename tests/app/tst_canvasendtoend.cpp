// The board canvas in the real program, on a private X11 desktop with a window manager
// (openbox) and a temporary home: a prepared board with every kind of item and pen strokes,
// a marquee over two notes (with a screenshot while the pointer is still down), a click that
// shows a note's handles, a grip drag and a toggle title typed in, both ending up in the
// boards file.
//
// Set CORKLE_SCREENSHOT_DIR to keep the screenshots (marquee.png, handles.png, title.png).

#include "harness/DesktopUser.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <cstdlib>
#include <cstring>

using namespace corkle;
using corkle::test::waitForLine;

namespace {

BoardItem item(BoardItem::Kind kind, double x, double y, double w, double h, const QString &color)
{
    BoardItem i;
    i.id = QUuid::createUuid();
    i.kind = kind;
    i.x = x;
    i.y = y;
    i.w = w;
    i.h = h;
    i.color = color;
    return i;
}

void keep(const QImage &shot, const char *name)
{
    const QString dir = qEnvironmentVariable("CORKLE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        shot.save(QDir(dir).filePath(QLatin1String(name)));
}

// Paper colours of no swatch or accent of the window, so only the notes have them.
constexpr QRgb kYellow = 0xF6C94D, kGreen = 0xA8F4D1, kBlue = 0x94C6FE;

} // namespace

class TestCanvasEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void marqueeHandlesAndGripDrag();

private:
    test::TestDesktop m_desktop;
};

void TestCanvasEndToEnd::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
    QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
}

void TestCanvasEndToEnd::marqueeHandlesAndGripDrag()
{
    test::TempHome home;
    const QString key = QStringLiteral("app:Editor");
    BoardItem yellow = item(BoardItem::Kind::Note, 40, 40, 140, 100, QStringLiteral("F6C94D"));
    BoardItem green = item(BoardItem::Kind::Note, 210, 40, 140, 100, QStringLiteral("A8F4D1"));
    BoardItem blue = item(BoardItem::Kind::Note, 40, 190, 140, 100, QStringLiteral("94C6FE"));
    const QUuid toggleId = QUuid::createUuid();
    yellow.text = QStringLiteral("Buy milk");
    green.text = QStringLiteral("Call the plumber");
    blue.text = QStringLiteral("Drag me");
    {
        Board board;
        BoardItem text = item(BoardItem::Kind::Text, 210, 170, 150, 70, QStringLiteral("FFFFFF"));
        text.id = toggleId;
        text.text = QStringLiteral("Trip\nPack the tent");
        text.block = QStringLiteral("toggle");
        BoardItem shape = item(BoardItem::Kind::Shape, 230, 250, 100, 50, QStringLiteral("F28B82"));
        shape.shape = QStringLiteral("oval");
        BoardItem picture = item(BoardItem::Kind::Image, 380, 40, 110, 80, QStringLiteral("FFFFFF"));
        BoardItem file = item(BoardItem::Kind::File, 370, 150, 140, 64, QStringLiteral("FFFFFF"));
        file.text = QStringLiteral("Report.pdf");
        file.file = home.path() + QStringLiteral("/Report.pdf");
        board.items = {yellow, green, blue, text, shape, picture, file};
        Stroke stroke;
        stroke.id = QUuid::createUuid();
        stroke.color = QStringLiteral("FFFFFF");
        for (int k = 0; k <= 20; ++k)
            stroke.points << QPointF(360 + 6 * k, 250 + 12 * std::sin(k / 2.0));
        board.strokes = {stroke};
        BoardStore().set(board, key);
        QSettings settings(home.configDir() + QStringLiteral("/Corkle/Corkle.conf"), QSettings::IniFormat);
        settings.setValue("axDontAsk", true);
        settings.setValue("tourVersion", QStringLiteral(CORKLE_VERSION)); // no tour starts
    }

    test::TestX11Client client;
    QVERIFY(client.isValid());
    client.createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4300);
    client.sync();

    QProcess corkle;
    test::startWithLaunchLogs(corkle, QStringLiteral(CORKLE_BINARY), QStringLiteral("corkle.edit.debug=true"));
    QByteArray log;
    QVERIFY2(waitForLine(corkle, "icon shown", log), log.constData());
    QVERIFY2(waitForLine(corkle, "front context \"app:Editor\"", log), log.constData());

    // Open the board with a click on the face (2 points from the right edge, 30 % up).
    test::DesktopUser pointer;
    pointer.click(QPoint(1280 - 92 + 45, 800 - 240 - 45));
    QRect y, g, b;
    QTRY_VERIFY_WITH_TIMEOUT((y = test::DesktopUser::areaOf(pointer.grab(), kYellow)).width() > 20, 10000);
    // The board has grown once the screen holds still.
    QImage opened;
    QTRY_VERIFY_WITH_TIMEOUT(!(opened = pointer.still()).isNull(), 20000);
    y = test::DesktopUser::areaOf(opened, kYellow);
    g = test::DesktopUser::areaOf(opened, kGreen);
    b = test::DesktopUser::areaOf(opened, kBlue);
    QVERIFY(y.isValid() && g.isValid() && b.isValid());
    // Board points to the screen, from the two notes of the top row.
    const double s = double(g.left() - y.left()) / (green.x - yellow.x);
    QVERIFY2(s > 0.3 && s < 3, qPrintable(QString::number(s)));
    const QPointF origin = QPointF(y.topLeft()) - s * QPointF(yellow.x, yellow.y);
    const auto screen = [&](QPointF board) { return (origin + s * board).toPoint(); };
    QVERIFY((QPointF(b.topLeft()) - screen({blue.x, blue.y})).manhattanLength() <= 2);

    // A marquee from the empty top-left corner over the two top notes. While the button is
    // down it shows, tinted, with both notes ringed.
    const QPoint from = screen({20, 22}), to = screen({370, 160});
    pointer.move(from);
    pointer.button(true);
    pointer.moveAlong(from, to, 8, 20);
    const auto marqueeShown = [&](const QImage &shot) {
        const QRgb outside = shot.pixel(screen({195, 175}));
        if (shot.pixel(screen({195, 150})) == outside)
            return false;
        for (const QRect &note : {y, g}) {
            // The multi-selection ring, 3 points out of the paper.
            if (shot.pixel(QPoint(note.center().x(), note.top() - int(std::lround(3 * s)))) == outside)
                return false;
        }
        return true;
    };
    QImage during;
    QTRY_VERIFY2_WITH_TIMEOUT(marqueeShown(during = pointer.grab()), "no marquee with both notes ringed", 10000);
    keep(during, "marquee.png");
    pointer.button(false);

    // A click on the blue note shows its handles: white knobs at its corners, 2 points out. The
    // top ones are checked: below the note the window may end.
    pointer.click(screen({blue.x + 70, blue.y + 60}));
    const auto handlesShown = [&](const QImage &shot) {
        for (const QPointF corner : {QPointF(blue.x - 2, blue.y - 2), QPointF(blue.x + blue.w + 2, blue.y - 2)})
            if (!test::DesktopUser::near(shot.pixel(screen(corner)), qRgb(255, 255, 255), 30))
                return false;
        return true;
    };
    QImage handles;
    QTRY_VERIFY2_WITH_TIMEOUT(handlesShown(handles = pointer.grab()), "no handle at a corner", 10000);
    keep(handles, "handles.png");

    // Dragging its grip moves it; quitting saves the board with the new place.
    const QPoint grip = screen({blue.x + 30, blue.y + 8});
    const QPoint dropped = grip + QPoint(80, 40);
    pointer.move(grip);
    pointer.button(true);
    pointer.moveAlong(grip, dropped, 8, 20);
    pointer.button(false);
    QTRY_VERIFY_WITH_TIMEOUT(
        (QPointF(test::DesktopUser::areaOf(pointer.grab(), kBlue).topLeft() - b.topLeft()) - QPointF(80, 40))
                .manhattanLength()
            <= 2,
        10000);

    // A click on the toggle's title puts the caret there; what is typed becomes its title. A
    // busy toolkit can hand on keys sent right after a click before the click itself: the keys
    // wait until the title field has the keyboard.
    pointer.click(screen({210 + 22 + 60, 170 + 20 + 12}));
    QVERIFY2(waitForLine(corkle, "toggle title has the keyboard", log), log.constData());
    pointer.type(QStringLiteral(" plans"));
    if (!qEnvironmentVariableIsEmpty("CORKLE_SCREENSHOT_DIR"))
        keep(pointer.still(), "title.png");
    pointer.key(0xff0d); // Return
    const auto pressQuit = [&] { pointer.key('q', {test::DesktopUser::kControl}); };
    QVERIFY2(test::quitByKeys(corkle, pressQuit, log) == 0, log.right(6000).constData());
    const Board saved = BoardStore().board(key);
    const auto found = std::find_if(saved.items.begin(), saved.items.end(),
                                    [&](const BoardItem &i) { return i.id == blue.id; });
    QVERIFY(found != saved.items.end());
    QVERIFY2(std::abs(found->x - (blue.x + 80 / s)) <= 1.5 && std::abs(found->y - (blue.y + 40 / s)) <= 1.5,
             qPrintable(QStringLiteral("at %1, %2").arg(found->x).arg(found->y)));
    QCOMPARE(saved.items.size(), 7);
    const auto toggle = std::find_if(saved.items.begin(), saved.items.end(),
                                     [&](const BoardItem &i) { return i.id == toggleId; });
    QVERIFY(toggle != saved.items.end());
    QCOMPARE(toggle->text, QStringLiteral("Trip plans\nPack the tent"));
    QCOMPARE(saved.strokes.size(), 1);
}

QTEST_GUILESS_MAIN(TestCanvasEndToEnd)
#include "tst_canvasendtoend.moc"
