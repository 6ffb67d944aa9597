#pragma once
// Fakes of the desktop layer for tracker tests: the test sets what is in front.

#include "app/ContextTracker.h"
#include "platform/AccessibleReader.h"
#include "platform/FrontWindow.h"

#include <QTest>
#include <QThread>

#include <atomic>

namespace corkle::test {

class FakeFrontWindowSource final : public FrontWindowSource
{
    Q_OBJECT
public:
    explicit FakeFrontWindowSource(std::optional<FrontWindow> front = std::nullopt) : window(std::move(front)) {}

    std::optional<FrontWindow> window;
    int watchStarts = 0;

    std::optional<FrontWindow> frontWindow() override { return window; }
    void startWatching() override { ++watchStarts; }
    void fireChanged() { emit changed(); }
};

// Asked on the tracker's worker: the test changes the document only while no question is
// under way.
class FakeAccessibleReader final : public AccessibleReader
{
public:
    std::optional<FrontDocument> document;
    std::atomic<int> calls{0};
    std::atomic<int> stallMs{0}; // how long the program takes to answer
    std::atomic<bool> failing{false}; // the question goes unanswered
    std::atomic<bool> askedAnyway{false}; // the last question asked programs left alone too

    std::optional<FrontDocument> frontDocument(const FrontWindow &w) override
    {
        return askFrontDocument(w, LeftAlone::Skip).document;
    }
    DocumentAnswer askFrontDocument(const FrontWindow &, LeftAlone leftAlone) override
    {
        ++calls;
        askedAnyway = leftAlone == LeftAlone::AskAnyway;
        if (const int ms = stallMs)
            QThread::msleep(ms);
        if (failing)
            return {std::nullopt, true};
        return {document, false};
    }
};

class FakeAccessibilityStatus final : public AccessibilityStatus
{
public:
    std::atomic<bool> enabled{true};
    std::atomic<int> calls{0};
    std::atomic<quint64> switched{0}; // what changes() counts
    bool isEnabled() override
    {
        ++calls;
        return enabled;
    }
    quint64 changes() const override { return switched; }
    // Switches accessibility on or off, as the desktop announces it.
    void flip(bool on)
    {
        enabled = on;
        ++switched;
    }
};

// The context once the tracker's question about the window in front is answered (the first
// call asks when the window or its title changed).
inline std::optional<PinContext> settled(ContextTracker &tracker)
{
    tracker.current();
    if (!QTest::qWaitFor([&] { return !tracker.asking(); }, 5000))
        return std::nullopt;
    return tracker.current();
}

} // namespace corkle::test
