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

    std::optional<FrontDocument> frontDocument(const FrontWindow &) override
    {
        ++calls;
        if (const int ms = stallMs)
            QThread::msleep(ms);
        return document;
    }
};

class FakeAccessibilityStatus final : public AccessibilityStatus
{
public:
    std::atomic<bool> enabled{true};
    bool isEnabled() override { return enabled; }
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
