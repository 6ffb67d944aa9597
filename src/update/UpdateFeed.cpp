/*
 * Turns the feed's JSON into an UpdateInfo and holds the number and address rules for it.
 * decodeFeed checks the member types first, then passes the build through wholeNumber and the
 * address through isFetchableUrl; one failure rejects the whole entry, so no half-filled offer
 * comes out.
 */
#include "update/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace corkle {

using namespace Qt::StringLiterals;

qint64 parseBuildText(QStringView text)
{
    static const QRegularExpression whole(u"^[+-]?[0-9]+$"_s);
    // The pattern turns away text such as "1.5" or an empty one; a number too long for qint64
    // passes it and becomes 0 through ok below.
    if (!whole.match(text).hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

std::optional<qint64> wholeNumber(double value)
{
    // 2^63 is exactly representable; everything below it in magnitude converts safely.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ on purpose: -2^63 fits in qint64, 2^63 does not. 12.0 gives 12, 12.5 gives
    // nothing. The check must precede the cast, which is undefined out of range.
    if (!std::isfinite(value) || value >= limit || value < -limit || std::trunc(value) != value)
        return std::nullopt;
    return qint64(value);
}

bool isFetchableUrl(const QUrl &url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "https"_L1)
        return true;
    // Compares the literal host, so "localhost" is refused even when loopback is allowed.
    return allowLoopbackHttp && scheme == "http"_L1 && url.host() == "127.0.0.1"_L1;
}

bool isBrowsableUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "https"_L1 || scheme == "http"_L1);
}

std::optional<UpdateInfo> decodeFeed(const QByteArray &body, bool allowLoopbackHttp)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue entry = doc.object().value("linux"_L1);
    if (!entry.isObject())
        return std::nullopt;
    const QJsonObject o = entry.toObject();
    const QJsonValue version = o.value("version"_L1), build = o.value("build"_L1),
                     url = o.value("url"_L1), notes = o.value("notes"_L1);
    if (!version.isString() || !build.isDouble() || !url.isString())
        return std::nullopt;
    // Notes may be absent or null, but another type rejects the entry.
    if (!(notes.isUndefined() || notes.isNull() || notes.isString()))
        return std::nullopt;
    const std::optional<qint64> number = wholeNumber(build.toDouble());
    if (!number)
        return std::nullopt;
    if (!isFetchableUrl(QUrl(url.toString(), QUrl::StrictMode), allowLoopbackHttp))
        return std::nullopt;
    UpdateInfo info;
    info.version = version.toString();
    info.build = *number;
    info.url = url.toString();
    if (notes.isString())
        info.notes = notes.toString();
    return info;
}

} // namespace corkle
