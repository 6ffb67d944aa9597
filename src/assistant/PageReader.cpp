#include "assistant/PageReader.h"

namespace corkle {

const QSet<QString> PageReader::browserIDs{
    QStringLiteral("firefox"),        QStringLiteral("firefox-esr"),
    QStringLiteral("chromium"),       QStringLiteral("chromium-browser"),
    QStringLiteral("google-chrome"),  QStringLiteral("brave-browser"),
    QStringLiteral("microsoft-edge"), QStringLiteral("vivaldi-stable"),
    QStringLiteral("opera"),
};

std::atomic<qint32> PageReader::lastBrowserPID{0};

} // namespace corkle
