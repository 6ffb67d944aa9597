// Page reader: the accessibility walk of a generated 5,000-element page in a real browser (Firefox
// ESR, from the install list's tests part) on a private desktop. Apart from the other page reader
// figures: a process talks to one session bus, and this one is the desktop's. Exits with 77
// (skipped) when the browser is not installed, and with 1 when the walk could not be measured.
#include "harness/LoopbackServer.h"
#include "harness/TestBrowser.h"
#include "harness/TestDesktop.h"
#include "platform/linux/AtspiWebAreaReader.h"
#include "platform/linux/X11FrontWindowSource.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>

using namespace corkle;
using namespace corkle::test;

namespace {

QByteArray generatedPage()
{
    QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Big page</title>"
                      "</head><body>";
    for (int s = 0; s < 250; ++s) {
        html += "<section><h2>Section " + QByteArray::number(s) + "</h2>";
        for (int p = 0; p < 9; ++p)
            html += "<p>Green tea is steeped for two minutes, see <a href=\"/n\">note "
                + QByteArray::number(p) + "</a> for more.</p>";
        html += "</section>";
    }
    return html + "<p>The end of the page.</p></body></html>";
}

struct RealBrowser
{
    TestDesktop desktop;
    LoopbackServer server;
    std::unique_ptr<TestBrowser> browser;
    std::unique_ptr<X11FrontWindowSource> windows;
    FrontWindow window;
    QString error;
    bool installed = true;

    bool start()
    {
        browser = std::make_unique<TestBrowser>(TestBrowser::Firefox);
        if (!browser->isInstalled()) {
            installed = false;
            return fail(QStringLiteral("firefox-esr is not installed"));
        }
        if (!desktop.start(TestDesktop::All) || !desktop.startWindowManager()
            || !desktop.startAccessibility())
            return fail(desktop.errorString());
        if (!server.listen())
            return fail(QStringLiteral("no server"));
        server.setRoute("/big", HttpReply::text(200, generatedPage(), "text/html; charset=utf-8"));
        windows = X11FrontWindowSource::open();
        if (!windows || !browser->start(server.url(QStringLiteral("/big"))))
            return fail(QStringLiteral("the browser did not start"));
        // Its window in front, and the whole page exposed.
        AtspiWebAreaReader reader;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 90000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            const auto w = windows->frontWindow();
            if (w && w->appClass.toLower() == browser->windowClass() && w->pid > 0) {
                window = *w;
                const auto text = reader.read(w->pid, *w, 1'000'000);
                // Ready once the page is in the tree, whether or not one read gets through it.
                if (text && text->contains(QLatin1String("Section 1\n")))
                    return true;
            }
            QThread::msleep(200);
        }
        return fail(QStringLiteral("the page did not show"));
    }

    bool fail(const QString &why)
    {
        error = why;
        return false;
    }
};

// Made by the first benchmark that needs it and kept for the others; main() ends it.
std::unique_ptr<RealBrowser> &heldBrowser()
{
    static std::unique_ptr<RealBrowser> real;
    return real;
}

RealBrowser &realBrowser()
{
    std::unique_ptr<RealBrowser> &real = heldBrowser();
    if (!real)
        real = std::make_unique<RealBrowser>();
    return *real;
}

void BM_WalkBrowserPage(benchmark::State &state)
{
    RealBrowser &real = realBrowser();
    static const bool ready = real.start();
    if (!ready) {
        state.SkipWithError(qPrintable(real.error));
        return;
    }
    AtspiWebAreaReader::Limits limits;
    limits.inFlight = int(state.range(0));
    std::unique_ptr<AtspiWebAreaReader> reader;
    qsizetype chars = 0;
    qint64 lastMs = 0;
    for (auto _ : state) {
        // A reader of its own per walk: a walk cut by a slow machine leaves the next one alone.
        reader = std::make_unique<AtspiWebAreaReader>(limits);
        QElapsedTimer took;
        took.start();
        const auto text = reader->read(real.window.pid, real.window, 1'000'000);
        lastMs = took.elapsed();
        chars = text.value_or(QString()).size();
    }
    const auto stats = reader->lastStats();
    state.counters["us_per_call"] = stats.calls ? 1000.0 * double(lastMs) / stats.calls : 0;
    state.counters["elements"] = stats.elements;
    state.counters["calls_per_element"] = stats.elements ? double(stats.calls) / stats.elements : 0;
    state.counters["text_chars"] = double(chars);
}
BENCHMARK(BM_WalkBrowserPage)->ArgName("in_flight")->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(3);


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!heldBrowser())
        return 0;
    const int rc = !heldBrowser()->installed ? 77 : heldBrowser()->error.isEmpty() ? 0 : 1;
    // The browser ends, then its desktop, and their folders (its profile among them) go.
    heldBrowser().reset();
    return rc;
}
