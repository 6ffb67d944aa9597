// A copy built as `make run` builds it, with the service's address left unset, in the board
// window the application delegate builds, on a private X11 desktop with a window manager,
// clicked through XTest. Nothing blames the connection, and nothing is sent or made for the
// service:
// - the assistant button opens a card that says this copy was built without the AI service,
//   with no "Turn on AI" and no privacy link;
// - the face's menu ▸ "Check for Updates…" says this copy has no update service;
// - ⋯ ▸ "Settings…": the usage report's switch is off and can't be turned on, and its text says
//   that nothing is sent; nothing was made or stored for a report.
// With CORKLE_SCREENSHOT=path the screen is saved as path-assistant.png, path-update.png and
// path-settings.png.

#include "aipanel/AIMenuButton.h"
#include "aipanel/AIPanel.h"
#include "app/AppDelegate.h"
#include "app/BoardPanel.h"
#include "app/IconPanel.h"
#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "board/Toolbar.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/TestDesktop.h"
#include "harness/TestEnv.h"
#include "platform/null/NullBackend.h"
#include "style/SettingsView.h"
#include "tour/TourState.h"
#include "ui/Popover.h"
#include "ui/TourTargets.h"
#include "update/ServiceAddress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <functional>

using namespace corkle;

namespace {

QPoint middleOf(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

// The shown widget of that type, or none.
template <typename T>
T *shownWidget()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *found = qobject_cast<T *>(w); found && found->isVisible())
            return found;
    }
    return nullptr;
}

QStringList labelTexts(const QWidget *w)
{
    QStringList texts;
    for (const QLabel *label : w->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

class TestWithoutService : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void saysSoEverywhere();

private:
    bool clickFor(const std::function<QPoint()> &at, const std::function<bool()> &done,
                  bool right = false);
    void shoot(const char *suffix);

    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<test::DesktopUser> m_user;
    std::unique_ptr<AppDelegate> m_app;
};

void TestWithoutService::init()
{
    QApplication::setOrganizationName(QStringLiteral("Corkle"));
    QApplication::setApplicationName(QStringLiteral("Corkle"));
    m_home = std::make_unique<test::TempHome>();
    m_user = std::make_unique<test::DesktopUser>();
}

void TestWithoutService::cleanup()
{
    m_app.reset();
    m_user.reset();
    m_home.reset();
}

bool TestWithoutService::clickFor(const std::function<QPoint()> &at, const std::function<bool()> &done,
                                  bool right)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Aimed by the toolkit's coordinates: once the X server has the window there too.
        if (const QWidget *target = QApplication::widgetAt(at()))
            (void)QTest::qWaitFor([&] { return m_user->placed(target->window()->windowHandle()); }, 5000);
        if (right)
            m_user->rightClick(at());
        else
            m_user->click(at());
        if (QTest::qWaitFor(done, 5000))
            return true;
    }
    return false;
}

void TestWithoutService::shoot(const char *suffix)
{
    const QString path = QString::fromLocal8Bit(qgetenv("CORKLE_SCREENSHOT"));
    if (!path.isEmpty())
        m_user->still().save(path + QLatin1String(suffix));
}

void TestWithoutService::saysSoEverywhere()
{
    if (serviceAddressSet())
        QSKIP("this copy was built with a service's address");
    test::SettingsOnDisk().setValue(QStringLiteral("axDontAsk"), true);
    test::SettingsOnDisk().setValue(TourState::kVersionKey, TourState::shared().version());
    auto platform = Platform::createNull();
    platform->setNotifications(std::make_unique<NullNotifications>());
    m_app = std::make_unique<AppDelegate>(std::move(platform));
    m_app->launch();
    m_app->showBoard();
    auto *view = static_cast<BoardView *>(m_app->boardPanel()->content());
    QVERIFY(QTest::qWaitForWindowExposed(m_app->boardPanel()));
    QTRY_VERIFY(!view->animating());

    // The assistant: the card of a copy without the service, also with a consent stored before.
    CorkleAI::shared().setCloudOn(true);
    auto *button = qobject_cast<AIMenuButton *>(TourTargets::shared().target(QStringLiteral("ai")));
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    AIPanel *panel = button->panel();
    QVERIFY(clickFor([&] { return middleOf(button); }, [&] { return button->popover()->isVisible(); }));
    QVERIFY(QTest::qWaitForWindowExposed(button->popover()));
    AIConsentCard *card = panel->consentCard();
    QTRY_VERIFY(card->isVisible());
    QVERIFY(panel->workingArea()->isHidden());
    QVERIFY(card->turnOnButton()->isHidden());
    QVERIFY(card->privacyButton()->isHidden());
    const QString said = card->lines().join(QLatin1Char('\n'));
    QVERIFY2(said.contains(QStringLiteral("built without the AI service")), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("internet")), qPrintable(said));
    shoot("-assistant.png");
    QVERIFY(clickFor([&] { return middleOf(panel->closeButton()); }, [&] { return !button->popover()->isVisible(); }));

    // The face's menu ▸ "Check for Updates…": the alert names the missing service.
    const auto menu = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    QVERIFY(clickFor([&] { return middleOf(m_app->iconPanel()); }, [&] { return menu() && menu()->isVisible(); },
                     true));
    QAction *check = nullptr;
    for (QAction *action : menu()->actions()) {
        if (action->text() == QStringLiteral("Check for Updates…"))
            check = action;
    }
    QVERIFY(check);
    QMenu *opened = menu();
    QVERIFY(clickFor([&] { return opened->mapToGlobal(opened->actionGeometry(check).center()); },
                     [&] { return shownWidget<QMessageBox>() != nullptr; }));
    QMessageBox *box = shownWidget<QMessageBox>();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->text(), QStringLiteral("Can't check for updates"));
    QCOMPARE(box->informativeText(), QStringLiteral("This copy of Corkle was built without an update service."));
    QTRY_VERIFY(m_user->shown(QStringLiteral("Can't check for updates")).has_value());
    shoot("-update.png");
    QAbstractButton *ok = box->button(QMessageBox::Ok);
    QVERIFY(ok);
    QVERIFY(clickFor([&] { return middleOf(ok); }, [&] { return shownWidget<QMessageBox>() == nullptr; }));

    // ⋯ ▸ "Settings…": the usage report is off, can't be turned on, and says nothing is sent.
    if (!m_app->boardVisible())
        m_app->showBoard();
    QTRY_VERIFY(m_app->boardPanel()->isVisible() && !view->animating());
    QWidget *more = TourTargets::shared().target(QStringLiteral("more"));
    QVERIFY(more);
    GroupRow *settingsRow = view->toolbar()->row(QStringLiteral("Settings…"));
    QVERIFY(settingsRow);
    QVERIFY(clickFor([&] { return middleOf(more); }, [&] { return settingsRow->isVisible(); }));
    QVERIFY(clickFor([&] { return middleOf(settingsRow); }, [&] { return shownWidget<SettingsView>() != nullptr; }));
    SettingsView *settings = shownWidget<SettingsView>();
    UsageToggle *usage = settings->usage();
    QVERIFY(!usage->switchButton()->isChecked());
    QVERIFY(!usage->switchButton()->isEnabled());
    const QStringList texts = labelTexts(usage);
    QVERIFY2(texts.contains(QStringLiteral("This copy of Corkle was built without a usage service, so nothing is sent.")),
             qPrintable(texts.join(QLatin1Char('\n'))));
    // Scrolled to, as the user would, for a look.
    const auto whole = [&] { return usage->visibleRegion().boundingRect() == usage->rect(); };
    for (int turn = 0; turn < 10 && !whole(); ++turn) {
        m_user->move(middleOf(settings->window()));
        m_user->wheel(3);
        (void)QTest::qWaitFor(whole, 1000);
    }
    QVERIFY(whole());
    shoot("-settings.png");

    // Nothing was made or stored for a report.
    for (const char *key : {"installID", "firstOpen", "lastPingDay", "shareUsage"})
        QVERIFY2(!test::SettingsOnDisk().contains(QLatin1String(key)), key);
}

CORKLE_DESKTOP_TEST_MAIN(TestWithoutService, QApplication, corkle::test::TestDesktop::All, true)

#include "tst_withoutservice.moc"
