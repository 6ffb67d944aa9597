#pragma once
// Backend for sessions without an X11 display: nothing is ever in front.

#include "platform/AccessibleReader.h"
#include "platform/ClipboardText.h"
#include "platform/FrontWindow.h"
#include "platform/WebAreaReader.h"

namespace corkle {

class NullFrontWindowSource final : public FrontWindowSource
{
    Q_OBJECT
public:
    using FrontWindowSource::FrontWindowSource;
    std::optional<FrontWindow> frontWindow() override { return std::nullopt; }
    void startWatching() override {}
};

class NullAccessibleReader final : public AccessibleReader
{
public:
    std::optional<FrontDocument> frontDocument(const FrontWindow &) override { return std::nullopt; }
};

class NullAccessibilityStatus final : public AccessibilityStatus
{
public:
    bool isEnabled() override { return false; }
};

class NullWebAreaReader final : public WebAreaReader
{
public:
    std::optional<QString> read(qint64, const FrontWindow &, int, const Clock &) override
    {
        return std::nullopt;
    }
};

class NullClipboardTextReader final : public ClipboardTextReader
{
public:
    std::optional<QString> read(int) override { return std::nullopt; }
};

} // namespace corkle
