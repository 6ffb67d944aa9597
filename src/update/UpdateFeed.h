#pragma once
// The version feed's entry for this platform, and the small rules the updater reads its numbers
// and addresses by. Pure functions, any thread.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace corkle {

struct UpdateInfo
{
    QString version;
    qint64 build = 0;
    QString url;
    std::optional<QString> notes;

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};

// A build text read as a whole decimal number with an optional sign; anything else (a
// fraction, an empty text, a number beyond 64 bits) reads as 0.
qint64 parseBuildText(QStringView text);

// The "linux" entry of a feed body. None when the body is not a JSON object, the entry is
// absent or null, a required member is missing or of the wrong type, the build is not a whole
// number within 64 bits, or the address is not one the updater may fetch.
std::optional<UpdateInfo> decodeFeed(const QByteArray &body, bool allowLoopbackHttp = false);

// Addresses the updater fetches: https, or plain http to 127.0.0.1 when a test allows it.
bool isFetchableUrl(const QUrl &url, bool allowLoopbackHttp = false);

// Addresses handed to the browser after a failure: http or https only.
bool isBrowsableUrl(const QUrl &url);

// A double from a file or the network as a 64-bit integer, when it is a whole number in range.
std::optional<qint64> wholeNumber(double value);

} // namespace corkle
