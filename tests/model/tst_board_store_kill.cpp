// A process that keeps saving is killed (SIGKILL) at random moments; after every kill the boards
// file must load, every board in it must be one that the process wrote, whole, and the next
// start must leave no temporary copy behind.
#include "harness/ProcessOutput.h"
#include "model/BoardStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace corkle;
using corkle::test::waitForExit;

namespace {

constexpr int kKeys = 20;

// Version n of a board: stored under key n % 20, with 1 + n % 7 notes that all carry n.
Board version(int n)
{
    Board board;
    board.title = QStringLiteral("board %1").arg(n % kKeys);
    for (int i = 0; i < 1 + n % 7; ++i) {
        BoardItem item;
        item.id = QUuid::createUuid();
        item.x = n;
        item.y = i * 140;
        item.w = 160;
        item.h = 130;
        item.text = QStringLiteral("version %1 ").arg(n) + QString(200, u'x');
        item.color = QStringLiteral("F5C84C");
        board.items.append(item);
    }
    return board;
}

QString keyOf(int n)
{
    return QStringLiteral("k%1").arg(n % kKeys);
}

// The child: saves one board after another until it is killed.
int saveForever(const QString &folder)
{
    BoardStore store(folder);
    if (!store.ownsFolder())
        return 2;
    int n = 0;
    for (; n < kKeys; ++n)
        store.set(version(n), keyOf(n));
    if (!store.flush())
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;; ++n) {
        store.set(version(n), keyOf(n));
        QThread::usleep(200);
    }
}

// Every board is some version n written under its own key, with all of its notes.
bool isWhole(const QString &key, const Board &board, QString *why)
{
    if (board.items.isEmpty()) {
        *why = key + QStringLiteral(": no notes");
        return false;
    }
    const int n = int(board.items.first().x);
    bool whole = keyOf(n) == key && board.items.size() == 1 + n % 7
                 && board.title == QStringLiteral("board %1").arg(n % kKeys);
    for (const BoardItem &item : board.items)
        whole = whole && item.x == n && item.text == QStringLiteral("version %1 ").arg(n) + QString(200, u'x');
    if (!whole)
        *why = key + QStringLiteral(": not a version the child wrote");
    return whole;
}

} // namespace

class TestBoardStoreKill : public QObject
{
    Q_OBJECT
private slots:
    void killedWhileSaving()
    {
        const int rounds = qEnvironmentVariableIsSet("CORKLE_KILL_ROUNDS")
                               ? qEnvironmentVariableIntValue("CORKLE_KILL_ROUNDS")
                               : 200;
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Corkle");
        const QString file = folder + QStringLiteral("/boards.json");
        int leftovers = 0;
        for (int round = 0; round < rounds; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-forever"), folder});
            QVERIFY(child.waitForStarted(10000));
            while (!child.canReadLine())
                QVERIFY2(child.waitForReadyRead(20000), "the child never got ready");
            QCOMPARE(child.readLine(), QByteArray("ready\n"));
            QThread::usleep(QRandomGenerator::global()->bounded(20000));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(waitForExit(child).has_value());

            const QStringList copies = QDir(folder).entryList({QStringLiteral("boards.json.corkle-partial-*")}, QDir::Files);
            leftovers += copies.isEmpty() ? 0 : 1;

            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const auto boards = decodeBoards(f.readAll());
            QVERIFY2(boards, qPrintable(QStringLiteral("round %1: the file does not load").arg(round)));
            QCOMPARE(boards->size(), kKeys);
            QString why;
            for (auto it = boards->cbegin(); it != boards->cend(); ++it)
                QVERIFY2(isWhole(it.key(), it.value(), &why), qPrintable(why));

            // The next start reads the same boards and removes what the kill left.
            BoardStore store(folder);
            QCOMPARE(store.boards(), *boards);
            QVERIFY(QDir(folder).entryList({QStringLiteral("boards.json.corkle-partial-*")}, QDir::Files).isEmpty());
        }
        qInfo("%d kills, %d of them left a temporary copy behind", rounds, leftovers);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--save-forever") == 0)
        return saveForever(QString::fromLocal8Bit(argv[2]));
    TestBoardStoreKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_board_store_kill.moc"
