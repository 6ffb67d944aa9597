#pragma once
// The one base address of the service (relay, version feed, usage ping, privacy page). It is a
// build setting (CMake cache variable CORKLE_SERVICE_BASE, https only); the default names a host
// under the reserved ".invalid" domain, so nothing is sent anywhere until a real service is set:
// the network layer fails such an address before any resolver or proxy sees it
// (HttpManager::neverResolves), and the privacy page is not opened. What reaches the service
// asks serviceAddressSet() first: a copy built without one says so and sends nothing.

#include "net/HttpManager.h"

#include <QString>
#include <QUrl>

#ifndef CORKLE_SERVICE_BASE
#define CORKLE_SERVICE_BASE "https://service.corkle.invalid"
#endif

namespace corkle {

inline constexpr char kServiceBase[] = CORKLE_SERVICE_BASE;

static_assert(kServiceBase[0] == 'h' && kServiceBase[1] == 't' && kServiceBase[2] == 't'
                  && kServiceBase[3] == 'p' && kServiceBase[4] == 's' && kServiceBase[5] == ':',
              "the service base address must be an https address");

inline QUrl serviceBase()
{
    return QUrl(QString::fromLatin1(kServiceBase));
}

// Whether a base address names a service: false for the default left unset (a host under
// ".invalid", which no request ever reaches) and for no address at all.
inline bool serviceAddressSet(const QUrl &base = serviceBase())
{
    return base.isValid() && !base.host().isEmpty() && !HttpManager::neverResolves(base);
}

// The address of a path ("/api/ai") under a base address; a trailing "/" of the base is dropped.
inline QUrl serviceUrl(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

} // namespace corkle
