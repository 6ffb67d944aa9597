/*
 * Stands in for the shared Workspace while it lives: construction installs it, destruction clears
 * it, and each request becomes one text line in a single list, kept in call order.
 */
#pragma once
// A workspace that records what it was asked to do and opens nothing.

#include "platform/Workspace.h"

#include <QStringList>

namespace corkle::test {

class FakeWorkspace : public Workspace
{
public:
    FakeWorkspace() { Workspace::setShared(this); }
    ~FakeWorkspace() override { Workspace::setShared(nullptr); }

    bool openUrl(const QUrl &url) override
    {
        calls << QStringLiteral("openUrl ") + url.toString();
        return true;
    }
    void openFile(const QString &path) override { calls << QStringLiteral("openFile ") + path; }
    void reveal(const QString &path, const QString &fallbackFolder) override
    {
        // An empty fallback folder adds nothing, so the line is just "reveal /a".
        calls << QStringLiteral("reveal ") + path
                     + (fallbackFolder.isEmpty() ? QString() : QStringLiteral(" else ") + fallbackFolder);
    }
    bool openWith(const QString &desktopEntry, const QString &file) override
    {
        calls << QStringLiteral("openWith ") + desktopEntry + u' ' + file;
        // The result depends on the name alone: "ed.desktop" succeeds, "ed" fails.
        return desktopEntry.endsWith(QLatin1String(".desktop"));
    }

    QStringList calls;
};

} // namespace corkle::test
