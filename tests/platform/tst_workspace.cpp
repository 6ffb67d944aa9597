// Opening and revealing through the desktop: desktop entry commands, the rules on what may be
// run, and the file manager on a private session bus.

#include "harness/TestDesktop.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QtTest>

using namespace corkle;

// Stands in for the file manager's service.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Grows with every call, so a comparison against it covers all calls made so far.
    QStringList shown;
public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

// Checks command splitting, desktop entry parsing and launch rules as plain functions, then drives
// a DesktopWorkspace whose launcher only records. The tests share m_started, which init() empties
// before each one, and one private desktop whose bus lives for the whole run.
class TestWorkspace : public QObject
{
    Q_OBJECT
    test::TestDesktop m_desktop;
    QStringList m_started;

    // The launcher captures this, so each launch lands in m_started as one string: program "ed"
    // with argument "--x" becomes "ed|--x". Returning true reports the launch as successful,
    // though no process starts.
    DesktopWorkspace recording()
    {
        return DesktopWorkspace([this](const QString &program, const QStringList &args) {
            m_started << (QStringList{program} + args).join(u'|');
            return true;
        });
    }

private slots:
    void initTestCase() { CORKLE_START_DESKTOP(m_desktop, test::TestDesktop::Bus); }
    void init() { m_started.clear(); }

    void execSplitting_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("argv");
        const QString f = QStringLiteral("/tmp/my file.md");
        QTest::newRow("%f") << "editor %f" << QStringList{"editor", f};
        // %i and %c vanish without leaving empty arguments, while %U becomes the file, giving
        // three entries.
        QTest::newRow("%U and others dropped") << "editor --new %i %U %c" << QStringList{"editor", "--new", f};
        QTest::newRow("appended when absent") << "editor --wait" << QStringList{"editor", "--wait", f};
        QTest::newRow("%% is a percent") << "tool 100%% %F" << QStringList{"tool", "100%", f};
        // Inside double quotes a backslash escapes a quote, a backslash or a dollar sign, and
        // spaces don't split.
        QTest::newRow("quoted") << "\"/opt/My App/run\" \"a \\\"b\\\" \\\\ \\$x\" %u" << QStringList{"/opt/My App/run", "a \"b\" \\ $x", f};
        QTest::newRow("empty quoted argument kept") << "run \"\" %f" << QStringList{"run", "", f};
        QTest::newRow("code inside an argument") << "run --file=%f" << QStringList{"run", "--file=" + f};
        // Single quotes don't group and the semicolon ends nothing: each is ordinary text, split
        // at spaces.
        QTest::newRow("no shell") << "sh -c 'rm x' ; %f" << QStringList{"sh", "-c", "'rm", "x'", ";", f};
        // A malformed line yields an empty list, not the part read before the error.
        QTest::newRow("unterminated quote") << "run \"oops %f" << QStringList{};
        // With the codes dropped no program is left, so the file isn't appended either; otherwise
        // it would become the program.
        QTest::newRow("only codes") << "%i %c" << QStringList{};
    }
    void execSplitting()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, argv);
        QCOMPARE(corkle::execArguments(exec, QStringLiteral("/tmp/my file.md")), argv);
    }

    void desktopEntries()
    {
        QTemporaryDir dir;
        const auto write = [&](const QString &name, const QByteArray &text) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(text);
            return f.fileName();
        };
        // The first Exec sits in another group and Exec[de] is localised; neither may win. Two
        // unescaping passes apply: the file's four backslashes become two when the entry is read,
        // and one when execArguments handles the quotes. Likewise \s becomes a space, which then
        // separates arguments.
        const QString app = write("ed.desktop", "[Desktop Action x]\nExec=wrong\n[Desktop Entry]\nName=Ed\n"
                                                "Exec[de]=falsch\nExec=ed\\s--x \"a\\\\\\\\b\" %f\nType=Application\n");
        QCOMPARE(desktopEntryExec(app), std::optional<QString>(QStringLiteral("ed --x \"a\\\\b\" %f")));
        QCOMPARE(execArguments(*desktopEntryExec(app), QStringLiteral("/f")), (QStringList{"ed", "--x", "a\\b", "/f"}));
        QCOMPARE(desktopEntryExec(write("link.desktop", "[Desktop Entry]\nType=Link\nExec=x\n")), std::nullopt);
        // Same kind of content as a valid entry, so only the file name can cause the refusal.
        QCOMPARE(desktopEntryExec(write("ed.txt", "[Desktop Entry]\nType=Application\nExec=x\n")), std::nullopt);
        QCOMPARE(desktopEntryExec(dir.filePath("gone.desktop")), std::nullopt);

        DesktopWorkspace ws = recording();
        QVERIFY(ws.openWith(app, QStringLiteral("/f")));
        QCOMPARE(m_started, QStringList{"ed|--x|a\\b|/f"});
        QVERIFY(!ws.openWith(dir.filePath("ed.txt"), QStringLiteral("/f")));
    }

    void programsAreRevealedNotRun()
    {
        QTemporaryDir dir;
        const QString doc = dir.filePath("notes.md"), script = dir.filePath("run.sh"), entry = dir.filePath("x.desktop");
        for (const QString &path : {doc, script, entry}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Only the group may execute, not the owner, so a test of the owner's bit alone would miss
        // this script. The desktop entry has no execute bit and is empty, so its name must decide.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeGroup);
        QVERIFY(Workspace::isLaunchable(script));
        QVERIFY(Workspace::isLaunchable(entry));
        QVERIFY(!Workspace::isLaunchable(doc));
        QVERIFY(!Workspace::isLaunchable(dir.path())); // folders open

        // No file manager on this bus: revealing falls back to opening the folder.
        DesktopWorkspace ws = recording();
        ws.openFile(doc);
        ws.openFile(dir.path());
        ws.openFile(script);
        ws.openFile(entry);
        // Polled because the fallback launches may come after openFile() returns.
        QTRY_COMPARE(m_started.size(), 4);
        QCOMPARE(m_started.mid(0, 2), (QStringList{"xdg-open|" + doc, "xdg-open|" + dir.path()}));
        // The script and the entry each lead to their folder, never to their own path.
        QCOMPARE(m_started.mid(2), (QStringList{"xdg-open|" + dir.path(), "xdg-open|" + dir.path()}));

        QVERIFY(!ws.openUrl(QUrl(QStringLiteral("javascript:alert(1)"))));
        QVERIFY(!ws.openUrl(QUrl(QStringLiteral("file:///etc/passwd"))));
    }

    void revealAsksTheFileManager()
    {
        // A separate named connection plays the service's side of the private bus.
        QDBusConnection fm = QDBusConnection::connectToBus(m_desktop.busAddress(), QStringLiteral("fm"));
        FakeFileManager manager;
        // The object is registered before the name, so whoever sees the name can already call it.
        QVERIFY(fm.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(fm.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        DesktopWorkspace ws = recording();
        ws.reveal(QStringLiteral("/tmp/export dir/a.md"), QStringLiteral("/tmp/export dir"));
        QTRY_COMPARE(manager.shown, QStringList{"file:///tmp/export%20dir/a.md"});
        // Leaves time for a late fallback launch, which the next check would catch.
        QTest::qWait(50);
        QVERIFY(m_started.isEmpty());
        // Giving up the name makes the same reveal() call fall back to opening the folder passed
        // as its second argument.
        fm.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));

        ws.reveal(QStringLiteral("/tmp/export dir/a.md"), QStringLiteral("/tmp/export dir"));
        QTRY_COMPARE(m_started, QStringList{"xdg-open|/tmp/export dir"});
    }
};

QTEST_GUILESS_MAIN(TestWorkspace)
#include "tst_workspace.moc"
