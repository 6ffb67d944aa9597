// The real program on a private X11 desktop with a window manager, driven by XTest as a user
// would: a rubber band around three notes, a drag on the group box's corner scales them, the
// quiet period stores the result, Ctrl+Z puts them back and quitting stores that.

#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardJson.h"
#include "model/BoardStore.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

using namespace corkle;
using corkle::test::waitForLine;

namespace {

// The display as a user sees and drives it.
class Screen
{
public:
    Screen() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Screen() { xcb_disconnect(m_c); }

    // The frame of Corkle's viewable top-level window of this size, if there is exactly one.
    std::optional<QRect> window(QSize size)
    {
        QList<QRect> found;
        walk(m_root, size, found);
        return found.size() == 1 ? std::optional(found.first()) : std::nullopt;
    }

    void move(QPoint at)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at.x()), int16_t(at.y()), 0);
        sync();
    }
    void button(bool down)
    {
        xcb_test_fake_input(m_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void click(QPoint at)
    {
        move(at);
        button(true);
        button(false);
    }
    // A left-button drag in small steps, as a hand moves.
    void drag(QPoint from, QPoint to)
    {
        move(from);
        button(true);
        for (int i = 1; i <= 10; ++i) {
            move(from + (to - from) * i / 10);
            QTest::qWait(15);
        }
        button(false);
    }
    void controlKey(uint32_t keysym)
    {
        test::TestX11Client keys;
        keys.pressChord({0xffe3, keysym}); // Control_L
    }

    QImage grab(QRect r)
    {
        auto *reply = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(r.x()), int16_t(r.y()),
                               uint16_t(r.width()), uint16_t(r.height()), ~0u),
            nullptr);
        if (!reply)
            return {};
        QImage copy = QImage(xcb_get_image_data(reply), r.width(), r.height(), QImage::Format_RGB32).copy();
        free(reply);
        return copy;
    }

private:
    void sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    bool isCorkle(uint32_t window)
    {
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        bool yes = false;
        if (reply) {
            yes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply))
                      .startsWith("corkle\0");
            free(reply);
        }
        return yes;
    }

    void walk(uint32_t window, QSize size, QList<QRect> &found)
    {
        auto *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
        if (!tree)
            return;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0, n = xcb_query_tree_children_length(tree); i < n; ++i) {
            const uint32_t child = children[i];
            if (!isCorkle(child)) {
                walk(child, size, found);
                continue;
            }
            auto *geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, child), nullptr);
            auto *attributes = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, child), nullptr);
            auto *where = xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, child, m_root, 0, 0), nullptr);
            if (geometry && attributes && where && geometry->width == size.width()
                && geometry->height == size.height() && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                found.append(QRect(where->dst_x, where->dst_y, geometry->width, geometry->height));
            free(geometry);
            free(attributes);
            free(where);
        }
        free(tree);
    }

    xcb_connection_t *m_c;
    uint32_t m_root = 0;
};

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

// The board as the boards file holds it now (read without taking the running program's store).
Board stored(const test::TempHome &home, const QString &key)
{
    QFile file(home.dataDir() + QStringLiteral("/Corkle/boards.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<BoardMap> boards = decodeBoards(file.readAll());
    return boards ? boards->value(key) : Board();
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

    Screen screen;
    std::optional<QRect> icon, board;
    QTRY_VERIFY((icon = screen.window(kIcon)).has_value());
    screen.click(icon->center());
    QTRY_VERIFY((board = screen.window(kBoard)).has_value());
    QTest::qWait(600);
    const std::optional<QPoint> origin = boardOrigin(screen.grab(*board));
    QVERIFY(origin);
    const auto at = [&](QPointF p) { return board->topLeft() + *origin + p.toPoint(); };

    // A rubber band around the three notes, then the group box's bottom-right corner (6 points
    // outside the notes' union, which ends at (270, 210)) 40 points to the right.
    screen.drag(at({16, 16}), at({290, 230}));
    QTest::qWait(500);
    screen.drag(at({276, 216}), at({316, 216}));
    QTest::qWait(300);
    if (const QByteArray shot = qgetenv("CORKLE_SCREENSHOT"); !shot.isEmpty())
        screen.grab(*board).save(QString::fromLocal8Bit(shot));

    // k = (240 + 40) / 240 from the box's top-left corner (30, 30).
    const double k = 280.0 / 240.0;
    QList<QRectF> scaled;
    for (const BoardItem &n : notes)
        scaled << QRectF(30 + (n.x - 30) * k, 30 + (n.y - 30) * k, n.w * k, n.h * k);
    QTRY_COMPARE(frames(stored(home, key)), scaled);
    QCOMPARE(stored(home, key).items[0].fs, std::optional(16 * k));

    // Undo puts them back; quitting stores that.
    screen.controlKey('z');
    QTest::qWait(200);
    screen.controlKey('q');
    QVERIFY2(corkle.waitForFinished(10000), log.constData());
    QCOMPARE(corkle.exitCode(), 0);
    const Board saved = stored(home, key);
    Board before;
    before.items = notes;
    QCOMPARE(frames(saved), frames(before));
    QVERIFY(!saved.items[0].fs);
}

QTEST_GUILESS_MAIN(TestGripsEndToEnd)
#include "tst_gripsendtoend.moc"
