// The real program's face on a desktop without a compositing manager (openbox alone), over a
// white desktop: a translucent window shows black wherever it is transparent there, so nothing
// but the face itself may be seen. Pure black is a colour the face never draws: no pixel of the
// face's window may be pure black, with the badge shown, with it hidden, and while the face is
// held up in a drag and after its glide back to the edge.

#include "harness/DesktopUser.h"
#include "harness/ProcessOutput.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/BoardStore.h"

#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

using namespace corkle;
using corkle::test::waitForLine;
using test::DesktopUser;

namespace {

const QSize kIcon(90, 90);
constexpr QPoint kBadge(78, 19); // on the badge, beside its digits and off the body (in the window)
constexpr QPoint kBodySpot(24, 66);    // on the face's body, away from its features
constexpr QRect kScreen(0, 0, 1280, 800);
constexpr int kAround = 10; // the desktop around the face's window that is looked at too
constexpr uint32_t kWhite = 0xFFFFFF, kBody = 0x1E2A27, kAccent = 0xF5C84C;

// Paints the root window white, as a desktop's wallpaper would be.
bool whiteDesktop()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t white = kWhite;
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &white);
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // done once answered
    xcb_disconnect(c);
    return true;
}

// The pure black pixels of the picture, as "x,y" (at most a few).
QStringList blackPixels(const QImage &shot)
{
    QStringList found;
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if ((shot.pixel(x, y) & 0xFFFFFF) == 0 && count++ < 5)
                found << QStringLiteral("%1,%2").arg(x).arg(y);
        }
    }
    if (count > 5)
        found << QStringLiteral("… %1 in all").arg(count);
    return found;
}

uint32_t colourAt(const QImage &shot, QPoint at)
{
    return shot.pixel(at) & 0xFFFFFF;
}

} // namespace

class TestFaceWithoutCompositor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::All);
        QVERIFY2(m_desktop.startWindowManager(), qPrintable(m_desktop.errorString()));
        QVERIFY(whiteDesktop());
    }

    void onlyTheFaceIsSeen()
    {
        test::TempHome home;
        {
            // Windows are told apart by their application (no accessibility bus): the editor's
            // board holds two notes, the browser has none.
            BoardStore store;
            Board board;
            for (int i = 0; i < 2; ++i) {
                BoardItem item;
                item.id = QUuid::createUuid();
                item.text = QStringLiteral("note");
                board.items.append(item);
            }
            store.set(board, QStringLiteral("app:Editor"));
        }
        test::quietSettings(home);
        test::TestX11Client client;
        QVERIFY(client.isValid());
        client.createWindow(QStringLiteral("Editor"), QStringLiteral("notes.txt"), 4100);
        client.sync();

        QProcess corkle;
        const auto end = qScopeGuard([&] { test::endAfterFailure(corkle); });
        QByteArray log;
        QVERIFY2(test::startUntilFront(corkle, QStringLiteral(CORKLE_BINARY), log, "app:Editor"), log.constData());
        DesktopUser user;
        std::optional<DesktopUser::Window> icon;
        QTRY_VERIFY((icon = user.one(kIcon)).has_value());
        const QPoint origin = icon->frame.topLeft(); // at the right edge

        // What is wrong with the still face whose window is at `frame`: a pure black pixel in
        // or around the window, or the body or the badge not drawn where they belong.
        const auto faceProblem = [&](const char *state, QRect frame, bool badge) -> QString {
            const QRect area = frame.adjusted(-kAround, -kAround, kAround, kAround) & kScreen;
            const QImage shot = user.still(area);
            if (shot.isNull())
                return QStringLiteral("%1: the face never stood still").arg(state);
            user.saveShot(QByteArray("face, " + QByteArray(state) + ".png").constData());
            if (const QStringList black = blackPixels(shot); !black.isEmpty())
                return QStringLiteral("%1: black at %2").arg(state, black.join(' '));
            const QPoint inShot = frame.topLeft() - area.topLeft();
            if (!DesktopUser::near(colourAt(shot, kBodySpot + inShot), kBody, 8))
                return QStringLiteral("%1: no body").arg(state);
            const uint32_t badgeColour = colourAt(shot, kBadge + inShot);
            if (badge ? !DesktopUser::near(badgeColour, kAccent, 8) : badgeColour != kWhite)
                return QStringLiteral("%1: %2 at the badge").arg(state).arg(badgeColour, 6, 16);
            return {};
        };
        const auto badgeShows = [&] {
            return DesktopUser::near(colourAt(user.grab(icon->frame), kBadge), kAccent, 8);
        };

        QTRY_VERIFY_WITH_TIMEOUT(badgeShows(), 10000);
        QCOMPARE(faceProblem("badge shown", icon->frame, true), QString());

        // Held in a drag, the face stands a little larger: its window goes with the pointer.
        const QPoint grip = icon->frame.center();
        const QPoint held = grip - QPoint(150, 0); // not far enough to change sides
        user.move(grip);
        user.button(true);
        user.moveAlong(grip, held, 10, 40);
        const QRect heldFrame = icon->frame.translated(held - grip);
        QTRY_VERIFY_WITH_TIMEOUT(user.origin(icon->id) == heldFrame.topLeft(), 10000);
        QCOMPARE(faceProblem("held in a drag", heldFrame, true), QString());
        // Motions without a sideways step calm the fling down: no throw to the other side.
        user.moveAlong(held, held + QPoint(0, 4), 4, 40);
        user.button(false);
        // It glides back to its edge and shrinks to its size at rest.
        QTRY_VERIFY_WITH_TIMEOUT(user.origin(icon->id).value_or(QPoint()).x() == origin.x(), 10000);
        icon->frame.moveTopLeft(*user.origin(icon->id));
        QCOMPARE(faceProblem("back at its edge", icon->frame, true), QString());

        // A window with an empty board comes to the front: the badge goes.
        client.createWindow(QStringLiteral("Browser"), QStringLiteral("Start page"), 4200);
        client.sync();
        QVERIFY2(waitForLine(corkle, "front context \"app:Browser\"", log), log.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!badgeShows(), 10000);
        QCOMPARE(faceProblem("badge hidden", icon->frame, false), QString());

        corkle.terminate();
        QVERIFY2(test::waitForExit(corkle).has_value(), log.constData());
    }

private:
    test::TestDesktop m_desktop;
};

QTEST_GUILESS_MAIN(TestFaceWithoutCompositor)
#include "tst_facewithoutcompositor_real.moc"
