// The real program on a private X11 desktop with a window manager, driven by XTest as a user
// would: a rubber band around three notes, a drag on the group box's corner scales them, the
// quiet period stores the result, Ctrl+Z puts them back and quitting stores that.

#include "BoardsFile.h"
#include "harness/DesktopUser.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <cstdlib>
#include <cstring>

using namespace corkle;
using corkle::test::waitForLine;

namespace {

const QSize kIcon(90, 90);
const QSize kBoard(540, 420);
// Where board point (0, 0) shows in a picture of the board window at zoom 1: the edges of the
// first note, placed at (30, 30), are the topmost row and the leftmost column of runs of the
// note colour at least 100 pixels long (the notes are 110 wide; no button is that wide).
std::optional<QPoint> boardOrigin(const QImage &shot)
{
    const QColor note(0xF5, 0xC8, 0x4C);
    const auto isNote = [&](int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return std::abs(c.red() - note.red()) + std::abs(c.green() - note.green()) + std::abs(c.blue() - note.blue()) <= 6;
    };
    int top = -1, left = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width();) {
            int end = x;
            while (end < shot.width() && isNote(end, y))
                ++end;
            if (end - x >= 100) {
                if (top < 0)
                    top = y;
                if (left < 0 || x < left)
                    left = x;
            }
            x = end + 1;
        }
    }
    if (top < 0)
        return std::nullopt;
    return QPoint(left - 30, top - 30);
}

BoardItem note(QRectF frame, const QString &text)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.text = text;
    item.x = frame.x();
    item.y = frame.y();
    item.w = frame.width();
    item.h = frame.height();
    item.color = QStringLiteral("F5C84C");
    return item;
}

QList<QRectF> frames(const Board &board)
{
    QList<QRectF> out;
    for (const BoardItem &i : board.items)
        out << QRectF(i.x, i.y, i.w, i.h);
    return out;
}

} // namespace

class TestGripsEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scaleAGroupUndoAndQuit();

private:
    test::TestDesktop m_desktop;
};

void TestGripsEndToEnd::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
    QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
}

void TestGripsEndToEnd::scaleAGroupUndoAndQuit()
{
    test::TempHome home;
    const QString key = QStringLiteral("app:Editor");
    const QList<BoardItem> notes{note({30, 30, 110, 80}, QStringLiteral("Milk")),
                                 note({160, 30, 110, 80}, QStringLiteral("Call Sam")),
                                 note({30, 130, 110, 80}, QStringLiteral("Plan the week"))};
    {
        Board board;
        board.items = notes;
        BoardStore().set(board, key);
        QSettings settings(home.configDir() + QStringLiteral("/Corkle/Corkle.conf"), QSettings::IniFormat);
        settings.setValue("axDontAsk", true);
        settings.setValue("tourVersion", QStringLiteral(CORKLE_VERSION)); // no tour starts
        settings.setValue("liquidMotion", false);
    }
    test::TestX11Client client;
    QVERIFY(client.isValid());
    client.createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4200);
    client.sync();

    QProcess corkle;
    test::startWithLaunchLogs(corkle, QStringLiteral(CORKLE_BINARY));
    QByteArray log;
    QVERIFY2(waitForLine(corkle, "icon shown", log), log.constData());
    QVERIFY2(waitForLine(corkle, "front context \"app:Editor\"", log), log.constData());

    test::DesktopUser screen;
    std::optional<test::DesktopUser::Window> icon, window;
    QTRY_VERIFY((icon = screen.one(kIcon)).has_value());
    screen.click(icon->frame.center());
    QTRY_VERIFY((window = screen.one(kBoard)).has_value());
    // The board where the X server has it, once its picture holds still with the notes on it.
    QRect board;
    std::optional<QPoint> origin;
    const auto settled = [&] {
        const std::optional<QPoint> where = screen.origin(window->id);
        if (!where)
            return false;
        board = QRect(*where, kBoard);
        origin = boardOrigin(screen.still(board));
        return origin.has_value() && screen.origin(window->id) == where;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
    const auto at = [&](QPointF p) { return board.topLeft() + *origin + p.toPoint(); };
    const auto shows = [&](QPointF p, QRgb rgb) {
        const QColor c = screen.grab(QRect(at(p), QSize(1, 1))).pixelColor(0, 0);
        return std::abs(c.red() - qRed(rgb)) + std::abs(c.green() - qGreen(rgb)) + std::abs(c.blue() - qBlue(rgb)) <= 30;
    };

    // A rubber band around the three notes makes them a group: the white knob at the group
    // box's bottom-right corner (6 points outside the notes' union, which ends at (270, 210))
    // shows. The knob goes 40 points to the right.
    screen.drag(at({16, 16}), at({290, 230}));
    QTRY_VERIFY_WITH_TIMEOUT(shows({276, 216}, qRgb(255, 255, 255)), 10000);
    screen.drag(at({276, 216}), at({316, 216}));
    // The group scales evenly: its knob ends at (316, 246).
    if (const QByteArray shot = qgetenv("CORKLE_SCREENSHOT"); !shot.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(shows({316, 246}, qRgb(255, 255, 255)), 10000);
        screen.grab(board).save(QString::fromLocal8Bit(shot));
    }

    // k = (240 + 40) / 240 from the box's top-left corner (30, 30).
    const double k = 280.0 / 240.0;
    QList<QRectF> scaled;
    for (const BoardItem &n : notes)
        scaled << QRectF(30 + (n.x - 30) * k, 30 + (n.y - 30) * k, n.w * k, n.h * k);
    QTRY_COMPARE(frames(test::storedBoard(home, key)), scaled);
    QCOMPARE(test::storedBoard(home, key).items[0].fs, std::optional(16 * k));

    // Undo puts them back (the first note's scaled right part, beyond its old edge at 140, is
    // board again); quitting stores that.
    QTRY_VERIFY_WITH_TIMEOUT(screen.hasFocus(window->id), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(shows({150, 70}, 0xF5C84C), 10000);
    screen.key('z', {test::DesktopUser::kControl});
    QTRY_VERIFY_WITH_TIMEOUT(!shows({150, 70}, 0xF5C84C), 10000);
    const auto pressQuit = [&] { screen.key('q', {test::DesktopUser::kControl}); };
    QVERIFY2(test::quitByKeys(corkle, pressQuit, log) == 0, log.right(6000).constData());
    const Board saved = test::storedBoard(home, key);
    Board before;
    before.items = notes;
    QCOMPARE(frames(saved), frames(before));
    QVERIFY(!saved.items[0].fs);
}

QTEST_GUILESS_MAIN(TestGripsEndToEnd)
#include "tst_gripsendtoend.moc"
