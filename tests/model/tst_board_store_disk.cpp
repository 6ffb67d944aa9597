// The store on a slow disk. This program replaces the system's fdatasync() and fsync() for
// everything in it (Qt included): each sync of a regular file is counted and, in the child
// that stands for a program on a slow disk, takes 3 s.
#include "harness/ProcessOutput.h"
#include "model/BoardStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corkle;
using corkle::test::waitForExit;

namespace {

std::atomic<int> g_fileSyncs{0};
std::atomic<int> g_delayMs{0};
std::atomic<bool> g_slowSyncBegan{false};

int syncThrough(const char *name, int fd)
{
    using Sync = int (*)(int);
    static const Sync real[2] = {reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fdatasync")),
                                 reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"))};
    const Sync call = real[std::strcmp(name, "fsync") == 0 ? 1 : 0];
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ++g_fileSyncs;
        if (const int delay = g_delayMs.load(); delay > 0 && std::strcmp(name, "fdatasync") == 0) {
            g_slowSyncBegan = true;
            QThread::msleep(ulong(delay));
        }
    }
    return call(fd);
}

Board boardWith(const QStringList &texts)
{
    Board board;
    board.title = QStringLiteral("Title");
    for (const QString &text : texts) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.x = 20 + 170 * board.items.size();
        item.y = 30;
        item.w = 150;
        item.h = 120;
        item.text = text;
        item.color = QStringLiteral("F5C84C");
        board.items.append(item);
    }
    return board;
}

QStringList texts(const Board &board)
{
    QStringList out;
    for (const BoardItem &item : board.items)
        out << item.text;
    return out;
}

std::optional<BoardMap> readBoards(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? decodeBoards(f.readAll()) : std::nullopt;
}

constexpr int kSlowSyncMs = 3000;

// The child: "alpha" is pasted, "beta" while the first write syncs; on SIGTERM the program's
// end runs as the real one's does (finish(), then the store closes).
int slowQuit(const QString &folder)
{
    // SIGTERM is taken by sigwait() below, in every thread the store starts.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    g_delayMs = kSlowSyncMs;
    {
        BoardStore store(folder);
        store.set(boardWith({QStringLiteral("alpha")}), QStringLiteral("k"));
        QElapsedTimer waited;
        waited.start();
        while (!g_slowSyncBegan) {
            if (waited.hasExpired(10000))
                return 2;
            QThread::msleep(1);
        }
        store.set(boardWith({QStringLiteral("alpha"), QStringLiteral("beta")}), QStringLiteral("k"));
        std::printf("ready\n");
        std::fflush(stdout);
        int signal = 0;
        sigwait(&term, &signal);
        store.finish();
    }
    return 0;
}

} // namespace

extern "C" int fdatasync(int fd)
{
    return syncThrough("fdatasync", fd);
}

extern "C" int fsync(int fd)
{
    return syncThrough("fsync", fd);
}

class TestBoardStoreDisk : public QObject
{
    Q_OBJECT
private slots:
    // Each write of the boards file syncs it once: a second sync doubles the time a slow disk
    // takes, and halves what the end of the run can save.
    void oneSyncPerWrite()
    {
        QTemporaryDir dir;
        BoardStore store(dir.path());
        store.set(boardWith({QStringLiteral("first")}), QStringLiteral("k"));
        QVERIFY(store.flush());
        const int before = g_fileSyncs;
        const int writes = store.writeCount();
        for (int i = 0; i < 5; ++i) {
            store.set(boardWith({QString::number(i)}), QStringLiteral("k"));
            QVERIFY(store.flush());
        }
        QCOMPARE(store.writeCount() - writes, 5);
        QCOMPARE(g_fileSyncs - before, 5);
    }

    // SIGTERM on a disk where every sync takes 3 s, while "beta" waits behind the write of
    // "alpha": the end takes one budget of 5 s, not one for finish() and another for the
    // store's closing, and "beta" is on disk when the program has ended.
    void termSignalOnASlowDisk()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Corkle");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // ThreadSanitizer waits a second at exit before it reports; the limit is the program's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString tsan = env.value(QStringLiteral("TSAN_OPTIONS"));
        env.insert(QStringLiteral("TSAN_OPTIONS"),
                   tsan + (tsan.isEmpty() ? "" : ":") + QStringLiteral("atexit_sleep_ms=0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--slow-quit"), folder});
        QVERIFY(child.waitForStarted(10000));
        while (!child.canReadLine())
            QVERIFY2(child.waitForReadyRead(20000), "the child never got ready");
        QCOMPARE(child.readLine(), QByteArray("ready\n"));

        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(child.processId()), SIGTERM);
        QCOMPARE(waitForExit(child, 20000), 0);
        const qint64 ms = ending.elapsed();
        qInfo("SIGTERM to exit: %lld ms", ms);
        QVERIFY2(ms < BoardStore::kFinishWaitMs + 1000, qPrintable(QString::number(ms)));

        // The first write is in the file; the newest boards, with "beta", are in a recovery
        // file beside it.
        const auto file = readBoards(folder + QStringLiteral("/boards.json"));
        QVERIFY(file);
        QCOMPARE(texts(file->value(QStringLiteral("k"))), QStringList{QStringLiteral("alpha")});
        const QStringList recovered = QDir(folder).entryList({QStringLiteral("boards.json.recovery-*")}, QDir::Files);
        QCOMPARE(recovered.size(), 1);
        const auto newest = readBoards(folder + u'/' + recovered[0]);
        QVERIFY(newest);
        QCOMPARE(texts(newest->value(QStringLiteral("k"))), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
        qInfo("on disk: %s", qPrintable(QDir(folder).entryList(QDir::Files).join(QStringLiteral(", "))));

        // The next start removes the copy the interrupted write left and writes the boards it
        // brought back at once; that write makes a copy of its own while it runs, so the check
        // waits for the write to be done.
        BoardStore next(folder);
        QCOMPARE(next.restored().from, folder + u'/' + recovered[0]);
        QVERIFY(next.flush());
        QVERIFY(QDir(folder).entryList({QStringLiteral("boards.json.corkle-partial-*")}, QDir::Files).isEmpty());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--slow-quit") == 0)
        return slowQuit(QString::fromLocal8Bit(argv[2]));
    TestBoardStoreDisk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_board_store_disk.moc"
