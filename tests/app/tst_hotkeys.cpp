// The global hot keys on a private X11 display, pressed by XTest: the board toggle under every
// lock state, the search, and a key that another program holds first.

#include "harness/DesktopTestMain.h"

#include <QApplication>

#include "app/AppDelegate.h"
#include "app/BoardPanel.h"
#include "app/HotKeys.h"
#include "app/NoticeLine.h"
#include "app/Notifier.h"
#include "assistant/CorkleAI.h"
#include "model/BoardUI.h"
#include "harness/TestEnv.h"
#include "harness/TestX11Client.h"
#include "model/AppState.h"
#include "notes/AllNotesModel.h"
#include "platform/null/NullBackend.h"
#include "tour/TourState.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QLoggingCategory>
#include <QSettings>

using namespace corkle;

namespace {

constexpr uint32_t kControl = 0xffe3, kAlt = 0xffe9, kNumLock = 0xff7f, kCapsLock = 0xffe5;

// Counts the program's "grabbed again" lines (corkle.keys) and passes every message on.
QtMessageHandler g_next = nullptr;
int g_regrabs = 0;
void countRegrabs(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "corkle.keys") == 0 && message.contains(QLatin1String("grabbed again")))
        ++g_regrabs;
    g_next(type, context, message);
}

} // namespace

class TestHotKeys : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void boardToggleUnderEveryLock_data();
    void boardToggleUnderEveryLock();
    void searchOpensAllNotes();
    void keysHoldInCorkleWindows_data();
    void keysHoldInCorkleWindows();
    void keyHeldByAnotherProgram();
    void grabbedAgainWhenTheKeyboardChanges();

private:
    void launch();
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<test::TestX11Client> m_x;
    std::unique_ptr<AppDelegate> m_app;
};

void TestHotKeys::init()
{
    m_home = std::make_unique<test::TempHome>();
    // The tour of this version was decided: no board show starts it.
    test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle")).setValue(TourState::kVersionKey, TourState::shared().version());
    m_x = std::make_unique<test::TestX11Client>();
    QVERIFY(m_x->isValid());
}

void TestHotKeys::cleanup()
{
    CorkleAI::shared().setPanelOpen(false);
    CorkleAI::shared().setCloudOn(false);
    m_app.reset();
    Notifier::shared().setService(nullptr);
    m_x.reset();
    m_home.reset();
}

void TestHotKeys::launch()
{
    auto platform = Platform::create();
    QCOMPARE(platform->name(), QStringLiteral("x11"));
    platform->setNotifications(std::make_unique<NullNotifications>());
    m_app = std::make_unique<AppDelegate>(std::move(platform));
    m_app->launch();
    QVERIFY(HotKeys::shared().isAvailable());
}

void TestHotKeys::boardToggleUnderEveryLock_data()
{
    QTest::addColumn<QList<uint32_t>>("locks");
    QTest::newRow("no lock") << QList<uint32_t>{};
    QTest::newRow("NumLock") << QList<uint32_t>{kNumLock};
    QTest::newRow("CapsLock") << QList<uint32_t>{kCapsLock};
    QTest::newRow("both") << QList<uint32_t>{kNumLock, kCapsLock};
}

void TestHotKeys::boardToggleUnderEveryLock()
{
    QFETCH(QList<uint32_t>, locks);
    launch();
    // A tap switches a lock on; the second tap at the end switches it off again.
    for (const uint32_t lock : locks)
        m_x->pressChord({lock});
    auto unlock = qScopeGuard([&] {
        for (const uint32_t lock : locks)
            m_x->pressChord({lock});
    });

    m_x->pressChord({kControl, kAlt, 'p'});
    QTRY_VERIFY(m_app->boardVisible());
    QVERIFY(!m_app->isHiding());

    m_x->pressChord({kControl, kAlt, 'p'});
    QTRY_VERIFY(m_app->isHiding());
    // Pressed again while it shrinks away: it comes back.
    m_x->pressChord({kControl, kAlt, 'p'});
    QTRY_VERIFY(!m_app->isHiding());
    QVERIFY(m_app->boardVisible());
    QTest::qWait(AppDelegate::kOrderOutMs + 100);
    QVERIFY(m_app->boardVisible());
}

void TestHotKeys::searchOpensAllNotes()
{
    launch();
    m_x->pressChord({kControl, kAlt, 'k'});
    QTRY_VERIFY(m_app->boardUI().showAll());
    QVERIFY(m_app->boardVisible());
    QVERIFY(m_app->boardUI().allNotes->wantsSearchFocus());
}

void TestHotKeys::keysHoldInCorkleWindows_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<char>("letter");
    QTest::newRow("search from the board") << "board" << 'k';
    QTest::newRow("search from the assistant's input") << "assistant" << 'k';
    QTest::newRow("search from the settings") << "settings" << 'k';
    QTest::newRow("board key from the assistant's input") << "assistant" << 'p';
    QTest::newRow("board key from the all-notes search") << "all notes" << 'p';
}

// The keys hold while one of Corkle's own windows has the keyboard: the board, or a popup of
// it, which takes the whole keyboard while it shows.
void TestHotKeys::keysHoldInCorkleWindows()
{
    QFETCH(QString, where);
    QFETCH(char, letter);
    launch();
    m_app->showBoard();
    QWidget *board = m_app->boardPanel();
    QVERIFY(QTest::qWaitForWindowExposed(board));
    board->activateWindow();
    QTRY_VERIFY(board->isActiveWindow());
    if (where == QLatin1String("assistant")) {
        // The working area, with its input field, as a copy with a service shows it.
        CorkleAI::shared().relay().setBase(QUrl(QStringLiteral("https://service.corkle.example")));
        CorkleAI::shared().setCloudOn(true);
        CorkleAI::shared().setPanelOpen(true);
    } else if (where == QLatin1String("settings")) {
        m_app->boardUI().setShowSettings(true);
    } else if (where == QLatin1String("all notes")) {
        m_app->showAllNotes(true);
        QTRY_VERIFY(m_app->boardUI().showAll());
    }
    if (where == QLatin1String("assistant") || where == QLatin1String("settings")) {
        QTRY_VERIFY(QApplication::activePopupWidget());
        QVERIFY(QTest::qWaitForWindowExposed(QApplication::activePopupWidget()));
    }
    if (where == QLatin1String("assistant"))
        QTRY_VERIFY(qobject_cast<QPlainTextEdit *>(QApplication::focusWidget()));
    QVERIFY(m_app->boardVisible() && !m_app->isHiding());

    m_x->pressChord({kControl, kAlt, uint32_t(letter)});
    if (letter == 'k')
        QTRY_VERIFY(m_app->boardUI().showAll());
    else
        QTRY_VERIFY(m_app->isHiding());
}

void TestHotKeys::keyHeldByAnotherProgram()
{
    QVERIFY(m_x->grabHotKey('k'));
    QTest::ignoreMessage(QtWarningMsg, "\"Ctrl+Alt+K\" is used by another program");
    launch();
    QCOMPARE(HotKeys::shared().taken(), QStringList{"Ctrl+Alt+K"});
    // Reported once, naming the key.
    NoticeLine *line = m_app->noticeLine();
    QTRY_COMPARE(line->count(), 1);
    QCOMPARE(line->notices().first().title, QStringLiteral("A Corkle hot key is taken"));
    QVERIFY(line->notices().first().body.contains(QStringLiteral("Ctrl+Alt+K")));
    QVERIFY(line->notices().first().key.isEmpty());
    line->dismiss();
    m_app->hideBoard();
    QTRY_VERIFY(!m_app->boardVisible());

    // The key stays with its owner; the other keys work. The board key's press reaches the
    // program after the held one would have: once the board shows, the search key did nothing.
    m_x->pressChord({kControl, kAlt, 'k'});
    m_x->pressChord({kControl, kAlt, 'p'});
    QTRY_VERIFY(m_app->boardVisible());
    QVERIFY(!m_app->boardUI().showAll());
}

void TestHotKeys::grabbedAgainWhenTheKeyboardChanges()
{
    launch();
    // P also lands on a key that had no symbol: after the mapping change that key is grabbed too.
    const uint8_t spare = m_x->spareKeycode();
    if (!spare)
        QSKIP("no free key code on this keyboard");
    const uint8_t control = m_x->keycode(kControl), alt = m_x->keycode(kAlt);
    g_regrabs = 0;
    QLoggingCategory::setFilterRules(QStringLiteral("corkle.keys.debug=true"));
    g_next = qInstallMessageHandler(countRegrabs);
    auto restore = qScopeGuard([] {
        qInstallMessageHandler(g_next);
        QLoggingCategory::setFilterRules(QString());
    });
    m_x->pressCodes({control, alt, spare});

    // The mapping change reaches the program after that press; it grabs again.
    m_x->mapKey(spare, 'p');
    auto unmap = qScopeGuard([&] { m_x->mapKey(spare, 0); });
    QTRY_VERIFY_WITH_TIMEOUT(g_regrabs > 0, 10000);
    QVERIFY(!m_app->boardVisible()); // the press before the change did nothing
    m_x->pressCodes({control, alt, spare});
    QTRY_VERIFY(m_app->boardVisible());
}

CORKLE_DESKTOP_TEST_MAIN(TestHotKeys, QApplication, corkle::test::TestDesktop::All, false)
#include "tst_hotkeys.moc"
