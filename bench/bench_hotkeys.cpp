// The global hot keys of the real program on the harness's own Xvfb display with openbox:
//   - Ctrl+Alt+P (by XTest) to the board's first painted frame, with a 500-item board;
//     focused = the share of shows in which the board got the keyboard;
//   - Ctrl+Alt+C over a window whose PRIMARY holds 5,000 characters, to the note on the board;
//   - Ctrl+Alt+C over a window whose PRIMARY owner never answers: the time to "Nothing
//     selected" and the longest main-thread stall (stall_ms), measured by pinging one of the
//     program's windows every 10 ms (_NET_WM_PING is answered on the main thread).
#include "harness/TestDesktop.h"
#include "harness/TestX11Client.h"
#include "model/BoardJson.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>

using namespace corkle;
using Offer = corkle::test::TestX11Client::Offer;

namespace {

constexpr uint32_t kControl = 0xffe3, kAlt = 0xffe9;
constexpr char kAppClass[] = "Benchwriter";

struct Session
{
    QTemporaryDir home;
    test::TestDesktop desktop;
    std::unique_ptr<test::TestX11Client> x;
    QProcess corkle;
    QByteArray log;
    uint32_t writer = 0;
    bool ok = false;

    Session()
    {
        const QString data = home.path() + QStringLiteral("/.local/share/Corkle");
        QDir().mkpath(data);
        QDir().mkpath(home.path() + QStringLiteral("/.config/Corkle"));
        {
            Board board;
            board.title = QStringLiteral("Bench");
            for (int i = 0; i < 500; ++i) {
                BoardItem item;
                item.id = QUuid::createUuid();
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
            file.commit();
        }
        QFile conf(home.path() + QStringLiteral("/.config/Corkle/Corkle.conf"));
        conf.open(QIODevice::WriteOnly);
        // No accessibility question; no liquid motion, so the first frame is the board itself.
        conf.write("[General]\naxDontAsk=true\nliquidMotion=false\n");
        conf.close();

        if (!desktop.start(test::TestDesktop::All) || !desktop.startWindowManager())
            return;
        x = std::make_unique<test::TestX11Client>();
        writer = x->createWindow(QString::fromLatin1(kAppClass), QStringLiteral("Draft"), 31337);
        x->requestActive(writer);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("corkle.launch.debug=true\ncorkle.panel.debug=true\n"
                                  "corkle.capture.debug=true"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        corkle.setProcessEnvironment(env);
        corkle.start(QStringLiteral(CORKLE_BINARY), {});
        ok = waitFor("launched", 20000);
        QThread::msleep(500);
        log.clear();
    }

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
            const qsizetype at = log.indexOf(text);
            if (at >= 0) {
                log.remove(0, at + text.size());
                return true;
            }
            if (clock.elapsed() > ms || corkle.state() == QProcess::NotRunning)
                return false;
            corkle.waitForReadyRead(1);
            log += corkle.readAllStandardError();
        }
    }

    void front()
    {
        x->requestActive(writer);
        QThread::msleep(50);
    }
};

Session &session()
{
    static Session *s = new Session;
    return *s;
}

// Pings one of the program's windows and records how long answers take.
class Pinger
{
public:
    explicit Pinger(qint64 pid)
    {
        m_c = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        // A managed window of the program.
        const uint32_t clients = atom("_NET_CLIENT_LIST"), wmPid = atom("_NET_WM_PID");
        xcb_get_property_reply_t *list = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_root, clients, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        if (list) {
            const auto *ids = static_cast<const uint32_t *>(xcb_get_property_value(list));
            for (int i = 0; i < xcb_get_property_value_length(list) / 4 && !m_target; ++i) {
                xcb_get_property_reply_t *p = xcb_get_property_reply(
                    m_c, xcb_get_property(m_c, 0, ids[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
                if (p && xcb_get_property_value_length(p) == 4
                    && *static_cast<const uint32_t *>(xcb_get_property_value(p)) == uint32_t(pid))
                    m_target = ids[i];
                std::free(p);
            }
            std::free(list);
        }
        m_clock.start();
    }
    ~Pinger() { xcb_disconnect(m_c); }

    bool valid() const { return m_target != 0; }

    void ping()
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = m_target;
        e.type = m_protocols;
        e.data.data32[0] = m_ping;
        e.data.data32[1] = ++m_next;
        e.data.data32[2] = m_target;
        m_sent.insert(m_next, m_clock.elapsed());
        xcb_send_event(m_c, 0, m_target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
        xcb_flush(m_c);
    }

    void read()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto *m = reinterpret_cast<xcb_client_message_event_t *>(e);
                if (m->data.data32[0] == m_ping) {
                    const auto it = m_sent.find(m->data.data32[1]);
                    if (it != m_sent.end()) {
                        m_longest = std::max(m_longest, m_clock.elapsed() - it.value());
                        m_sent.erase(it);
                    }
                }
            }
            std::free(e);
        }
    }

    // The longest answer time so far, unanswered pings counted until now.
    qint64 longest() const
    {
        qint64 worst = m_longest;
        for (const qint64 sent : m_sent)
            worst = std::max(worst, m_clock.elapsed() - sent);
        return worst;
    }

private:
    uint32_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const uint32_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }

    xcb_connection_t *m_c = nullptr;
    uint32_t m_root = 0, m_target = 0, m_protocols = 0, m_ping = 0, m_next = 0;
    QElapsedTimer m_clock;
    QHash<uint32_t, qint64> m_sent;
    qint64 m_longest = 0;
};

bool focusIsCorkles(Session &s)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_get_input_focus_reply_t *r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const uint32_t focus = r ? r->focus : 0;
    std::free(r);
    const uint32_t mask = ~xcb_get_setup(c)->resource_id_mask;
    // Not the writer's client, not the root, not nothing: the program's window.
    const uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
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
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        QThread::msleep(150);
        focused += focusIsCorkles(s);
        ++shows;
        s.x->pressChord({kControl, kAlt, 'p'}); // hide again
        QThread::msleep(400);
    }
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
    s.x->ownSelection(s.writer, "PRIMARY", {{"UTF8_STRING", "never"}}, /*hung=*/true);
    qint64 worstStall = 0;
    for (auto _ : state) {
        s.front();
        s.log.clear();
        Pinger pinger(s.corkle.processId());
        if (!pinger.valid()) {
            state.SkipWithError("no window of the program to ping");
            break;
        }
        QElapsedTimer clock, tick;
        clock.start();
        tick.start();
        s.x->pressChord({kControl, kAlt, 'c'});
        bool done = false;
        while (!done && clock.elapsed() < 5000) {
            if (tick.elapsed() >= 10) {
                tick.restart();
                pinger.ping();
            }
            pinger.read();
            s.corkle.waitForReadyRead(2);
            s.log += s.corkle.readAllStandardError();
            done = s.log.contains("nothing selected");
        }
        if (!done) {
            state.SkipWithError("\"Nothing selected\" never came");
            break;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // Answers to the last pings.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200) {
            pinger.read();
            QThread::msleep(5);
        }
        worstStall = std::max(worstStall, pinger.longest());
    }
    state.counters["stall_ms"] = double(worstStall);
}
BENCHMARK(BM_CaptureHungOwner)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
