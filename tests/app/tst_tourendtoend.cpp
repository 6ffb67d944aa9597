// The onboarding tour in the real program, on a private X11 desktop with a window manager
// (openbox) and a temporary home with empty tour settings and a board with one note: the first
// card 0.6 s after the first board show, Next (Return) through all 13 steps (steps 6 and 7
// spotlight the style row and the Remind button of the note the tour selects), no tour on the
// second start, and "Show the tour again" in the settings starting at step 1.
//
// What the test sees: the program's "corkle.tour" log lines, the screen (the dim over the window
// colour, the dark card, the steady accent ring around the spotlight, the popups of the more
// menu and the settings), the settings file and the boards file. Set CORKLE_SCREENSHOT_DIR to
// keep tour-first.png, tour-step7.png and tour-settings.png.

#include "BoardsFile.h"
#include "harness/DesktopUser.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

using namespace corkle;
using corkle::test::waitForLine;

namespace {

// The topmost shown window that the window manager does not manage (a popup), on screen.
QRect topPopup()
{
    QRect found;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t *kids = xcb_query_tree_children(tree);
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && !found.isValid(); --i) {
            auto *attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
            const bool popup = attrs && attrs->override_redirect && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attrs);
            if (!popup)
                continue;
            auto *geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
            if (geo && geo->width > 100 && geo->height > 100)
                found = QRect(geo->x, geo->y, geo->width, geo->height);
            free(geo);
        }
        free(tree);
    }
    xcb_disconnect(c);
    return found;
}

// Colours of this test's settings and board: a light window and board, so the dim, the dark
// card and the accent ring stand out; a note colour that is neither.
constexpr QRgb kWindow = 0xF3F0E6;
constexpr QRgb kCard = 0x1E2A27, kAccent = 0xF5C84C;

// The board window: where its colour, or that colour under the tour's dim, shows in long runs
// (the face's light eyes have it too, in short ones).
QRect windowArea(const QImage &shot)
{
    constexpr QRgb dimmed = qRgb(qRed(kWindow) / 2, qGreen(kWindow) / 2, qBlue(kWindow) / 2);
    QRect area;
    for (int y = 0; y < shot.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        int run = 0;
        for (int x = 0; x <= shot.width(); ++x) {
            if (x < shot.width()
                && ((line[x] & 0xFFFFFF) == kWindow || test::DesktopUser::near(line[x], dimmed, 12))) {
                ++run;
                continue;
            }
            if (run >= 100)
                area |= QRect(x - run, y, run, 1);
            run = 0;
        }
    }
    return area;
}

// The wide flat button of a settings panel (a soft band a little darker than the panel, 24 to
// 34 pixels high, across most of its width) at or below `from`; the first one found.
QRect flatButton(const QImage &shot, const QRect &panel, int from)
{
    const auto band = [&](int x, int y) {
        const QRgb bg = shot.pixel(panel.left() + 14, y), c = shot.pixel(x, y);
        for (int d : {qRed(bg) - qRed(c), qGreen(bg) - qGreen(c), qBlue(bg) - qBlue(c)})
            if (d < 5 || d > 30)
                return false;
        return true;
    };
    const int x = panel.left() + 40;
    int top = -1;
    for (int y = std::max(from, panel.top()); y <= panel.bottom(); ++y) {
        if (band(x, y)) {
            if (top < 0)
                top = y;
            continue;
        }
        if (top >= 0 && y - top >= 24 && y - top <= 34) {
            int across = 0;
            for (int ax = x; ax <= panel.right() - 40; ++ax)
                across += band(ax, top + 3);
            if (across >= (panel.width() - 80) * 9 / 10)
                return QRect(panel.left() + 26, top, panel.width() - 52, y - top);
        }
        top = -1;
    }
    return {};
}

// What a tour shows in the window, read off one screenshot.
struct Seen
{
    bool dimmed = false;
    QRect card; // the card's body (runs of its colour wider than half a card)
    QRect ring; // the steady ring and what its hole shows in the accent; empty without a spotlight
    QRect window;
    bool operator==(const Seen &o) const { return dimmed == o.dimmed && card == o.card && ring == o.ring; }
};

Seen look(const QImage &shot, const QRect &window)
{
    Seen seen;
    seen.window = window;
    // The left and right margins halfway down: the window colour, or the same under the dim. A
    // card beside one margin can shade it with its shadow; the other one shows the dim.
    const QRgb half = qRgb(qRed(kWindow) / 2, qGreen(kWindow) / 2, qBlue(kWindow) / 2);
    seen.dimmed = test::DesktopUser::near(shot.pixel(window.left() + 3, window.center().y()), half, 12)
                  || test::DesktopUser::near(shot.pixel(window.right() - 3, window.center().y()), half, 12);
    for (int y = window.top(); y <= window.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        int run = 0;
        for (int x = window.left(); x <= window.right() + 1; ++x) {
            if (x <= window.right() && test::DesktopUser::near(line[x], kCard, 10)) {
                ++run;
                continue;
            }
            if (run > 150)
                seen.card |= QRect(x - run, y, run, 1);
            run = 0;
        }
    }
    const QRect skip = seen.card.adjusted(-4, -4, 4, 4);
    for (int y = window.top(); y <= window.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = window.left(); x <= window.right(); ++x)
            if (!skip.contains(x, y) && test::DesktopUser::near(line[x], kAccent, 12))
                seen.ring |= QRect(x, y, 1, 1);
    }
    return seen;
}

QString describe(const Seen &s)
{
    auto r = [](const QRect &q) {
        return q.isEmpty() ? QStringLiteral("none")
                           : QStringLiteral("%1,%2 %3x%4").arg(q.x()).arg(q.y()).arg(q.width()).arg(q.height());
    };
    return QStringLiteral("dimmed %1, card %2, ring %3 (window %4)").arg(s.dimmed).arg(r(s.card), r(s.ring), r(s.window));
}

void keep(const QImage &shot, const char *name)
{
    const QString dir = qEnvironmentVariable("CORKLE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        shot.save(QDir(dir).filePath(QLatin1String(name)));
}

} // namespace

class TestTourEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstRunSecondRunAndSettings();

private:
    // Starts the program and opens its board with a click on the face.
    bool start(QProcess &corkle, QByteArray &log);
    // The screen once the tour's picture holds still (four equal looks in a row) with a card
    // shown or not, as `card` says.
    Seen settled(bool card, QImage *shot = nullptr);

    test::TestDesktop m_desktop;
    std::unique_ptr<test::DesktopUser> m_user; // on the test's display, once it runs
    QRect m_window;
};

void TestTourEndToEnd::initTestCase()
{
    CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
    QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
    m_user = std::make_unique<test::DesktopUser>();
}

bool TestTourEndToEnd::start(QProcess &corkle, QByteArray &log)
{
    test::startWithLaunchLogs(corkle, QStringLiteral(CORKLE_BINARY), QStringLiteral("corkle.tour.debug=true"));
    if (!waitForLine(corkle, "icon shown", log) || !waitForLine(corkle, "front context \"app:Editor\"", log))
        return false;
    QElapsedTimer clock;
    clock.start();
    std::optional<test::DesktopUser::Window> face;
    while (!(face = m_user->one(QSize(90, 90))) && clock.elapsed() < 10000)
        QTest::qWait(50);
    if (!face)
        return false;
    m_user->click(face->frame.center());
    return true;
}

Seen TestTourEndToEnd::settled(bool card, QImage *shot)
{
    Seen last;
    int same = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        const QImage now = m_user->grab();
        const Seen seen = look(now, m_window);
        same = seen == last && seen.card.isEmpty() != card ? same + 1 : 0;
        last = seen;
        if (shot)
            *shot = now;
        if (same >= 3)
            break;
        QTest::qWait(80);
    }
    return last;
}

void TestTourEndToEnd::firstRunSecondRunAndSettings()
{
    test::TempHome home;
    const QString key = QStringLiteral("app:Editor");
    BoardItem note;
    note.id = QUuid::createUuid();
    note.kind = BoardItem::Kind::Note;
    note.x = 40;
    note.y = 40;
    note.w = 150;
    note.h = 120;
    note.color = QStringLiteral("A8F4D1");
    note.text = QStringLiteral("Buy milk");
    {
        Board board;
        board.items = {note};
        BoardStore().set(board, key);
        QSettings settings(home.configDir() + QStringLiteral("/Corkle/Corkle.conf"), QSettings::IniFormat);
        settings.setValue("axDontAsk", true);
        settings.setValue("liquidMotion", false);
        settings.setValue("windowColor", QStringLiteral("F3F0E6"));
        settings.setValue("boardColor", QStringLiteral("FFFFFF"));
    }
    const auto tourVersion = [&] {
        return QSettings(home.configDir() + QStringLiteral("/Corkle/Corkle.conf"), QSettings::IniFormat)
            .value("tourVersion")
            .toString();
    };

    test::TestX11Client client;
    QVERIFY(client.isValid());
    client.createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4300);
    client.sync();

    // --- First start: the tour 0.6 s after the first board show --------------------------------
    QProcess corkle;
    QByteArray log;
    QVERIFY2(start(corkle, log), log.constData());
    QElapsedTimer sinceShow;
    sinceShow.start();
    // The window where its colour shows, once two looks in a row agree.
    QVERIFY(QTest::qWaitFor(
        [&] { return std::exchange(m_window, windowArea(m_user->grab())) == m_window && m_window.width() > 300; },
        10000));
    QVERIFY2(waitForLine(corkle, "tour step 1 of 13", log), log.constData());
    QVERIFY2(sinceShow.elapsed() >= 590, qPrintable(QString::number(sinceShow.elapsed())));
    QCOMPARE(tourVersion(), QStringLiteral(CORKLE_VERSION));
    QImage shot;
    Seen seen = settled(true, &shot);
    keep(shot, "tour-first.png");
    // The whole window dimmed, no spotlight, the card centred.
    QVERIFY2(seen.dimmed && seen.card.width() > 250 && seen.ring.isEmpty(), qPrintable(describe(seen)));
    QVERIFY2(std::abs(seen.card.center().x() - m_window.center().x()) <= 8, qPrintable(describe(seen)));
    // The keys go to the board window once the window manager has given it the focus.
    std::optional<test::DesktopUser::Window> board;
    QTRY_VERIFY_WITH_TIMEOUT((board = m_user->one(QSize(540, 420))) && m_user->hasFocus(board->id), 10000);

    // --- Next through all steps ----------------------------------------------------------------
    QRect style, more;
    for (int step = 2; step <= 13; ++step) {
        m_user->key(test::DesktopUser::kReturn);
        const QByteArray line = QStringLiteral("tour step %1 of 13").arg(step).toLatin1();
        QVERIFY2(waitForLine(corkle, line, log), log.constData());
        seen = settled(true, &shot);
        const QString what = QStringLiteral("step %1: %2").arg(step).arg(describe(seen));
        QVERIFY2(seen.dimmed && seen.card.width() > 250, qPrintable(what));
        if (step == 13) {
            QVERIFY2(seen.ring.isEmpty(), qPrintable(what));
            QVERIFY2(std::abs(seen.card.center().x() - m_window.center().x()) <= 8, qPrintable(what));
            continue;
        }
        QVERIFY2(!seen.ring.isEmpty() && m_window.contains(seen.ring), qPrintable(what));
        if (step == 6) {
            // The style row, across the window.
            QVERIFY2(seen.ring.width() > m_window.width() / 2, qPrintable(what));
            style = seen.ring;
        } else if (step == 7) {
            // The Remind button of the note the tour selected, in that row.
            keep(shot, "tour-step7.png");
            QVERIFY2(seen.ring.width() < 150 && seen.ring.intersects(style), qPrintable(what));
        } else if (step == 10) {
            more = seen.ring;
        } else if (step == 11) {
            QVERIFY2((seen.ring.center() - more.center()).manhattanLength() <= 4, qPrintable(what));
        }
    }
    // "Start using Corkle" ends it: the window is no longer dimmed.
    m_user->key(test::DesktopUser::kReturn);
    QVERIFY2(waitForLine(corkle, "tour ended", log), log.constData());
    seen = settled(false);
    QVERIFY2(!seen.dimmed && seen.card.isEmpty(), qPrintable(describe(seen)));

    // Every Return went to the card: the note the tour selected was not edited.
    const auto pressQuit = [&] { m_user->key('q', {test::DesktopUser::kControl}); };
    QVERIFY2(test::quitByKeys(corkle, pressQuit, log) == 0, log.right(6000).constData());
    const Board after = test::storedBoard(home, key);
    QCOMPARE(after.items.size(), 1);
    QCOMPARE(after.items.first().text, note.text);

    // --- Second start: no tour ----------------------------------------------------------------
    log.clear();
    QVERIFY2(start(corkle, log), log.constData());
    QTRY_VERIFY_WITH_TIMEOUT(windowArea(m_user->grab()).width() > 300, 10000);
    QVERIFY(!waitForLine(corkle, "tour step", log, 1500));
    QVERIFY(!settled(false).dimmed);

    // --- "Show the tour again": the more button, "Settings…", then the button ---------------------
    QVERIFY(more.isValid());
    QRect menu;
    m_user->click(more.center());
    if (!QTest::qWaitFor([&] { return (menu = topPopup()).isValid(); }, 5000))
        m_user->click(more.center()); // the window was not yet where the X server now has it
    QTRY_VERIFY_WITH_TIMEOUT((menu = topPopup()).isValid(), 10000);
    // "Settings…" is the menu's last row.
    m_user->click(QPoint(menu.center().x(), menu.bottom() - 10 - 8));
    QRect panel, again;
    QTRY_VERIFY_WITH_TIMEOUT((panel = topPopup()).isValid() && panel != menu, 10000);
    // Its one wide flat button, once the panel is drawn; on a screen too low for the whole panel
    // it is further down, and the wheel scrolls it into view.
    QTRY_VERIFY_WITH_TIMEOUT(!m_user->still(panel).isNull(), 10000);
    for (int turn = 0; turn < 12 && !(again = flatButton(m_user->grab(), panel, panel.top())).isValid(); ++turn) {
        m_user->move(QPoint(panel.center().x(), panel.bottom() - 40));
        m_user->wheel(3);
        m_user->still(panel, 150, 5000);
    }
    QVERIFY(again.isValid());
    keep(m_user->grab(), "tour-settings.png");
    m_user->click(again.center());
    QVERIFY2(waitForLine(corkle, "tour step 1 of 13", log), log.constData());
    seen = settled(true);
    QVERIFY2(seen.dimmed && seen.card.width() > 250 && seen.ring.isEmpty(), qPrintable(describe(seen)));
    // Skip (Escape) ends it.
    m_user->key(test::DesktopUser::kEscape);
    QVERIFY2(waitForLine(corkle, "tour ended", log), log.constData());
    QVERIFY(!settled(false).dimmed);

    QTRY_VERIFY_WITH_TIMEOUT((board = m_user->one(QSize(540, 420))) && m_user->hasFocus(board->id), 10000);
    QVERIFY2(test::quitByKeys(corkle, pressQuit, log) == 0, log.right(6000).constData());
}

QTEST_GUILESS_MAIN(TestTourEndToEnd)
#include "tst_tourendtoend.moc"
