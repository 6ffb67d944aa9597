#pragma once
// main() for tests whose application runs on the test's own X11 desktop: the desktop (and, when
// asked, openbox on it) starts before the application object, which then runs on the xcb
// platform, not offscreen. A machine without Xvfb skips the test; any other failure fails it.
//
//     CORKLE_DESKTOP_TEST_MAIN(TestToolbarX11, QApplication, corkle::test::TestDesktop::All, true)

#include "harness/TestDesktop.h"

#include <QTest>

#include <cstdio>

namespace corkle::test {

// Starts `desktop` with `parts` and, when `windowManager` is set, openbox. Returns -1 when the
// test may go on, else the exit code (0 for a skip).
inline int startTestDesktop(TestDesktop &desktop, int parts, bool windowManager)
{
    if (!desktop.start(parts)) {
        if (desktop.missingProgram() == QLatin1String("Xvfb")) {
            std::puts("SKIP: Xvfb is not installed");
            return 0;
        }
        std::fprintf(stderr, "%s\n", qPrintable(desktop.errorString()));
        return 1;
    }
    if (windowManager && !desktop.startWindowManager()) {
        std::fprintf(stderr, "%s\n", qPrintable(desktop.errorString()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return -1;
}

} // namespace corkle::test

#define CORKLE_DESKTOP_TEST_MAIN(TestClass, AppClass, parts, windowManager)                         \
    CORKLE_DESKTOP_TEST_MAIN_SIZED(TestClass, AppClass, parts, windowManager, QSize(1280, 800))

// The same on a display of `screen` (a QSize).
#define CORKLE_DESKTOP_TEST_MAIN_SIZED(TestClass, AppClass, parts, windowManager, screen)            \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        corkle::test::TestDesktop desktop(screen);                                                 \
        if (const int code = corkle::test::startTestDesktop(desktop, (parts), (windowManager));    \
            code >= 0)                                                                             \
            return code;                                                                           \
        AppClass app(argc, argv);                                                                  \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
