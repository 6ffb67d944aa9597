// The global hot keys of the real program on the harness's own Xvfb display with openbox:
//   - Ctrl+Alt+P (by XTest) to the board's first painted frame, with a 500-item board;
//     focused = the share of shows in which the board got the keyboard;
//   - Ctrl+Alt+C over a window whose PRIMARY holds 5,000 characters, to the note on the board;
//   - Ctrl+Alt+C over a window whose PRIMARY owner never answers: the time to "Nothing
//     selected" (the main thread's longest stall meanwhile is held under 120 ms by
//     tests/app/tst_quickcapture, which measures it in the process).
#include "harness/TestDesktop.h"
#include "harness/TestX11Client.h"
#include "model/BoardJson.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace corkle;
using Offer = corkle::test::TestX11Client::Offer;

namespace {

// X keysyms for the two modifiers. They can share a chord with 'p' and 'c', because a Latin
// letter's keysym equals its character code.
constexpr uint32_t kControl = 0xffe3, kAlt = 0xffe9;
// Used twice, in the key of the seeded board and as the class of the writer window. The two have
// to stay equal for the 500 items to belong to the window in front.
constexpr char kAppClass[] = "Benchwriter";

// Holds what the benchmarks share: a throwaway home, the display, an X client with one window, and
// the program as a child process. Members are destroyed in reverse order, so the program goes
// before the display and the display before the home folder; keep that order when adding one.
struct Session
{
    QTemporaryDir home;
    test::TestDesktop desktop;
    std::unique_ptr<test::TestX11Client> x;
    QProcess corkle;
    QByteArray log;
    uint32_t writer = 0;
    bool ok = false;

    // Seeds the board and settings first, since the program gets them from disk, then starts the
    // desktop, the writer window and the program. When a step fails, `ok` stays false and `x` may
    // be null, so callers have to test `ok` before anything else.
    Session()
    {
        const QString data = home.path() + QStringLiteral("/.local/share/Corkle");
        // Opening a file for writing does not create its folders, so both paths have to exist
        // first.
        QDir().mkpath(data);
        QDir().mkpath(home.path() + QStringLiteral("/.config/Corkle"));
        {
            Board board;
            board.title = QStringLiteral("Bench");
            for (int i = 0; i < 500; ++i) {
                BoardItem item;
                item.id = QUuid::createUuid();
                // Twenty columns 60 apart and rows 50 apart, so the 150 × 120 notes overlap. Item
                // 499 is column 19, row 24: x = 1160, y = 1230.
                item.x = 20 + (i % 20) * 60;
                item.y = 30 + (i / 20) * 50;
                item.w = 150;
                item.h = 120;
                item.color = QStringLiteral("F5C84C");
                item.text = QStringLiteral("Note %1 with **bold** and\n☐ a to-do").arg(i);
                item.created = 700000000 + i;
                board.items.append(item);
            }
            BoardMap boards;
            boards.insert(QStringLiteral("app:") + QLatin1String(kAppClass), board);
            QSaveFile file(data + QStringLiteral("/boards.json"));
            file.open(QIODevice::WriteOnly);
            file.write(encodeBoards(boards));
            // QSaveFile writes to a temporary file; boards.json appears under its own name only
            // with this commit.
            file.commit();
        }
        QFile conf(home.path() + QStringLiteral("/.config/Corkle/Corkle.conf"));
        conf.open(QIODevice::WriteOnly);
        // No accessibility question, no tour; no liquid motion, so the first frame is the board itself.
        conf.write("[General]\naxDontAsk=true\nliquidMotion=false\ntourVersion=" CORKLE_VERSION "\n");
        // Closing flushes the buffered settings, which must be on disk before the program starts.
        conf.close();

        if (!desktop.start(test::TestDesktop::All) || !desktop.startWindowManager())
            return;
        x = std::make_unique<test::TestX11Client>();
        writer = x->createWindow(QString::fromLatin1(kAppClass), QStringLiteral("Draft"), 31337);
        x->requestActive(writer);

        // Copied after the desktop has started, so that the program inherits any change this made
        // to the environment.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        // The benchmarks follow the program by its debug messages on standard error, so these
        // categories have to be on.
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("corkle.launch.debug=true\ncorkle.panel.debug=true\n"
                                  "corkle.capture.debug=true"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Together with the xcb platform this keeps the program on the X display that receives the
        // key presses, even in a Wayland session.
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        corkle.setProcessEnvironment(env);
        corkle.start(QStringLiteral(CORKLE_BINARY), {});
        ok = waitFor("launched", 20000);
        QThread::msleep(500);
        log.clear();
    }

    // Runs before the members go, so the program can still end properly on a living display. If it
    // outlasts the five seconds, QProcess's own destructor kills it.
    ~Session()
    {
        if (corkle.state() != QProcess::NotRunning) {
            ::kill(pid_t(corkle.processId()), SIGTERM);
            corkle.waitForFinished(5000);
        }
    }

    // Reads the program's log until it holds the text; the log is consumed up to it.
    bool waitFor(const QByteArray &text, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // Searches the whole buffer each time, because a message may arrive split over two
            // reads. After "board painted" is found in "board painted\nnote added", "\nnote added"
            // stays for the next call.
            const qsizetype at = log.indexOf(text);
            if (at >= 0) {
                log.remove(0, at + text.size());
                return true;
            }
            // Tested after the search, so text that came with the last read still counts when time
            // is up or the program has ended.
            if (clock.elapsed() > ms || corkle.state() == QProcess::NotRunning)
                return false;
            // This waits on standard output, the default channel, so a message on standard error
            // need not end it. The 1 ms limit keeps the delay this adds to the measured times
            // small.
            corkle.waitForReadyRead(1);
            log += corkle.readAllStandardError();
        }
    }

    // Activation goes through the window manager and is not immediate, hence the pause before a
    // key is pressed.
    void front()
    {
        x->requestActive(writer);
        QThread::msleep(50);
    }
};

// Lets main destroy the session while the QCoreApplication still exists, which a plain global
// would not. It stays empty if no benchmark ran.
std::unique_ptr<Session> &heldSession()
{
    static std::unique_ptr<Session> s;
    return s;
}

// Builds the session on first use. A failed one is kept too, so later benchmarks skip at once
// instead of waiting for another start.
Session &session()
{
    std::unique_ptr<Session> &s = heldSession();
    if (!s)
        s = std::make_unique<Session>();
    return *s;
}

bool focusIsCorkles(Session &s)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_get_input_focus_reply_t *r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    // A failed request counts as no focus: 0 is None and 1 is PointerRoot in the X protocol, and
    // both fail the `focus > 1` test.
    const uint32_t focus = r ? r->focus : 0;
    std::free(r);
    // The bits outside the mask identify the client that created a window. With mask 0x1fffff,
    // windows 0x600003 and 0x600010 share 0x600000, while 0x800007 belongs to another client.
    const uint32_t mask = ~xcb_get_setup(c)->resource_id_mask;
    // Not the writer's client, not the root, not nothing: the program's window.
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The setup data belongs to the connection, so mask and root are read before this.
    xcb_disconnect(c);
    return focus > 1 && focus != root && (focus & mask) != (s.writer & mask);
}

} // namespace

static void BM_BoardKeyToFirstFrame(benchmark::State &state)
{
    Session &s = session();
    if (!s.ok) {
        state.SkipWithError("no desktop or the program did not start");
        return;
    }
    int focused = 0, shows = 0;
    for (auto _ : state) {
        s.front();
        s.log.clear();
        QElapsedTimer clock;
        clock.start();
        s.x->pressChord({kControl, kAlt, 'p'});
        if (!s.waitFor("board painted", 5000)) {
            state.SkipWithError("the board was never painted");
            break;
        }
        // Taken before the focus check and the hiding, so their pauses do not count. Manual time
        // is in seconds: 85,000,000 ns becomes 0.085.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        QThread::msleep(150);
        focused += focusIsCorkles(s);
        ++shows;
        s.x->pressChord({kControl, kAlt, 'p'}); // hide again
        QThread::msleep(400);
    }
    // Nine focused shows out of ten give 0.9; the test avoids dividing by zero when the first show
    // fails.
    state.counters["focused"] = shows ? double(focused) / shows : 0;
}
BENCHMARK(BM_BoardKeyToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_CaptureKeyToNote(benchmark::State &state)
{
    Session &s = session();
    if (!s.ok) {
        state.SkipWithError("no desktop or the program did not start");
        return;
    }
    QByteArray text;
    for (int i = 0; i < 5000; ++i)
        text += char('a' + i % 26);
    s.front();
    // Claimed once before the loop, so the timed part starts at the key press and not at the
    // selection change.
    s.x->ownSelection(s.writer, "PRIMARY", {{"UTF8_STRING", text}});
    for (auto _ : state) {
        s.front();
        s.log.clear();
        QElapsedTimer clock;
        clock.start();
        s.x->pressChord({kControl, kAlt, 'c'});
        if (!s.waitFor("note added", 5000)) {
            state.SkipWithError("no note was added");
            break;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        QThread::msleep(100);
    }
}
BENCHMARK(BM_CaptureKeyToNote)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_CaptureHungOwner(benchmark::State &state)
{
    Session &s = session();
    if (!s.ok) {
        state.SkipWithError("no desktop or the program did not start");
        return;
    }
    s.front();
    // Replaces the offer of the previous benchmark. The owner stays silent, so the time measured
    // is how long the program takes to give up.
    s.x->ownSelection(s.writer, "PRIMARY", {{"UTF8_STRING", "never"}}, /*hung=*/true);
    for (auto _ : state) {
        s.front();
        s.log.clear();
        QElapsedTimer clock;
        clock.start();
        s.x->pressChord({kControl, kAlt, 'c'});
        if (!s.waitFor("nothing selected", 5000)) {
            state.SkipWithError("\"Nothing selected\" never came");
            break;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        QThread::msleep(100);
    }
}
BENCHMARK(BM_CaptureHungOwner)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The program ends, then its desktop, and their folders go.
    heldSession().reset();
    return 0;
}
