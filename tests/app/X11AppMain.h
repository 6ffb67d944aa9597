/*
 * Supplies the whole entry point of a test program as one macro. It brings up the desktop, turns a
 * failed start into an exit code, and otherwise hands the command line to QTest and returns its
 * result. A machine without Xvfb ends with 0 and a SKIP line on standard output; any other failed
 * start prints the desktop's error and ends with 1.
 */
#pragma once
// main() for tests that run Corkle in this process on a private X11 desktop: the desktop starts
// before the application object, which then runs on the xcb platform, not offscreen.

#include "harness/TestDesktop.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

// Use it once per program, outside any namespace, with a class that can be built without
// arguments. The platform variable has to be set before the QApplication, whose constructor picks
// the platform plugin; it replaces a value inherited from the environment. Locals go in reverse
// order, so the test object and the application are destroyed before the desktop they use.
#define CORKLE_X11_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        corkle::test::TestDesktop desktop;                                                         \
        if (!desktop.start(corkle::test::TestDesktop::All)) {                                      \
            if (desktop.missingProgram() == QLatin1String("Xvfb")) {                               \
                std::puts("SKIP: Xvfb is not installed");                                          \
                return 0;                                                                          \
            }                                                                                      \
            std::fprintf(stderr, "%s\n", qPrintable(desktop.errorString()));                       \
            return 1;                                                                              \
        }                                                                                          \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                         \
        QApplication app(argc, argv);                                                              \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
