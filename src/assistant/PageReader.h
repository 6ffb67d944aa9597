#pragma once
// Which applications are browsers, and which browser process the page reader reads.

#include <QSet>
#include <QString>

#include <atomic>

namespace corkle {

class PageReader
{
public:
    // Browsers by window class (the class part of WM_CLASS), in lower case: compare
    // `appClass.toLower()`. Firefox, Chromium, Google Chrome, Brave, Microsoft Edge, Vivaldi
    // and Opera.
    static const QSet<QString> browserIDs;

    // Process id of the browser that was last activated; 0 until one is seen. Written on the
    // main thread, read from any thread.
    static std::atomic<qint32> lastBrowserPID;

    static bool isBrowser(const QString &appClass) { return browserIDs.contains(appClass.toLower()); }
};

} // namespace corkle
