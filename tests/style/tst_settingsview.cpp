// The settings panel: colour rows with one inline wheel, fit mode, hats, the usage switch, the
// tour button and what opens a saved export.
#include "harness/TestEnv.h"
#include "model/BoardUI.h"
#include "model/SettingsWriter.h"
#include "style/ColorWheelPicker.h"
#include "style/SettingsView.h"
#include "style/Swatch.h"
#include "style/WheelButton.h"
#include "update/ServiceAddress.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QSettings>
#include <QTest>

using namespace corkle;

namespace {

QString writeEntry(const QString &dir, const QString &file, const QByteArray &body)
{
    const QString path = dir + QLatin1Char('/') + file;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(body);
    return path;
}

// The order of the members matters: home is constructed before ui and destroyed after it, so the
// BoardUI lives entirely within the temporary home.
struct Panel
{
    test::TempHome home;
    BoardUI ui;
    int fitCalls = 0;
    // The callbacks capture this, so the Panel has to outlive the view that is given them. setFit
    // counts its calls and still passes the value on, which lets a test tell a repeated call from
    // a repeated value.
    SettingsView::Actions actions()
    {
        SettingsView::Actions a;
        a.fit = [this] { return ui.fit(); };
        a.setFit = [this](bool on) {
            ++fitCalls;
            ui.setFit(on);
        };
        return a;
    }
};

} // namespace

class TestSettingsView : public QObject
{
    Q_OBJECT
private slots:
    void oneInlineWheel();
    void swatchesAndHats();
    void fitAndSwitches();
    // Qt Test pairs this with usageSwitch by name and does not run it as a test of its own.
    void usageSwitch_data();
    void usageSwitch();
    void openWith();
};

void TestSettingsView::oneInlineWheel()
{
    Panel p;
    {
        // This view lives in an inner block, so it is gone before the second one is built. What
        // the second shows can then have come from the BoardUI alone.
        SettingsView view(p.ui, p.actions());
        view.show();
        QVERIFY(view.wheel(0)->isHidden() && view.wheel(1)->isHidden() && view.wheel(2)->isHidden());
        QTest::mouseClick(view.wheelButton(0), Qt::LeftButton, {}, QPoint(12, 12));
        QVERIFY(view.wheel(0)->isVisible());
        QVERIFY(view.wheelButton(0)->isOn());
        // One wheel at a time: opening the second row's wheel has to close the first row's without
        // another click there.
        QTest::mouseClick(view.wheelButton(1), Qt::LeftButton, {}, QPoint(12, 12));
        QVERIFY(view.wheel(0)->isHidden());
        QVERIFY(view.wheel(1)->isVisible());
        // A drag on the inline wheel writes the window colour.
        QTest::mouseClick(view.wheel(1), Qt::LeftButton, {}, QPoint(140, 70));
        // Red at full saturation: 0.15 of 255 is 38.25, and 38 is 26 in hexadecimal, hence
        // "260000".
        QCOMPARE(p.ui.windowColor(), QStringLiteral("260000")); // on dark: brightness 0.15
        flushSettings();
        QCOMPARE(test::SettingsOnDisk().value("windowColor").toString(), QStringLiteral("260000"));
    }
    // Kept across reopening.
    SettingsView again(p.ui, p.actions());
    again.show();
    QVERIFY(again.wheel(1)->isVisible());
    // A click on the button of the open wheel closes it and clears the remembered row, so a third
    // view would open with none.
    QTest::mouseClick(again.wheelButton(1), Qt::LeftButton, {}, QPoint(12, 12));
    QVERIFY(!p.ui.settingsWheel());
    QVERIFY(again.wheel(1)->isHidden());
}

void TestSettingsView::swatchesAndHats()
{
    Panel p;
    SettingsView view(p.ui, p.actions());
    // Collects every marked swatch instead of the first, so two marks in one row fail the
    // comparison as surely as none.
    auto marked = [&](int row) {
        QList<int> out;
        for (int i = 0; i < 6; ++i)
            if (static_cast<Swatch *>(view.swatch(row, i))->isMarked())
                out << i;
        return out;
    };
    QCOMPARE(marked(0), QList<int>{0}); // defaults are the first entries
    QTest::mouseClick(view.swatch(2, 3), Qt::LeftButton, {}, QPoint(12, 12));
    QCOMPARE(p.ui.iconColor(), QStringLiteral("9A3412"));
    QCOMPARE(marked(2), QList<int>{3});
    // The match is on the exact string, so a colour stored in another spelling is simply one that
    // no swatch stands for.
    p.ui.setBoardColor(QStringLiteral("1f2a44")); // lower case marks nothing
    QCOMPARE(marked(0), QList<int>{});

    auto chosenHats = [&] {
        QList<int> out;
        for (int i = 0; i < 6; ++i)
            if (view.hatButton(i)->property("chosen").toBool())
                out << i;
        return out;
    };
    QCOMPARE(chosenHats(), QList<int>{0});
    // The stored name is "crown" and "Crown" is just its tooltip, so this is an unknown hat. It
    // must not be shown as the first entry, which stands for no hat.
    p.ui.setHat(QStringLiteral("Crown")); // unknown: not even "None"
    QCOMPARE(chosenHats(), QList<int>{});
    QTest::mouseClick(view.hatButton(4), Qt::LeftButton);
    QCOMPARE(chosenHats(), QList<int>{4});
    QCOMPARE(p.ui.hat(), QStringLiteral("crown"));
    QCOMPARE(view.hatButton(4)->toolTip(), QStringLiteral("Crown"));
}

void TestSettingsView::fitAndSwitches()
{
    Panel p;
    SettingsView view(p.ui, p.actions());
    QVERIFY(view.fitButton(false)->isChecked());
    QTest::mouseClick(view.fitButton(true), Qt::LeftButton);
    QCOMPARE(p.fitCalls, 1);
    QVERIFY(p.ui.fit());
    // The count tells what the value can't: fit would be true either way, but a second call would
    // raise fitCalls to 2.
    QTest::mouseClick(view.fitButton(true), Qt::LeftButton); // already on: nothing
    QCOMPARE(p.fitCalls, 1);
    QTest::mouseClick(view.fitButton(false), Qt::LeftButton);
    QCOMPARE(p.fitCalls, 2);
    QVERIFY(!p.ui.fit());

    // The usage row of this build: on only when it has a service.
    QCOMPARE(view.usage()->switchButton()->isEnabled(), serviceAddressSet(serviceBase()));
    // Nothing is stored in this fresh home, so the switch stands at its default, which is on when
    // there is a service.
    QCOMPARE(view.usage()->switchButton()->isChecked(), serviceAddressSet(serviceBase()));

    QTest::mouseClick(view.liquidSwitch(), Qt::LeftButton);
    QVERIFY(!p.ui.liquidMotion());

    // The tour button closes the popover first.
    p.ui.setShowSettings(true);
    // Starts as true so that the test also fails if onTour is never called; only a callback that
    // finds the popover closed makes it false.
    bool settingsOpenAtTour = true;
    view.onTour = [&] { settingsOpenAtTour = p.ui.showSettings(); };
    QTest::mouseClick(view.tourButton(), Qt::LeftButton);
    QVERIFY(!settingsOpenAtTour);
}

void TestSettingsView::usageSwitch_data()
{
    QTest::addColumn<QString>("base");
    // An invalid QVariant means that no choice is stored, which is different from a stored false:
    // with a service the first gives on and the second off.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("detail"); // how the text under the title begins
    const QString service = QStringLiteral("https://service.corkle.example");
    const QString unset = QStringLiteral("https://service.corkle.invalid");
    const QString tells = QStringLiteral("Once a day Corkle tells service.corkle.example it's still installed.");
    const QString nothing = QStringLiteral("This copy of Corkle was built without a usage service, so nothing is sent.");
    QTest::newRow("service") << service << QVariant() << true << tells;
    QTest::newRow("service, switched off") << service << QVariant(false) << false << tells;
    QTest::newRow("left unset") << unset << QVariant() << false << nothing;
    // A stored true from an earlier copy must not show as on when there is no service to send to.
    QTest::newRow("left unset, switched on before") << unset << QVariant(true) << false << nothing;
}

// With a service the switch shows the stored choice (on when none) and writes each change;
// without one (a copy built with its address left unset) it is off, can't be turned on, leaves
// the stored choice alone and says that nothing is sent.
void TestSettingsView::usageSwitch()
{
    QFETCH(QString, base);
    QFETCH(QVariant, stored);
    QFETCH(bool, on);
    QFETCH(QString, detail);
    test::TempHome home;
    // Written before the toggle is built, so that the toggle finds it. An invalid value is skipped
    // to leave the key truly absent.
    if (stored.isValid())
        test::SettingsOnDisk().setValue("shareUsage", stored);
    const bool service = serviceAddressSet(QUrl(base));
    // Braces are needed: with round brackets this line would declare a function named usage that
    // takes a QUrl.
    UsageToggle usage{QUrl(base)};
    QAbstractButton *toggle = usage.switchButton();
    // All label texts are gathered and one has to begin with the expected detail, so the test
    // doesn't depend on which label holds it. On failure the whole list is printed.
    QStringList texts;
    for (const QLabel *label : usage.findChildren<QLabel *>())
        texts << label->text();
    QVERIFY2(std::any_of(texts.cbegin(), texts.cend(), [&](const QString &t) { return t.startsWith(detail); }),
             qPrintable(texts.join(QLatin1Char('\n'))));
    QCOMPARE(toggle->isEnabled(), service);
    QCOMPARE(toggle->isChecked(), on);

    QTest::mouseClick(toggle, Qt::LeftButton);
    flushSettings();
    if (!service) {
        QVERIFY(!toggle->isChecked());
        // Compared as strings, since a settings file may return a bool as text. An absent key and
        // an invalid QVariant both give an empty string, so the row without a stored choice holds
        // too.
        QCOMPARE(test::SettingsOnDisk().value("shareUsage").toString(), stored.toString());
        return;
    }
    // The first click stores the opposite of the starting state and the second brings it back, so
    // both directions are written whichever way the row began.
    QCOMPARE(test::SettingsOnDisk().value("shareUsage").toBool(), !on);
    QTest::mouseClick(toggle, Qt::LeftButton);
    flushSettings();
    QCOMPARE(test::SettingsOnDisk().value("shareUsage").toBool(), on);
    QCOMPARE(UsageToggle::share(), on);
}

void TestSettingsView::openWith()
{
    Panel p;
    QTemporaryDir apps;
    // The name carries markup on purpose, to show later that the button displays it letter for
    // letter. The two entries after it are unusable in different ways: one is a link, the other
    // has no Exec line.
    const QString editor = writeEntry(apps.path(), "editor.desktop",
                                      "[Desktop Entry]\nType=Application\nName=Plain <b>Editor</b>\nExec=editor %f\n");
    const QString link = writeEntry(apps.path(), "site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=x\n");
    const QString noExec = writeEntry(apps.path(), "broken.desktop", "[Desktop Entry]\nType=Application\nName=B\n");

    SettingsView view(p.ui, p.actions());
    std::optional<QString> answer;
    int panels = 0;
    bool settingsOpenAtPanel = true;
    // Takes the place of showing the dialog: it checks how the dialog was set up, deletes it and
    // answers at once, so the effect of a click can be checked on the next line.
    view.presentPanel = [&](QFileDialog *dialog, std::function<void(std::optional<QString>)> done) {
        ++panels;
        // Read while the panel is being presented, because the popover has to be closed by then
        // and not just after an answer.
        settingsOpenAtPanel = p.ui.showSettings();
        QCOMPARE(dialog->directory().absolutePath(), QStringLiteral("/usr/share/applications"));
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Use This App"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Which app should open your saved boards?"));
        delete dialog;
        done(answer);
    };
    auto choice = [&](int i) { return view.openChoiceButton(i); };
    auto tinted = [&](int i) { return choice(i)->property("tinted").toBool(); };

    // Absent: the file manager is tinted, the app button asks.
    QCOMPARE(p.ui.exportOpenWith(), QStringLiteral("finder"));
    QVERIFY(tinted(0) && !tinted(1) && !tinted(2));
    QCOMPARE(choice(2)->text(), QStringLiteral("Choose app…"));

    // Cancelled, or an entry that is no application: nothing changes.
    p.ui.setShowSettings(true);
    // No answer, a link and an entry without Exec, in that order. The count of 3 below proves that
    // the panel was really asked each time, so an unchanged setting is not due to a dead button.
    for (const std::optional<QString> &a : {std::optional<QString>(), std::optional<QString>(link),
                                            std::optional<QString>(noExec)}) {
        answer = a;
        QTest::mouseClick(choice(2), Qt::LeftButton);
        QCOMPARE(p.ui.exportOpenWith(), QStringLiteral("finder"));
    }
    QCOMPARE(panels, 3);
    QVERIFY(!settingsOpenAtPanel);

    // Chosen: its name, as plain text, tinted.
    answer = editor;
    QTest::mouseClick(choice(2), Qt::LeftButton);
    // The path of the entry is what is stored; the name on the button is read from the file.
    QCOMPARE(p.ui.exportOpenWith(), editor);
    flushSettings();
    QCOMPARE(test::SettingsOnDisk().value("exportOpenWith").toString(), editor);
    QCOMPARE(choice(2)->text(), QStringLiteral("Plain <b>Editor</b>"));
    QVERIFY(!tinted(0) && !tinted(1) && tinted(2));

    // Vanished: the file name without ".desktop".
    QFile::remove(editor);
    p.ui.setExportOpenWith(editor);
    // With no file left to read a name from, editor.desktop becomes "editor". The choice itself is
    // kept and stays tinted.
    QCOMPARE(choice(2)->text(), QStringLiteral("editor"));
    QVERIFY(tinted(2));

    QTest::mouseClick(choice(1), Qt::LeftButton);
    QCOMPARE(p.ui.exportOpenWith(), QStringLiteral("none"));
    QVERIFY(!tinted(0) && tinted(1) && !tinted(2));
    // Choosing another option drops the app, so its button goes back to asking and doesn't keep
    // the old name.
    QCOMPARE(choice(2)->text(), QStringLiteral("Choose app…"));
}

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
