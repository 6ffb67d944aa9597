#include "platform/Platform.h"

#include "platform/linux/AtspiReader.h"
#include "platform/linux/X11FrontWindowSource.h"
#include "platform/null/NullBackend.h"

namespace corkle {

Platform::Platform(QString name, std::unique_ptr<FrontWindowSource> windows,
                   std::unique_ptr<AccessibleReader> reader,
                   std::unique_ptr<AccessibilityStatus> status)
    : m_name(std::move(name)), m_windows(std::move(windows)), m_reader(std::move(reader)),
      m_status(std::move(status))
{
}

Platform::~Platform() = default;

std::unique_ptr<Platform> Platform::create()
{
    if (auto windows = X11FrontWindowSource::open()) {
        return std::make_unique<Platform>(QStringLiteral("x11"), std::move(windows),
                                          std::make_unique<AtspiReader>(),
                                          std::make_unique<AtspiStatus>());
    }
    return createNull();
}

std::unique_ptr<Platform> Platform::createNull()
{
    return std::make_unique<Platform>(QStringLiteral("null"),
                                      std::make_unique<NullFrontWindowSource>(),
                                      std::make_unique<NullAccessibleReader>(),
                                      std::make_unique<NullAccessibilityStatus>());
}

} // namespace corkle
