/*
 * Puts its own getaddrinfo(), fopen() and fopen64() in front of the C library's. The dynamic
 * linker finds the program's definitions first, and next() looks up the ones behind them, to which
 * calls are passed on. Lookups of the special host names are answered here, and opens are counted
 * in a table under a mutex, since any thread may call in.
 */
#include "harness/LibcHooks.h"

#include <QHash>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>
#include <thread>

namespace corkle::test {

namespace {

std::atomic<int> g_hanging{0};

// Lock and table are function statics, created on first use, because fopen() may be called while
// other globals are still being set up.
QMutex &opensLock()
{
    static QMutex lock;
    return lock;
}

QHash<QByteArray, int> &opens()
{
    static QHash<QByteArray, int> counts;
    return counts;
}

void countOpen(const char *path)
{
    if (!path)
        return;
    const QMutexLocker locker(&opensLock());
    // The path is counted as the caller wrote it, so a relative and an absolute path to one file
    // are separate entries.
    ++opens()[QByteArray(path)];
}

template<typename Function>
Function next(const char *name)
{
    // RTLD_NEXT skips this definition; looking the name up in the usual way would find the hook
    // again and recurse without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

const char *hangingHost()
{
    return "hang.corkle.test";
}

const char *loopbackIdnHost()
{
    // The literal is split because a hex escape takes in all hex digits that follow, and the c of
    // "cher" is one.
    return "b\xc3\xbc" "cher.de";
}

const char *unknownHost()
{
    return "nowhere.corkle.test";
}

int hangingLookups()
{
    return g_hanging.load();
}

int fileOpens(const QByteArray &path)
{
    const QMutexLocker locker(&opensLock());
    return opens().value(path);
}

} // namespace corkle::test

extern "C" {

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                struct addrinfo **result)
{
    using Function = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    if (node && std::strcmp(node, corkle::test::hangingHost()) == 0) {
        ++corkle::test::g_hanging;
        std::fputs("lookup hangs\n", stderr);
        // Blocks the calling thread for the whole time.
        std::this_thread::sleep_for(std::chrono::milliseconds(corkle::test::kHangMs));
        return EAI_AGAIN;
    }
    static const auto real = corkle::test::next<Function>("getaddrinfo");
    if (node && std::strcmp(node, corkle::test::unknownHost()) == 0)
        return EAI_NONAME;
    // The ASCII form of loopbackIdnHost().
    if (node && strcasecmp(node, "xn--bcher-kva.de") == 0)
        return real("127.0.0.1", service, hints, result);
    return real(node, service, hints, result);
}

FILE *fopen(const char *path, const char *mode)
{
    using Function = FILE *(*)(const char *, const char *);
    static const auto real = corkle::test::next<Function>("fopen");
    // Counted before the call, so failed attempts count as well.
    corkle::test::countOpen(path);
    return real(path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    using Function = FILE *(*)(const char *, const char *);
    static const auto real = corkle::test::next<Function>("fopen64");
    corkle::test::countOpen(path);
    return real(path, mode);
}

} // extern "C"
