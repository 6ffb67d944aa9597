// Opening a clicked reminder: the page or file its key names, then the board of the key.

#include "app/AppDelegate.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "platform/FileOpener.h"
#include "platform/null/NullBackend.h"
#include "tour/TourState.h"

#include <QSettings>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corkle;

namespace {

// Catches what would go to the desktop's default applications.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by the name "open" given in init() and passes it one QUrl,
    // so the name, the argument and the slot declaration must stay in step with that call.
    void open(const QUrl &url) { opened.append(url); }
};

// The board holds exactly one item, so a test can tell a stored board that was really loaded from
// an empty one by its item count. A missing custom title and an empty one stay distinct here.
Board titled(const QString &title, std::optional<QString> custom = std::nullopt)
{
    Board board;
    board.title = title;
    board.customTitle = custom;
    BoardItem item;
    item.id = QUuid::createUuid();
    item.text = QStringLiteral("n");
    item.w = 150;
    item.h = 120;
    board.items = {item};
    return board;
}

} // namespace

class TestReminderOpen : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pageAndFileAddresses();
    void storedBoardsOpenLater_data();
    void storedBoardsOpenLater();
    void todayKeys();
    void emptyKeyShowsTheBoardOnly();

private:
    void launch();
    // Declared before the delegate, so the home also outlives it when the members are destroyed
    // without cleanup().
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<AppDelegate> m_app;
    // One catcher serves every test function, which is why init() empties its list.
    UrlCatcher m_catcher;
};

void TestReminderOpen::init()
{
    m_home = std::make_unique<test::TempHome>();
    // The tour of this version was decided: no board show starts it.
    test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).setValue(TourState::kVersionKey, TourState::shared().version());
    // URL handlers are process-wide: from here until cleanup() unsets them, https and file
    // addresses go to the catcher and no browser or editor starts.
    for (const char *scheme : {"https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_catcher, "open");
    m_catcher.opened.clear();
}

void TestReminderOpen::cleanup()
{
    for (const char *scheme : {"https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    m_app.reset();
    m_home.reset();
}

// Not part of init(), because some tests must first write boards to the store that the delegate
// will find at launch.
void TestReminderOpen::launch()
{
    auto platform = Platform::createNull();
    platform->setNotifications(std::make_unique<NullNotifications>());
    m_app = std::make_unique<AppDelegate>(std::move(platform));
    m_app->launch();
}

void TestReminderOpen::pageAndFileAddresses()
{
    QTemporaryDir dir;
    const QString doc = dir.filePath(QStringLiteral("plan.txt"));
    const QString tool = dir.filePath(QStringLiteral("tool.sh"));
    const QString entry = dir.filePath(QStringLiteral("start.desktop"));
    for (const QString &path : {doc, tool, entry}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    // Only the script gets the execute bit. All three files have the same content, so the
    // different results below come from the permission or the file name.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    launch();

    m_app->openReminder(QStringLiteral("web:example.com/a/b?q=1#2"));
    m_app->openReminder(QStringLiteral("file:") + doc);
    m_app->openReminder(QStringLiteral("file:") + tool);
    m_app->openReminder(QStringLiteral("file:") + entry);
    // In the order of the calls: the page, the document itself, then the containing folder twice,
    // since neither the executable script nor the .desktop entry is opened directly.
    const QList<QUrl> expected{QUrl(QStringLiteral("https://example.com/a/b?q=1")),
                               QUrl::fromLocalFile(doc), QUrl::fromLocalFile(dir.path()),
                               QUrl::fromLocalFile(dir.path())};
    // Compared without waiting, so the addresses must be handed over before openReminder()
    // returns.
    QCOMPARE(m_catcher.opened, expected);
    // A key with an address opens no stored board.
    QTRY_VERIFY(m_app->boardVisible());
    // A stored board opens only after this delay; checking sooner would pass even if one were
    // about to open.
    QTest::qWait(AppDelegate::kOpenBoardDelayMs);
    QVERIFY(!m_app->state()->visiting());

    // The file has gone: its stored board opens instead.
    const QString gone = QStringLiteral("file:") + dir.filePath(QStringLiteral("gone.txt"));
    m_app->openReminder(gone);
    QTRY_VERIFY(m_app->state()->visiting());
    QCOMPARE(m_app->state()->openStoreKey(), gone);
    // Still the same four addresses: the missing file added neither itself nor its folder.
    QCOMPARE(m_catcher.opened, expected);
}

void TestReminderOpen::storedBoardsOpenLater_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("boardTitle");
    QTest::addColumn<QString>("customTitle"); // null: none
    QTest::addColumn<QString>("title");
    // The rows cover the order of choice: a custom title with text, then the board's own title,
    // then the fixed "Saved board".
    QTest::newRow("custom title") << "win:Editor|Plans" << "Plans" << "Mine" << "Mine";
    QTest::newRow("title") << "app:Editor#2" << "Editor" << QString() << "Editor";
    QTest::newRow("empty custom title") << "win:Editor|Plans" << "Plans" << QStringLiteral("") << "Plans";
    QTest::newRow("no title") << "app:Editor" << "" << QString() << "Saved board";
}

void TestReminderOpen::storedBoardsOpenLater()
{
    QFETCH(QString, key);
    QFETCH(QString, boardTitle);
    QFETCH(QString, customTitle);
    QFETCH(QString, title);
    // Only a null string means no custom title; an empty one is stored as a present but empty
    // value.
    const Board board = titled(boardTitle, customTitle.isNull() ? std::nullopt
                                                                : std::optional<QString>(customTitle));
    {
        // This store is gone before launch(), so the delegate has to get the board from what was
        // saved.
        BoardStore store;
        store.set(board, key);
    }
    launch();
    QElapsedTimer clock;
    clock.start();
    m_app->openReminder(key);
    // No event loop has run since the call, so this shows that the opening is deferred.
    QVERIFY(!m_app->state()->visiting());
    QTRY_VERIFY(m_app->state()->visiting());
    // The 50 ms of slack allow for a timer that fires slightly early.
    QVERIFY(clock.elapsed() >= AppDelegate::kOpenBoardDelayMs - 50);
    QCOMPARE(m_app->state()->openStoreKey(), key);
    QCOMPARE(m_app->state()->context().title, title);
    QCOMPARE(m_app->state()->context().subtitle, QStringLiteral("Saved board"));
    QCOMPARE(m_app->state()->board().items.size(), 1);
    QVERIFY(m_app->boardVisible());
    QVERIFY(m_catcher.opened.isEmpty());
}

void TestReminderOpen::todayKeys()
{
    const QString todayKey = AppState::todayContext(QDateTime::currentDateTime()).key;
    // Three days back gives a key that differs from today's.
    const QString earlierKey =
        AppState::todayContext(QDateTime::currentDateTime().addDays(-3)).key;
    {
        BoardStore store;
        store.set(titled(QStringLiteral("Today")), earlierKey);
    }
    launch();

    // Today's own key turns Today's board on.
    m_app->openReminder(todayKey);
    QTRY_VERIFY(m_app->state()->today());
    QVERIFY(m_app->boardVisible());
    QCOMPARE(m_app->state()->openStoreKey(), todayKey);

    // An earlier day's key opens that day's board, which holds the item.
    m_app->openReminder(earlierKey);
    QTRY_VERIFY(m_app->state()->visiting());
    QCOMPARE(m_app->state()->openStoreKey(), earlierKey);
    // Today's board was on from the step above, so opening the earlier day must also have turned
    // it off.
    QVERIFY(!m_app->state()->today());
    QCOMPARE(m_app->state()->board().items.size(), 1);
}

void TestReminderOpen::emptyKeyShowsTheBoardOnly()
{
    launch();
    const QString before = m_app->state()->openStoreKey();
    m_app->openReminder(QString());
    QTRY_VERIFY(m_app->boardVisible());
    // Lets the event loop run, so that a late change of board would show in the checks below.
    QTest::qWait(100);
    QVERIFY(!m_app->state()->visiting());
    QCOMPARE(m_app->state()->openStoreKey(), before);
    QVERIFY(m_catcher.opened.isEmpty());
}

QTEST_MAIN(TestReminderOpen)
#include "tst_reminderopen.moc"
