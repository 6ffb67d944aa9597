// The real program on a private X11 desktop with a window manager (openbox) and a temporary
// home: the face at its place, the board following the window in front, the face click
// showing and hiding the board beside it, and quitting from the board window saving the board.

#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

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

// Looks at the display as a user would: where Corkle's windows are and whether they show.
class Screen
{
public:
    Screen() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Screen() { xcb_disconnect(m_c); }

    struct Window
    {
        uint32_t id = 0;
        QRect frame; // in root coordinates
        bool viewable = false;
    };

    // Corkle's top-level windows of the given size that are viewable.
    QList<Window> corkleWindows(QSize size)
    {
        QList<Window> found;
        walk(m_root, size, found);
        return found;
    }

    std::optional<Window> one(QSize size)
    {
        const QList<Window> all = corkleWindows(size);
        if (all.size() != 1)
            return std::nullopt;
        return all.first();
    }

    void click(QPoint at)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(at.x()),
                            int16_t(at.y()), 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_aux_sync();
    }

    // Presses Control and the key of the given keysym on the focused window.
    void controlKey(uint32_t keysym)
    {
        const uint8_t control = keycodeOf(0xffe3); // Control_L
        const uint8_t key = keycodeOf(keysym);
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_aux_sync();
    }

    QImage grab()
    {
        const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        auto *reply = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, s->width_in_pixels,
                               s->height_in_pixels, ~0u),
            nullptr);
        if (!reply)
            return {};
        const QImage image(xcb_get_image_data(reply), s->width_in_pixels, s->height_in_pixels,
                           QImage::Format_RGB32);
        QImage copy = image.copy();
        free(reply);
        return copy;
    }

    // The window's workspace as the window manager keeps it; 0xFFFFFFFF is every workspace.
    std::optional<uint32_t> desktop(uint32_t window)
    {
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        std::optional<uint32_t> value;
        if (reply && xcb_get_property_value_length(reply) == 4)
            value = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
        free(reply);
        return value;
    }

    // The names of the window's _NET_WM_STATE atoms.
    QStringList states(uint32_t window)
    {
        QStringList names;
        const xcb_atom_t netWmState = atom("_NET_WM_STATE");
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr);
        if (!reply)
            return names;
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            auto *name = xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atoms[i]), nullptr);
            if (name) {
                names << QString::fromLatin1(xcb_get_atom_name_name(name),
                                             xcb_get_atom_name_name_length(name));
                free(name);
            }
        }
        free(reply);
        return names;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    uint8_t keycodeOf(uint32_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto *reply = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, uint8_t(count)), nullptr);
        uint8_t found = 0;
        if (reply) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int i = 0; i < count && !found; ++i) {
                for (int j = 0; j < reply->keysyms_per_keycode; ++j) {
                    if (syms[i * reply->keysyms_per_keycode + j] == keysym) {
                        found = uint8_t(setup->min_keycode + i);
                        break;
                    }
                }
            }
            free(reply);
        }
        return found;
    }

    bool isCorkle(uint32_t window)
    {
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        bool yes = false;
        if (reply) {
            const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
            yes = value.startsWith("corkle\0");
            free(reply);
        }
        return yes;
    }

    void walk(uint32_t window, QSize size, QList<Window> &found)
    {
        auto *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
        if (!tree)
            return;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        for (int i = 0; i < n; ++i) {
            const uint32_t child = children[i];
            if (isCorkle(child)) {
                auto *geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, child), nullptr);
                auto *attributes = xcb_get_window_attributes_reply(
                    m_c, xcb_get_window_attributes(m_c, child), nullptr);
                auto *where = xcb_translate_coordinates_reply(
                    m_c, xcb_translate_coordinates(m_c, child, m_root, 0, 0), nullptr);
                if (geometry && attributes && where && geometry->width == size.width()
                    && geometry->height == size.height()
                    && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                    found.append({child, QRect(where->dst_x, where->dst_y, geometry->width,
                                               geometry->height),
                                  true});
                free(geometry);
                free(attributes);
                free(where);
            } else {
                walk(child, size, found);
            }
        }
        free(tree);
    }

    xcb_connection_t *m_c;
    uint32_t m_root = 0;
};

const QSize kIcon(90, 90);
const QSize kBoard(540, 420);

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void faceBoardAndQuit();

private:
    test::TestDesktop m_desktop;
};

void TestEndToEnd::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
    QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
}

void TestEndToEnd::faceBoardAndQuit()
{
    test::TempHome home;
    // Without the accessibility bus, windows are told apart by their application.
    const QString editorKey = QStringLiteral("app:Editor");
    {
        BoardStore store;
        Board board;
        BoardItem item;
        item.id = QUuid::createUuid();
        item.text = QStringLiteral("remember");
        board.items = {item, item, item};
        board.items[1].id = QUuid::createUuid();
        board.items[2].id = QUuid::createUuid();
        board.title = QStringLiteral("Old title");
        store.set(board, editorKey);
        QSettings settings(home.configDir() + QStringLiteral("/Corkle/Corkle.conf"),
                           QSettings::IniFormat);
        settings.setValue("axDontAsk", true);
    }

    // A window of another program is in front before Corkle starts (the window manager
    // activates new windows).
    test::TestX11Client client;
    QVERIFY(client.isValid());
    client.createWindow(QStringLiteral("Browser"), QStringLiteral("Start page"), 4100);
    client.sync();

    QProcess corkle;
    test::startWithLaunchLogs(corkle, QStringLiteral(CORKLE_BINARY));
    QByteArray log;
    QVERIFY2(waitForLine(corkle, "icon shown", log), log.constData());
    QVERIFY2(waitForLine(corkle, "front context \"app:Browser\"", log), log.constData());

    // The face: 2 points from the right edge of the 1280 × 800 screen, its bottom 30 % up.
    Screen screen;
    std::optional<Screen::Window> icon;
    QTRY_VERIFY((icon = screen.one(kIcon)).has_value());
    QCOMPARE(icon->frame.topLeft(), QPoint(1280 - 92, 800 - 240 - 90));
    QVERIFY(screen.corkleWindows(kBoard).isEmpty());
    // On every workspace, out of the task bar, above other windows.
    const QStringList iconStates = screen.states(icon->id);
    for (const char *state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE"})
        QVERIFY2(iconStates.contains(QLatin1String(state)), qPrintable(iconStates.join(' ')));
    QCOMPARE(screen.desktop(icon->id), std::optional<uint32_t>(0xFFFFFFFF));

    // A click on the face shows the board beside it, to its left, centred on it.
    screen.click(icon->frame.center());
    std::optional<Screen::Window> board;
    QTRY_VERIFY((board = screen.one(kBoard)).has_value());
    QCOMPARE(board->frame.right() + 1 + 4, icon->frame.left());
    QCOMPARE(board->frame.center().y(), icon->frame.center().y());
    QCOMPARE(screen.desktop(board->id), std::optional<uint32_t>(0xFFFFFFFF));

    // A second click hides it.
    QTest::qWait(600); // the grow animation
    screen.click(icon->frame.center());
    QTRY_VERIFY(screen.corkleWindows(kBoard).isEmpty());

    // Another window comes to the front: the board follows.
    client.createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4200);
    client.sync();
    QVERIFY2(waitForLine(corkle, "front context \"app:Editor\"", log), log.constData());

    // Open its board and quit from the board window: the open board is in the boards file,
    // under its key and with its context's title.
    screen.click(icon->frame.center());
    QTRY_VERIFY((board = screen.one(kBoard)).has_value());
    QCOMPARE(screen.desktop(board->id), std::optional<uint32_t>(0xFFFFFFFF));
    QTest::qWait(600);
    if (const QByteArray shot = qgetenv("CORKLE_SCREENSHOT"); !shot.isEmpty())
        screen.grab().save(QString::fromLocal8Bit(shot));
    screen.controlKey('q');
    QVERIFY2(corkle.waitForFinished(10000), log.constData());
    QCOMPARE(corkle.exitCode(), 0);
    const Board saved = BoardStore().board(editorKey);
    QCOMPARE(saved.title, QStringLiteral("Editor"));
    QCOMPARE(saved.items.size(), 3);
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
