// Markdown export: every board into a folder, the open board to the clipboard or a file, and
// what happens to a saved file.

#include "FakeWorkspace.h"
#include "model/AppState.h"
#include "model/AppStateFixture.h"
#include "notes/MarkdownExport.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

using QHashStringInt = QHash<QString, int>;

namespace {

// Every board carries one note. A null title makes it an untitled board, whose file name then
// comes from its key.
Board titled(const QString &title)
{
    Board b = boardWith({QStringLiteral("a note")});
    b.title = title;
    return b;
}

// The file is closed when f goes out of scope, so the bytes are on disk once this returns. QVERIFY
// in a helper records the failure but leaves only the helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The marker keeps a file that cannot be opened apart from one that is merely empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Which of several clashing titles keeps the plain name depends on the order of the map, so
// spelling and order are levelled before comparing.
QStringList lowerSorted(QStringList names)
{
    for (QString &n : names)
        n = n.toLower();
    names.sort();
    return names;
}

// Polls the visible top-level widgets for up to 3 seconds with the event loop running, which lets
// panels opened later appear. Returns null on timeout. If several match, the last one listed wins,
// so a test with two file dialogs open has to tell them apart itself. The caller does not own the
// result.
template<typename T>
T *waitForTopLevel()
{
    T *found = nullptr;
    const auto look = [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
                found = t;
        }
        return found != nullptr;
    };
    if (!QTest::qWaitFor(look, 3000))
        return nullptr;
    return found;
}

// A board window that counts the presses it is given.
struct PressCounter : QWidget
{
    int presses = 0;
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

// Slots with a _data partner run once for each row of that partner; the others run once.
class TestExport : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test. QSettings and the application's standard paths are derived
    // from these two names, so they have to be set before anything reads settings.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Corkle"));
        QCoreApplication::setApplicationName(QStringLiteral("Corkle"));
    }

    // Titles that differ only in case count as the same name, because they would be one file on a
    // file system that ignores case. Each later one gets the next free number: 2, then 3.
    void namesInOneRun()
    {
        QTemporaryDir out, pictures;
        BoardMap boards;
        boards.insert(QStringLiteral("web:a.org/"), titled(QStringLiteral("Notes")));
        boards.insert(QStringLiteral("web:b.org/"), titled(QStringLiteral("notes")));
        boards.insert(QStringLiteral("web:c.org/"), titled(QStringLiteral("NOTES")));
        const auto r = MarkdownExport::writeAll(out.path(), boards, pictures.path());
        QCOMPARE(r.failed, 0);
        QCOMPARE(r.files, 3);
        QCOMPARE(lowerSorted(r.names), (QStringList{"notes 2.md", "notes 3.md", "notes.md"}));
        // The images folder is created even though none of these boards has a picture.
        QVERIFY(QDir(r.root).exists(QStringLiteral("images")));

        // An untitled board whose key cleans to a taken name is numbered from "Board".
        BoardMap untitled;
        // Both keys clean to "a". The first one taken becomes "a.md"; the second does not become
        // "a 2.md" but falls back to "Board 2.md".
        untitled.insert(QStringLiteral("a/"), titled(QString()));
        untitled.insert(QStringLiteral("a:"), titled(QString()));
        QTemporaryDir out2;
        QCOMPARE(lowerSorted(MarkdownExport::writeAll(out2.path(), untitled, pictures.path()).names),
                 (QStringList{"a.md", "board 2.md"}));
    }

    // Boards of a context with tabs are named as their tabs show them, after the context; the
    // heading says the same. Tab numbers come from the keys, whatever order the store keeps.
    void tabsNameTheirBoards_data()
    {
        QTest::addColumn<QHash<QString, int>>("tabCounts");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("expected"); // file name|heading, sorted by file name

        // Every board in these rows is titled "Desktop", so the expected names differ only by what
        // the tabs add after this prefix.
        const QString d = QStringLiteral("Desktop \u2014 ");
        // The number after # in a key is the tab's number, and a key without one is tab 1. The
        // keys are listed out of order on purpose. "app:Other" has the same title but no tabs, so
        // it stays plain "Desktop.md" without a clash.
        QTest::newRow("three tabs")
            << QHash<QString, int>{{QStringLiteral("desktop"), 3}}
            << QStringList{"desktop#3", "desktop#2", "desktop", "app:Other"}
            << QStringList{d + "Board 1.md|# " + d + "Board 1", d + "Board 2.md|# " + d + "Board 2",
                           d + "Board 3.md|# " + d + "Board 3", "Desktop.md|# Desktop"};
        // No count kept: a stored later board shows the context has tabs.
        QTest::newRow("keys only")
            << QHash<QString, int>{} << QStringList{"desktop#3", "desktop"}
            << QStringList{d + "Board 1.md|# " + d + "Board 1", d + "Board 3.md|# " + d + "Board 3"};
        // Counted tabs whose later boards are empty and not stored.
        QTest::newRow("count only")
            << QHash<QString, int>{{QStringLiteral("desktop"), 2}} << QStringList{"desktop"}
            << QStringList{d + "Board 1.md|# " + d + "Board 1"};
        // A single tab adds nothing to the name, so the two "Desktop" boards really do clash. The
        // number goes into the file name only; both headings stay "# Desktop".
        QTest::newRow("one tab") << QHash<QString, int>{{QStringLiteral("desktop"), 1}}
                                 << QStringList{"desktop", "app:Other"}
                                 << QStringList{"Desktop 2.md|# Desktop", "Desktop.md|# Desktop"};
        // A custom tab title; a title with a slash stays out of the path; a real collision numbers.
        QTest::newRow("custom titles")
            << QHash<QString, int>{{QStringLiteral("desktop"), 3}}
            << QStringList{"desktop", "desktop#2=Plans", "desktop#3=a/b", "app:x=Desktop \u2014 Plans"}
            << QStringList{d + "a b.md|# " + d + "a/b", d + "Board 1.md|# " + d + "Board 1",
                           d + "Plans 2.md|# " + d + "Plans", d + "Plans.md|# " + d + "Plans"};
    }
    void tabsNameTheirBoards()
    {
        // QFETCH is a macro and would split QHash<QString, int> at its comma, hence the alias for
        // the type.
        QFETCH(QHashStringInt, tabCounts);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, expected);
        QTemporaryDir out, pictures;
        BoardMap boards;
        for (const QString &entry : keys) {
            Board b = titled(QStringLiteral("Desktop"));
            // An entry is a key, optionally followed by = and a custom tab title:
            // "desktop#2=Plans" gives the key "desktop#2" and the title "Plans".
            const QString key = entry.section(u'=', 0, 0);
            if (entry.contains(u'='))
                b.customTitle = entry.section(u'=', 1);
            boards.insert(key, b);
        }
        const auto r = MarkdownExport::writeAll(out.path(), boards, pictures.path(), tabCounts);
        QCOMPARE(r.failed, 0);
        QStringList got;
        // Joins each file name with the first line of that file, which is its heading, to match
        // the form of the expected column.
        for (const QString &name : r.names)
            got << name + u'|' + QString::fromUtf8(readFile(r.root + u'/' + name)).section(u'\n', 0, 0);
        got.sort();
        // The collision's order depends on the store's order: only the set of names is fixed.
        if (QTest::currentDataTag() == QLatin1String("custom titles")) {
            // Either of the two "Plans" boards may get the number. Both lists are reduced to the
            // unnumbered name, leaving two equal entries in each, and the check after that makes
            // sure one file really was numbered.
            got.replaceInStrings(QStringLiteral("Plans 2.md"), QStringLiteral("Plans.md"));
            expected.replaceInStrings(QStringLiteral("Plans 2.md"), QStringLiteral("Plans.md"));
            QVERIFY(r.names.contains(QStringLiteral("Desktop \u2014 Plans 2.md")));
        }
        // Sorted here because the replacement above can change the order, and so that a row need
        // not list its names in exact sort order.
        expected.sort();
        QCOMPARE(got, expected);
    }

    // Save all on the program's state: three tabs of the desktop, the files named as the tab
    // strip names them.
    void saveAllNamesTabs()
    {
        StateFixture f;
        FakeWorkspace ws;
        QTemporaryDir dir;
        AppState &state = f.state();
        state.setBoard(boardWith({QStringLiteral("first")}));
        // addTab() also makes the new tab the current one, so each setBoard() below fills a
        // different tab.
        state.addTab();
        state.setBoard(boardWith({QStringLiteral("second")}));
        state.addTab();
        state.setBoard(boardWith({QStringLiteral("third")}));
        QCOMPARE(state.tabCount(), 3);
        QStringList expected;
        // The expected names are taken from the state's own tab titles and not spelled out, so the
        // test compares the export with the tab strip itself.
        for (int i = 0; i < 3; ++i)
            expected << state.context().title + QStringLiteral(" \u2014 ") + state.tabTitle(i);
        // The result arrives through a callback that may run after exportInto() returns. The
        // optional stays empty until then, and the wait below keeps the event loop running.
        std::optional<MarkdownExport::ExportResult> result;
        MarkdownExport::exportInto(state, dir.path(), [&](const MarkdownExport::ExportResult &r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->failed, 0);
        QStringList names = result->names;
        names.sort();
        QCOMPARE(names, (QStringList{expected[0] + ".md", expected[1] + ".md", expected[2] + ".md"}));
        // Note i belongs to tab i, so a file with the right name but another tab's board is caught
        // as well.
        const QStringList notes{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
        for (int i = 0; i < 3; ++i) {
            const QString md = QString::fromUtf8(readFile(result->root + u'/' + expected[i] + ".md"));
            QVERIFY2(md.startsWith(QStringLiteral("# ") + expected[i] + u'\n'), qPrintable(md));
            QVERIFY2(md.contains(QStringLiteral("- ") + notes[i] + u'\n'), qPrintable(md));
        }
    }

    void existingExportFolderIsReused()
    {
        QTemporaryDir out, pictures;
        const QString root = out.filePath(QStringLiteral("Corkle export"));
        // Sets up a folder left by an earlier export, holding a stranger's file, a picture with
        // other content and an older version of the board.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/images")));
        writeFile(root + QStringLiteral("/other.txt"), "mine");
        writeFile(root + QStringLiteral("/images/p.png"), "earlier");
        writeFile(root + QStringLiteral("/Plan.md"), "old text");
        // Owner-only access, so that a rewrite which fell back to default permissions would show
        // up below.
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/Plan.md"), QFile::ReadOwner | QFile::WriteOwner));
        writeFile(pictures.filePath(QStringLiteral("p.png")), "picture");
        writeFile(pictures.filePath(QStringLiteral("q.png")), "second");
        // Lies beside the export folder, where "../secret.png" leads when read from that folder.
        writeFile(out.filePath(QStringLiteral("secret.png")), "not for export");

        Board plan = titled(QStringLiteral("Plan"));
        // Four cases: a picture already exported, a new one, a name that climbs out of the folder,
        // and a name with no file behind it.
        for (const QString &name : {QStringLiteral("p.png"), QStringLiteral("q.png"), QStringLiteral("../secret.png"),
                                    QStringLiteral("missing.png")}) {
            BoardItem image = noteItem(QString(), 10, 200, 100, 100, BoardItem::Kind::Image);
            image.image = name;
            plan.items << image;
        }
        BoardMap boards;
        boards.insert(QStringLiteral("app:plan"), plan);
        const auto r = MarkdownExport::writeAll(out.path(), boards, pictures.path());
        QCOMPARE(r.failed, 0);
        // p.png counts as a file although the copy already there is kept. The climbing name and
        // the missing picture add neither to files nor to failed.
        QCOMPARE(r.files, 3); // the board and the two pictures in the store
        QCOMPARE(readFile(root + QStringLiteral("/other.txt")), QByteArray("mine"));
        // Pictures and boards are treated differently: an exported picture of the same name is
        // left alone, while Plan.md is written anew.
        QCOMPARE(readFile(root + QStringLiteral("/images/p.png")), QByteArray("earlier"));
        QCOMPARE(readFile(root + QStringLiteral("/images/q.png")), QByteArray("second"));
        QVERIFY(!QFile::exists(root + QStringLiteral("/secret.png")));
        QVERIFY(!QFile::exists(root + QStringLiteral("/images/secret.png")));
        // Refreshed in place, with the mode it had.
        QCOMPARE(QFileInfo(root + QStringLiteral("/Plan.md")).permissions()
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFileDevice::Permissions());
        const QString md = QString::fromUtf8(readFile(root + QStringLiteral("/Plan.md")));
        // The list keeps one line for each picture. A name with a path in it is reduced to
        // "(image)" with no link, whereas a plain name is linked even when its file is missing.
        QVERIFY(md.contains(QStringLiteral("- ![image](images/p.png)\n- ![image](images/q.png)\n- (image)\n- ![image](images/missing.png)\n")));
    }

    // Links planted in a shared export folder aim nowhere: a board file that is a link is
    // replaced by the file and its target stays as it was, a dangling one creates nothing, and
    // an "images" or "Corkle export" link to another folder receives nothing.
    void plantedLinksAreNotFollowed()
    {
        QTemporaryDir out, pictures, elsewhere;
        const QString root = out.filePath(QStringLiteral("Corkle export"));
        QVERIFY(QDir().mkpath(root));
        const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
        writeFile(victim, "the user's own file");
        // QFile::link() takes the target first and the name of the link second.
        QVERIFY(QFile::link(victim, root + QStringLiteral("/Shopping.md")));
        // The target does not exist. Writing through this link would create it, which is checked
        // for below.
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("created.txt")), root + QStringLiteral("/Trips.md")));
        QVERIFY(QFile::link(elsewhere.path(), root + QStringLiteral("/images")));
        writeFile(pictures.filePath(QStringLiteral("p.png")), "picture");

        Board shopping = titled(QStringLiteral("Shopping"));
        BoardItem image = noteItem(QString(), 10, 200, 100, 100, BoardItem::Kind::Image);
        image.image = QStringLiteral("p.png");
        shopping.items << image;
        BoardMap boards;
        boards.insert(QStringLiteral("app:a"), shopping);
        boards.insert(QStringLiteral("app:b"), titled(QStringLiteral("Trips")));
        const auto r = MarkdownExport::writeAll(out.path(), boards, pictures.path());
        QCOMPARE(readFile(victim), QByteArray("the user's own file"));
        QVERIFY(!QFileInfo::exists(elsewhere.filePath(QStringLiteral("created.txt"))));
        QVERIFY(!QFileInfo::exists(elsewhere.filePath(QStringLiteral("p.png"))));
        // Two boards and one picture. files counts what was attempted, so the picture that failed
        // is included.
        QCOMPARE(r.files, 3);
        QCOMPARE(r.failed, 1); // the picture: "images" is no folder of the export's
        for (const QString &name : {QStringLiteral("Shopping.md"), QStringLiteral("Trips.md")}) {
            const QFileInfo written(root + u'/' + name);
            // isFile() follows a link to its target, so it would also be true for a link left in
            // place; isSymLink() rules that out.
            QVERIFY2(written.isFile() && !written.isSymLink(), qPrintable(name));
        }
        QVERIFY(readFile(root + QStringLiteral("/Shopping.md")).startsWith("# Shopping\n"));
        // Unlike the board files, a linked images folder is not replaced: the link stays and the
        // picture is given up.
        QVERIFY(QFileInfo(root + QStringLiteral("/images")).isSymLink());
        // Hidden entries are listed too, so even a dotted temporary file left in the folder would
        // be noticed.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("victim.txt")});

        // The export folder itself as a link: nothing is written through it.
        QTemporaryDir shared;
        QVERIFY(QFile::link(elsewhere.path(), shared.filePath(QStringLiteral("Corkle export"))));
        const auto linked = MarkdownExport::writeAll(shared.path(), boards, pictures.path());
        // Every file counted is also counted as failed, whatever their number.
        QCOMPARE(linked.failed, linked.files);
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("victim.txt")});

        // Saving one board onto a link replaces the link.
        const QString saved = out.filePath(QStringLiteral("Board.md"));
        QVERIFY(QFile::link(victim, saved));
        // An empty string from writeText() means that the save succeeded.
        QCOMPARE(MarkdownExport::writeText(saved, QStringLiteral("# Board\n")), QString());
        QCOMPARE(readFile(victim), QByteArray("the user's own file"));
        QVERIFY(!QFileInfo(saved).isSymLink());
        QCOMPARE(readFile(saved), QByteArray("# Board\n"));
    }

    void aBlockedFileIsOneFailure()
    {
        QTemporaryDir out, pictures;
        const QString root = out.filePath(QStringLiteral("Corkle export"));
        // A folder that already has the board's file name cannot be replaced by a file. The export
        // neither picks another name nor stops: "Blocked" fails, "Fine" is still written, and
        // files counts both.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Blocked.md")));
        BoardMap boards;
        boards.insert(QStringLiteral("app:a"), titled(QStringLiteral("Blocked")));
        boards.insert(QStringLiteral("app:b"), titled(QStringLiteral("Fine")));
        const auto r = MarkdownExport::writeAll(out.path(), boards, pictures.path());
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.files, 2);
        QVERIFY(QFileInfo(root + QStringLiteral("/Fine.md")).isFile());
    }

    // In the call column, ENTRY stands for the path of the .desktop file and F for the saved file,
    // both known only while the test runs. A | separates successive calls, and an empty text means
    // no call at all.
    void afterSaving_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("call");
        QTest::newRow("absent") << QVariant() << "reveal F";
        QTest::newRow("finder") << QVariant(QStringLiteral("finder")) << "reveal F";
        QTest::newRow("none") << QVariant(QStringLiteral("none")) << "";
        QTest::newRow("desktop entry") << QVariant(QStringLiteral("ENTRY")) << "openWith ENTRY F";
        // A setting that points to nothing falls back to revealing the file.
        QTest::newRow("gone path") << QVariant(QStringLiteral("/no/such/editor.desktop")) << "reveal F";
        // This path exists but is no .desktop entry: opening with it is tried first, and the file
        // is revealed after that.
        QTest::newRow("a program") << QVariant(QStringLiteral("/bin/sh")) << "openWith /bin/sh F|reveal F";
    }
    void afterSaving()
    {
        QFETCH(QVariant, setting);
        QFETCH(QString, call);
        TempHome home;
        QTemporaryDir dir;
        const QString entry = dir.filePath(QStringLiteral("editor.desktop"));
        writeFile(entry, "[Desktop Entry]\nType=Application\nExec=editor %f\n");
        test::SettingsOnDisk settings;
        // An invalid QVariant stands for a setting that was never made, so the key is left out
        // instead of being stored empty.
        if (setting.isValid())
            settings.setValue(QStringLiteral("exportOpenWith"), setting.toString().replace(QStringLiteral("ENTRY"), entry));
        // Writes the setting out to disk before openAfterExport() looks it up.
        settings.sync();
        FakeWorkspace ws;
        const QString file = dir.filePath(QStringLiteral("Board.md"));
        MarkdownExport::openAfterExport(file);
        // Only an F after a space is replaced, and the space is put back with the path.
        const QString expected = call.replace(QStringLiteral("ENTRY"), entry).replace(QStringLiteral(" F"), u' ' + file);
        QCOMPARE(ws.calls.join(u'|'), expected);
    }

    void copyTheOpenBoard()
    {
        StateFixture f;
        f.state().switchTo(page(QStringLiteral("host.org"), QStringLiteral("/a"), QStringLiteral("Plan")));
        MarkdownExport::copyBoard(f.state());
        // An empty board that was never saved: titled by its page, with the page's address.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("# Plan\n\n<https://host.org/a>\n\n"));
        f.state().setBoard(boardWith({QStringLiteral("\u2610 call")}));
        MarkdownExport::copyBoard(f.state());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("# Plan\n\n<https://host.org/a>\n\n- [ ] call\n"));
    }

    void saveTheOpenBoard()
    {
        StateFixture f;
        FakeWorkspace ws;
        QTemporaryDir dir;
        Board b = boardWith({QStringLiteral("hello")});
        // The slash shows where titles are cleaned: the suggested file name becomes "a b.md",
        // while the heading in the file keeps "a/b".
        b.customTitle = QStringLiteral("a/b");
        f.state().setBoard(b);
        MarkdownExport::saveBoard(f.state());
        QFileDialog *dialog = waitForTopLevel<QFileDialog>();
        QVERIFY(dialog);
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("a b.md"));
        const QString target = dir.filePath(QStringLiteral("out.md"));
        dialog->selectFile(target);
        // QFileDialog makes its own done() protected, while the one in QDialog is public, so the
        // call goes through the base class. It is virtual, so QFileDialog's version still runs.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        QTRY_COMPARE(ws.calls, QStringList{QStringLiteral("reveal ") + target});
        QCOMPARE(readFile(target), QByteArray("# a/b\n\n- hello\n"));
    }

    // The panels are not modal: while they are open, and once they have gone however they went,
    // the board window takes the pointer; a command can be started again meanwhile.
    void theBoardKeepsWorkingAroundThePanels()
    {
        StateFixture f;
        FakeWorkspace ws;
        QTemporaryDir dir;
        PressCounter board;
        board.resize(300, 200);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        // The host is a local widget, so it is taken back at the end of the test, before the
        // widget goes.
        setDialogHost(&board);
        // Checks that one click adds exactly one press. It is sent to the window handle and not to
        // the widget, so it travels the way of a real press, where a modal panel would block it.
        const auto pressed = [&board] {
            const int before = board.presses;
            QTest::mouseClick(board.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
            return board.presses == before + 1;
        };
        f.state().setBoard(boardWith({QStringLiteral("hello")}));
        MarkdownExport::saveBoard(f.state());
        QFileDialog *one = waitForTopLevel<QFileDialog>();
        QVERIFY(one);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(pressed());
        MarkdownExport::saveAll(f.state());
        // The first dialog is still open, so waitForTopLevel() could return either of them; this
        // one skips the dialog already known.
        const auto another = [one]() -> QFileDialog * {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d != one && d->isVisible())
                    return d;
            }
            return nullptr;
        };
        QFileDialog *two = nullptr;
        // Assigns inside the condition: the macro evaluates it again until the second dialog is
        // there, and two then holds it.
        QTRY_VERIFY((two = another()));
        QVERIFY(pressed());
        one->reject();
        QVERIFY(pressed());
        two->selectFile(dir.path());
        static_cast<QDialog *>(two)->done(QDialog::Accepted);
        QVERIFY(pressed());
        // The first dialog was rejected and must add nothing, so the single call belongs to the
        // second one.
        QTRY_COMPARE(ws.calls.size(), 1); // the second one exported
        QVERIFY(pressed());
        setDialogHost(nullptr);
    }

    void aFailedSaveIsReported()
    {
        StateFixture f;
        FakeWorkspace ws;
        QTemporaryDir dir;
        // With a plain file in the place of a folder, "blocker/out.md" cannot be created whatever
        // the permissions are.
        writeFile(dir.filePath(QStringLiteral("blocker")), "a file, not a folder");
        f.state().setBoard(boardWith({QStringLiteral("hello")}));
        MarkdownExport::saveBoard(f.state());
        QFileDialog *dialog = waitForTopLevel<QFileDialog>();
        QVERIFY(dialog);
        dialog->selectFile(dir.filePath(QStringLiteral("blocker/out.md")));
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        QMessageBox *box = waitForTopLevel<QMessageBox>();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Couldn't save the board"));
        // As plain text, a message that contains characters such as < is shown as it is and not
        // read as markup.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // A file that was not written must not be revealed or opened.
        QVERIFY(ws.calls.isEmpty());
        // Closed so that a later test waiting for a message box does not find this one.
        box->close();
    }

    void saveEveryBoard()
    {
        StateFixture f;
        FakeWorkspace ws;
        QTemporaryDir dir;
        f.store().set(titled(QStringLiteral("Blocked")), QStringLiteral("app:a"));
        f.store().set(titled(QStringLiteral("Fine")), QStringLiteral("app:b"));
        const QString root = dir.filePath(QStringLiteral("Corkle export"));
        // Blocks one of the two boards, so that the export succeeds in part.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Blocked.md")));
        MarkdownExport::saveAll(f.state());
        QFileDialog *dialog = waitForTopLevel<QFileDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Export Here"));
        dialog->selectFile(dir.path());
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        QMessageBox *box = waitForTopLevel<QMessageBox>();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Couldn't save all boards"));
        QCOMPARE(box->informativeText(), QStringLiteral("1 of 2 files couldn't be written."));
        // A partial failure still reveals the export folder, besides showing the message. arg()
        // fills in both %1 with the same path.
        QCOMPARE(ws.calls, QStringList{QStringLiteral("reveal %1 else %1").arg(root)});
        QVERIFY(QFileInfo(root + QStringLiteral("/Fine.md")).isFile());
        box->close();
    }

    void cancellingDoesNothing()
    {
        StateFixture f;
        FakeWorkspace ws;
        f.state().setBoard(boardWith({QStringLiteral("hello")}));
        MarkdownExport::saveAll(f.state());
        QFileDialog *dialog = waitForTopLevel<QFileDialog>();
        QVERIFY(dialog);
        dialog->reject();
        // Gives a follow-up that was only queued the time to run; without the wait, the check that
        // nothing was called could pass too early.
        QTest::qWait(50);
        QVERIFY(ws.calls.isEmpty());
        QVERIFY(f.store().boards().contains(QStringLiteral("desktop"))); // stored before asking
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
