#pragma once
// Fakes of the desktop layer for tracker tests: the test sets what is in front.

#include "platform/AccessibleReader.h"
#include "platform/FrontWindow.h"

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

class FakeAccessibleReader final : public AccessibleReader
{
public:
    std::optional<FrontDocument> document;
    int calls = 0;

    std::optional<FrontDocument> frontDocument(const FrontWindow &) override
    {
        ++calls;
        return document;
    }
};

class FakeAccessibilityStatus final : public AccessibilityStatus
{
public:
    bool enabled = true;
    bool isEnabled() override { return enabled; }
};

} // namespace corkle::test
