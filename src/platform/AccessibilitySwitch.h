#pragma once
// Turns on the desktop's accessibility support (the AT-SPI bus), which lets Corkle see the page
// or document shown in the window in front.

#include <QString>

#include <functional>

class QObject;

namespace corkle {

// Asks the accessibility bus on the session bus to switch accessibility on
// (org.a11y.Status.IsEnabled = true). Returns at once; applications started from then on
// expose their accessibility tree, running ones may need a restart. `done`, when given, is
// called on `context`'s thread once the bus has answered (within 5 s), with an empty text on
// success and what went wrong otherwise; never after `context` is gone.
void turnOnAccessibility(QObject *context = nullptr, std::function<void(const QString &error)> done = {});

} // namespace corkle
