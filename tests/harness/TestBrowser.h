#pragma once
// A real web browser (Chromium or Firefox ESR) for tests, started on the test's desktop with a
// fresh profile, its accessibility exposed and its own network traffic switched off; stopped
// with all its helper processes. Start the TestDesktop (with startAccessibility()) first.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace corkle::test {

class TestBrowser
{
public:
    enum Kind { Chromium, Firefox };

    explicit TestBrowser(Kind kind);
    ~TestBrowser();
    TestBrowser(const TestBrowser &) = delete;
    TestBrowser &operator=(const TestBrowser &) = delete;

    // Whether the browser is installed.
    bool isInstalled() const;
    // Opens the address in a new browser; false when it cannot be started.
    bool start(const QUrl &url);
    void stop();

    qint64 processId() const;
    // The class part of its windows' WM_CLASS, in lower case.
    QString windowClass() const;

private:
    QString program() const;

    Kind m_kind;
    QTemporaryDir m_profile;
    QProcess m_process;
};

} // namespace corkle::test
