// Dictation's alerts on a real X display with a window manager: what they say, their buttons,
// and that "Open Settings" starts the sound settings through the launcher, never a shell.
// CORKLE_SCREENSHOT_DIR, when set, receives a screenshot of the microphone alert.

#include "speech/DictationFakes.h"

#include "app/DictationAlerts.h"
#include "harness/DesktopTestMain.h"
#include "harness/DesktopUser.h"
#include "harness/TestDesktop.h"
#include "speech/VoiceInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// The texts come back sorted, so a comparison does not depend on the order in which the box lists
// its buttons. The expected lists have to be in sorted order too: "Not Now" before "Open
// Settings".
QStringList buttonTexts(QMessageBox *box)
{
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

// The whole text has to match, case included; nullptr when no button has it.
QAbstractButton *button(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Dictation whose microphone start answers `answer`.
std::unique_ptr<VoiceInput> dictation(AudioEngine::StartResult answer, QStringList served = {QStringLiteral("en")})
{
    VoiceInput::Services s;
    s.recognizers = std::make_shared<FakeRecognizers>(served);
    // The factory keeps its own copy of `answer`, because it is called after this function has
    // returned.
    s.audio = [answer] { return std::make_unique<FakeAudio>(std::make_shared<FakeAudioLog>(), answer); };
    s.timers = std::make_shared<FakeTimers>();
    // Fixed languages and locale keep the outcome independent of the machine that runs the test.
    s.languages = [] { return QStringList{QStringLiteral("en-US")}; };
    s.systemLocale = [] { return QStringLiteral("en_US"); };
    return std::make_unique<VoiceInput>(std::move(s));
}

// Stands in for starting programs: each call is noted in order and answered with true, and no
// process starts. The launcher holds a pointer to this object, so the tests declare it before the
// alerts, which are then destroyed first.
struct Launches
{
    QList<QPair<QString, QStringList>> calls;
    DictationAlerts::Launcher launcher()
    {
        return [this](const QString &program, const QStringList &arguments) {
            calls.append({program, arguments});
            return true;
        };
    }
};

} // namespace

class TestDictationAlerts : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after each test function and each data row, also after a failed check has
    // left the function early. A box left open would otherwise be counted among the visible boxes
    // of a later test.
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w))
                delete w;
    }

    void microphoneAlertOpensSettings()
    {
        Launches launches;
        DictationAlerts alerts;
        alerts.setLauncher(launches.launcher());
        // The path is only compared with what the launcher noted, so the program need not be
        // installed.
        alerts.setSoundSettings(DictationAlerts::Program{QStringLiteral("/usr/bin/pavucontrol"), {}});
        auto voice = dictation(AudioEngine::StartResult::NoDevice);
        alerts.connectTo(*voice);
        QSignalSpy requests(voice.get(), &VoiceInput::microphoneAlertRequested);
        voice->toggle(QStringLiteral("typed"), [](const QString &) {});
        // The alert may need turns of the event loop after toggle() has returned, hence the wait.
        QTRY_VERIFY(alerts.current());
        QMessageBox *box = alerts.current();
        QVERIFY(!voice->listening());
        QCOMPARE(box->text(), QStringLiteral("Corkle can't hear you yet"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("Connect a microphone and make sure it isn't muted in your sound settings, "
                                "then press the mic again."));
        // Plain text is shown as it stands, never read as markup.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(buttonTexts(box), (QStringList{QStringLiteral("Not Now"), QStringLiteral("Open Settings")}));
        QTRY_VERIFY(box->isActiveWindow());
        // Only the horizontal centre is checked, with less than 40 pixels of play: on an available
        // area 1280 wide starting at 0 the centre is 639, so 600 to 678 pass.
        const QRect centre = box->screen()->availableGeometry();
        QVERIFY(qAbs(box->frameGeometry().center().x() - centre.center().x()) < 40);

        // One at a time: a second request brings the same alert forward.
        voice->toggle(QString(), [](const QString &) {});
        // The spy is what tells that the second request has come: the box is already open from the
        // first, so waiting for it would prove nothing.
        QTRY_COMPARE(requests.size(), 2);
        QVERIFY(!voice->listening());
        int boxes = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            boxes += qobject_cast<QMessageBox *>(w) && w->isVisible();
        QCOMPARE(boxes, 1);

        // A variable that is set but empty counts as unset.
        if (const QByteArray dir = qgetenv("CORKLE_SCREENSHOT_DIR"); !dir.isEmpty())
            DesktopUser().still().save(QString::fromLocal8Bit(dir) + QStringLiteral("/dictation-microphone-alert.png"));

        button(box, QStringLiteral("Open Settings"))->click();
        // Checked without waiting: the launch has to happen within click(), while the box may take
        // longer to go.
        QCOMPARE(launches.calls.size(), 1);
        QCOMPARE(launches.calls.at(0).first, QStringLiteral("/usr/bin/pavucontrol"));
        QTRY_VERIFY(!alerts.current());
    }

    void notNowDoesNothingMore()
    {
        Launches launches;
        DictationAlerts alerts;
        alerts.setLauncher(launches.launcher());
        // With a settings program set, a launch would be possible, so the empty list at the end
        // means something.
        alerts.setSoundSettings(DictationAlerts::Program{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}});
        alerts.showMicrophoneAlert();
        QVERIFY(alerts.current());
        button(alerts.current(), QStringLiteral("Not Now"))->click();
        QTRY_VERIFY(!alerts.current());
        QVERIFY(launches.calls.isEmpty());
    }

    void withoutSettingsProgramOnlyOk()
    {
        Launches launches;
        DictationAlerts alerts;
        alerts.setLauncher(launches.launcher());
        alerts.setSoundSettings(std::nullopt);
        alerts.showMicrophoneAlert();
        QVERIFY(alerts.current());
        QCOMPARE(buttonTexts(alerts.current()), QStringList{QStringLiteral("OK")});
        button(alerts.current(), QStringLiteral("OK"))->click();
        QTRY_VERIFY(!alerts.current());
        QVERIFY(launches.calls.isEmpty());
    }

    void unavailableAlertNamesTheCause()
    {
        DictationAlerts alerts;
        // The microphone would start here; with no language served, the recognizers are the only
        // cause left for the alert.
        auto voice = dictation(AudioEngine::StartResult::Started, {});
        alerts.connectTo(*voice);
        voice->toggle(QString(), [](const QString &) {});
        QTRY_VERIFY(alerts.current());
        QCOMPARE(alerts.current()->text(), QStringLiteral("Dictation isn't available"));
        QCOMPARE(alerts.current()->informativeText(), QStringLiteral("Corkle understands spoken English only."));
        QCOMPARE(buttonTexts(alerts.current()), QStringList{QStringLiteral("OK")});
    }

    void soundSettingsProgram_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // With both installed, gnome-control-center is expected, although pavucontrol comes first
        // in the list.
        QTest::newRow("both") << QStringList{QStringLiteral("pavucontrol"), QStringLiteral("gnome-control-center")}
                              << QStringLiteral("gnome-control-center") << QStringList{QStringLiteral("sound")};
        QTest::newRow("volume control") << QStringList{QStringLiteral("pavucontrol")}
                                        << QStringLiteral("pavucontrol") << QStringList();
        // An empty program stands for "nothing found"; the arguments of this row are not compared.
        QTest::newRow("none") << QStringList() << QString() << QStringList();
    }
    void soundSettingsProgram()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QTemporaryDir bin;
        for (const QString &name : installed) {
            QFile f(bin.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // An empty file with the executable bit is enough, as it is looked up and never run.
            f.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
        const QByteArray oldPath = qgetenv("PATH");
        // The temporary folder becomes the whole search path, so programs installed on the machine
        // cannot be found.
        qputenv("PATH", bin.path().toLocal8Bit());
        const auto found = DictationAlerts::findSoundSettings();
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // the changed PATH to the following rows.
        qputenv("PATH", oldPath);
        QCOMPARE(found.has_value(), !program.isEmpty());
        if (found) {
            // The result has to be the full path in the temporary folder, not the bare name.
            QCOMPARE(found->program, bin.filePath(program));
            QCOMPARE(found->arguments, arguments);
        }
    }
};

CORKLE_DESKTOP_TEST_MAIN(TestDictationAlerts, QApplication, corkle::test::TestDesktop::All, true)

#include "tst_dictationalerts.moc"
