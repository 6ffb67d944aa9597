// The all-notes bar and panel, offscreen: chips, focus on request, the panel's pages and texts,
// the board detail, and the cards.

#include "FakeWorkspace.h"
#include "model/AppStateFixture.h"
#include "notes/AllNotesBar.h"
#include "notes/AllNotesPanel.h"
#include "notes/CardGrid.h"
#include "notes/NotesButton.h"
#include "notes/NotesPainting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QtTest>

using namespace corkle;
using namespace corkle::test;

namespace {

// The default text gives the board one note. That matters because chips() below stores a bare
// Board() to make a board disappear from the counts.
Board titled(const QString &title, std::initializer_list<QString> texts = {QStringLiteral("a note")})
{
    Board b = boardWith(texts);
    b.title = title;
    return b;
}

// Flattens each chip to "label count", with " on" added for a selected one, so one comparison
// covers the order, counts and selection of the whole bar. A chip without a count reads as -1, as
// in "All -1", and fails the comparison instead of passing as 0.
QStringList chipTexts(const AllNotesBar &bar)
{
    QStringList out;
    for (NotesButton *chip : bar.chips())
        out << chip->label() + u' ' + QString::number(chip->count().value_or(-1)) + (chip->isOn() ? QStringLiteral(" on") : QString());
    return out;
}

} // namespace

class TestAllNotesViews : public QObject
{
    Q_OBJECT
private slots:
    void chips()
    {
        StateFixture f;
        AllNotesModel m(f.store(), f.state());
        AllNotesBar bar(m, [] {}, {});
        QVERIFY(!bar.closeButton()); // no close action, no close button
        m.reload();
        QCOMPARE(chipTexts(bar), QStringList{"All 0 on"});

        f.store().set(titled(QStringLiteral("T")), QStringLiteral("today:2026-01-01"));
        f.store().set(titled(QStringLiteral("A")), QStringLiteral("web:a.org/"));
        f.store().set(titled(QStringLiteral("B")), QStringLiteral("site:b.org"));
        m.reload();
        // The counts are grouped by key prefix: "web:" and "site:" both fall under Web, so two
        // boards give "Web 2". A kind without boards has no chip, and the chips do not follow the
        // order in which the boards were stored.
        QCOMPARE(chipTexts(bar), (QStringList{"All 3 on", "Web 2", "Today 1"}));

        // A board is opened first so that the click has something to close: picking a kind must
        // also clear openKey. Index 2 is the Today chip in the list compared above.
        m.setOpenKey(QStringLiteral("web:a.org/"));
        bar.chips()[2]->click();
        QCOMPARE(m.kind(), std::optional(AllNotesModel::Kind::Today));
        QVERIFY(!m.openKey());
        QCOMPARE(chipTexts(bar), (QStringList{"All 3", "Web 2", "Today 1 on"}));

        // The selected kind's last board goes: its chip goes, and no chip is on.
        f.store().set(Board(), QStringLiteral("today:2026-01-01"));
        m.reload();
        QCOMPARE(chipTexts(bar), (QStringList{"All 2", "Web 2"}));
        // Two web boards are still stored. The text is not empty because the kind picked earlier
        // has no board left to show.
        AllNotesPanel panel(m);
        QCOMPARE(panel.emptyText(), QStringLiteral("No notes yet. Open Corkle on any page or app and add one."));
    }

    void searchFocusOnRequest()
    {
        StateFixture f;
        AllNotesModel m(f.store(), f.state());
        int closed = 0;
        QWidget window;
        // The window owns the bar and deletes it. The model and the closed counter are declared
        // before the window, so they outlive the bar that refers to them.
        auto *bar = new AllNotesBar(m, [] {}, [&] { ++closed; }, &window);
        window.resize(600, 40);
        // The request is made while the window is still hidden, so the delay has to be counted
        // from the moment the bar shows and not from the request.
        m.setWantsSearchFocus(true);
        // Served about 0.15 s after the bar shows, not at once.
        QElapsedTimer sinceShown;
        qint64 servedAfter = -1;
        // Keeps only the first time the request is withdrawn; the negative start value marks that
        // nothing has been served yet.
        connect(&m, &AllNotesModel::wantsSearchFocusChanged, &window, [&](bool wants) {
            if (!wants && servedAfter < 0)
                servedAfter = sinceShown.elapsed();
        });
        // Started before show(), so the measured time includes the showing itself and cannot come
        // out shorter than the wait after it.
        sinceShown.start();
        window.show();
        QApplication::setActiveWindow(&window);
        // hasFocus() is true only in the active window, so the focus check below depends on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(!m.wantsSearchFocus());
        // Leaves a tenth of slack for a timer that fires a little early: with a delay of 150 ms,
        // anything from 135 ms passes.
        QVERIFY2(servedAfter >= AllNotesBar::kFocusDelayMs * 9 / 10, qPrintable(QString::number(servedAfter)));
        QVERIFY(bar->searchField()->hasFocus());

        // The field and the model's search are tied both ways: typing reaches the model, and a
        // search set on the model replaces the typed text.
        QTest::keyClicks(bar->searchField(), QStringLiteral("milk"));
        QCOMPARE(m.search(), QStringLiteral("milk"));
        m.setSearch(QStringLiteral("bread"));
        QCOMPARE(bar->searchField()->text(), QStringLiteral("bread"));
        bar->closeButton()->click();
        QCOMPARE(closed, 1);
    }

    void panelPages()
    {
        StateFixture f;
        // The note gives the search "MILK" something to find, and the stroke gives the detail page
        // its line about drawings.
        Board drawn = titled(QStringLiteral("Drawn"), {QStringLiteral("milk and eggs")});
        drawn.strokes << Stroke{};
        f.store().set(drawn, QStringLiteral("app:drawn"));
        f.store().set(titled(QStringLiteral("Page"), {QStringLiteral("bread")}), QStringLiteral("web:a.org/x"));
        AllNotesModel m(f.store(), f.state());
        AllNotesPanel panel(m);
        panel.resize(700, 500);
        // Nothing calls reload() here. Showing the panel reloads the model, and the two rows
        // expected below depend on that.
        panel.show();
        QCOMPARE(panel.page(), AllNotesPanel::Page::Grid);
        QCOMPARE(panel.grid()->rows(), 2);
        QCOMPARE(panel.emptyText(), QString());

        // Spaces alone do not count as a search, so the grid stays. Once there is a real character
        // the results page takes over, and its message quotes the search exactly as typed, outer
        // spaces included.
        m.setSearch(QStringLiteral("   "));
        QCOMPARE(panel.page(), AllNotesPanel::Page::Grid);
        m.setSearch(QStringLiteral("  x "));
        QCOMPARE(panel.page(), AllNotesPanel::Page::Results);
        QCOMPARE(panel.emptyText(), QStringLiteral("Nothing matches \u201C  x \u201D."));
        // Matching ignores case: "MILK" finds "milk and eggs" and leaves out the board with
        // "bread".
        m.setSearch(QStringLiteral("MILK"));
        QCOMPARE(panel.results()->rows(), 1);

        // An open key wins over a search: "MILK" is still set, yet the detail page shows.
        m.setOpenKey(QStringLiteral("app:drawn"));
        QCOMPARE(panel.page(), AllNotesPanel::Page::Detail);
        QCOMPARE(panel.drawingsLine(), QStringLiteral("1 drawing on this board"));
        QVERIFY(panel.openButton()->isHidden()); // an application board has nothing to open
        QCOMPARE(panel.detailGrid()->rows(), 1);

        // Back clears only openKey: the search is still there, so the results come back.
        m.setKind(AllNotesModel::Kind::App);
        panel.detailBack()->click();
        QVERIFY(!m.openKey());
        QCOMPARE(m.search(), QStringLiteral("MILK"));
        QCOMPARE(m.kind(), std::optional(AllNotesModel::Kind::App));
        QCOMPARE(panel.page(), AllNotesPanel::Page::Results);

        // The fake is not handed to the panel. Creating it is enough for open requests to land in
        // ws.calls, so it has to exist before the click.
        FakeWorkspace ws;
        // The kind is still App here, and the web board opens all the same: the kind filter does
        // not limit which key can be opened.
        m.setOpenKey(QStringLiteral("web:a.org/x"));
        QVERIFY(!panel.openButton()->isHidden());
        QCOMPARE(panel.openButton()->label(), QStringLiteral("Open page"));
        QCOMPARE(panel.drawingsLine(), QString());
        panel.openButton()->click();
        // The address is built from the key: "web:a.org/x" loses its prefix and gains https.
        QCOMPARE(ws.calls, QStringList{"openUrl https://a.org/x"});

        int opened = 0;
        // Editing hands the board over to the main program. The state switches to the board's key,
        // the callback runs once, and both openKey and the search are cleared so that the panel
        // does not return to the old results.
        m.onOpenBoard = [&] { ++opened; };
        panel.editButton()->click();
        QCOMPARE(opened, 1);
        QCOMPARE(f.state().context().key, QStringLiteral("web:a.org/x"));
        QVERIFY(!m.openKey());
        QCOMPARE(m.search(), QString());
    }

    void openButtonRules()
    {
        StateFixture f;
        QTemporaryDir dir;
        // The file can stay empty: the button only needs the path in the key to exist, as the
        // contrast with /no/such/file shows.
        const QString program = dir.filePath(QStringLiteral("run.sh"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        f.store().set(titled(QStringLiteral("F")), QStringLiteral("file:") + program);
        f.store().set(titled(QStringLiteral("G")), QStringLiteral("file:/no/such/file"));
        f.store().set(titled(QStringLiteral("D")), QStringLiteral("desktop"));
        AllNotesModel m(f.store(), f.state());
        AllNotesPanel panel(m);
        // This panel is never shown, so the model has to be reloaded by hand.
        m.reload();
        FakeWorkspace ws;
        m.setOpenKey(QStringLiteral("file:") + program);
        QCOMPARE(panel.openButton()->label(), QStringLiteral("Open file"));
        panel.openButton()->click();
        QCOMPARE(ws.calls, QStringList{"openFile " + program}); // the workspace reveals programs
        // A file that is gone and the desktop both leave the button hidden, for different reasons:
        // the first has a path that leads nowhere, the second has no path at all.
        m.setOpenKey(QStringLiteral("file:/no/such/file"));
        QVERIFY(panel.openButton()->isHidden());
        m.setOpenKey(QStringLiteral("desktop"));
        QVERIFY(panel.openButton()->isHidden());
    }

    void clickingACardOpensItsBoard()
    {
        StateFixture f;
        f.store().set(titled(QStringLiteral("Only")), QStringLiteral("app:only"));
        AllNotesModel m(f.store(), f.state());
        int opened = 0;
        m.onOpenBoard = [&] { ++opened; };
        AllNotesPanel panel(m);
        panel.resize(600, 400);
        panel.show();
        // The grid needs a real layout before visualRect() can give a cell to click.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        CardGrid *grid = panel.grid();
        const QRect cell = grid->visualRect(grid->model()->index(0, 0));
        QVERIFY(cell.isValid());
        QCOMPARE(grid->model()->index(0, 0).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Open this board to see and edit everything on it"));
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the grid itself.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(opened, 1);
        QCOMPARE(f.state().context().key, QStringLiteral("app:only"));
    }

    void keptCardsFollowWhatTheyShow()
    {
        // The grids keep the cards they painted. After an edit, a new board colour or a new
        // width, a panel that painted before shows what a panel that never did shows.
        StateFixture f;
        // Rewrites the same key with a new title or first note. The other two notes stay fixed,
        // and one of them contains "milk", so the search has more than one hit.
        const auto store = [&](const QString &title, const QString &first) {
            f.store().set(titled(title, {first, QStringLiteral("bread"), QStringLiteral("milk later")}), QStringLiteral("app:plans"));
        };
        store(QStringLiteral("Plans"), QStringLiteral("milk first"));
        AllNotesModel m(f.store(), f.state());
        AllNotesPanel panel(m);
        panel.resize(640, 420);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Compares pixels with a second panel on the same model that starts without kept cards.
        // Board colour and size belong to the panel and not to the model, so they are copied over
        // first; otherwise the images would differ for that reason alone.
        const auto sameAsFresh = [&] {
            AllNotesPanel fresh(m);
            fresh.setBoardHex(panel.boardHex());
            fresh.resize(panel.size());
            fresh.show(); // reloads the model: both panels show the same entries
            QCoreApplication::processEvents();
            return fresh.grab().toImage() == panel.grab().toImage();
        };
        struct Step
        {
            const char *what;
            std::function<void()> change;
        };
        // The order counts, as each step starts from what the previous ones left. The search
        // "milk" stays on through the edit, the colour and the width, so those test result cards;
        // clearing it brings back the board cards, which the rename then tests.
        const Step steps[] = {
            {"results", [&] { m.setSearch(QStringLiteral("milk")); }},
            {"edited note", [&] { store(QStringLiteral("Plans"), QStringLiteral("milk FIRST")); m.reload(); }},
            {"light board", [&] { panel.setBoardHex(QStringLiteral("F3F0E6")); }},
            {"narrower", [&] { panel.resize(420, 420); }},
            {"board cards", [&] { m.setSearch(QString()); }},
            {"renamed board", [&] { store(QStringLiteral("Plans for May"), QStringLiteral("milk FIRST")); m.reload(); }},
        };
        for (const Step &step : steps) {
            QVERIFY(panel.grab().toImage() != QImage()); // paints (and keeps) the cards shown
            step.change();
            QCoreApplication::processEvents();
            QVERIFY2(sameAsFresh(), step.what);
        }
        // Without kept cards the comparisons above would hold trivially, so both grids must prove
        // that they did keep some.
        QVERIFY(panel.results()->keptCells() > 0);
        QVERIFY(panel.grid()->keptCells() > 0);
    }

    void wrappingKeepsTextsOfAnyLength()
    {
        // Texts are kept after wrapping, up to a bound; one longer than the whole bound is
        // still wrapped, kept and drawn.
        const QFont font = NotesLook::uiFont(12);
        // One unbroken run of letters: it has no space to wrap at, so it must be broken inside the
        // word.
        const QString huge = QString(600000, u'w');
        // The second pass asks for the same texts again, after the huge one has been through, and
        // must get the same line counts. The huge text stops at the limit of 8 lines.
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(NotesLook::wrappedLines(QStringLiteral("one"), font, 100, 8), 1);
            QCOMPARE(NotesLook::wrappedLines(huge, font, 100, 8), 8);
        }
        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(Qt::black);
        NotesLook::drawWrapped(p, QRectF(10, 10, 100, 100), huge, font, 8);
        p.end();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                inked += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        }
        // A loose threshold out of 14400 pixels: it shows that text was drawn without depending on
        // the font's exact shapes.
        QVERIFY(inked > 100);
        QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255)); // nothing outside the card's text area
    }

    void cards()
    {
        // Five notes: the first three are previewed, tilted and placed as the design says.
        Board five = boardWith({"1", "2", "3", "4", "5"});
        // The shape is put first to show that previews skip it: if it took a place, the third
        // preview would be "2" and not "3".
        BoardItem shape = noteItem(QString(), 0, 0, 10, 10, BoardItem::Kind::Shape);
        five.items.prepend(shape);
        const auto entry = AllNotesModel::makeEntry(QStringLiteral("app:x"), five);
        const auto shown = NotesLook::previews(entry);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[2]->text, QStringLiteral("3"));
        // Offset and tilt in degrees for each preview position, left to right; the signs
        // alternate, so neighbours lean in opposite directions.
        const QList<QPair<QPointF, double>> places{{{8, 8}, -4}, {{54, 14}, 3}, {{100, 8}, -1}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(NotesLook::miniNotePlacement(i).offset, places[i].first);
            QCOMPARE(NotesLook::miniNotePlacement(i).degrees, places[i].second);
        }
        // No label is wanted, since there are notes to preview.
        QCOMPARE(NotesLook::emptyPreviewLabel(entry), std::nullopt);

        Board pictures;
        pictures.items << noteItem(QString(), 0, 0, 10, 10, BoardItem::Kind::Image);
        QCOMPARE(NotesLook::emptyPreviewLabel(AllNotesModel::makeEntry("app:p", pictures)), QStringLiteral("Images and files"));
        // With both a picture and a stroke on the board, the drawings decide the label.
        pictures.strokes << Stroke{};
        QCOMPARE(NotesLook::emptyPreviewLabel(AllNotesModel::makeEntry("app:p", pictures)), QStringLiteral("Drawings"));
        QCOMPARE(NotesLook::drawingsText(2), QStringLiteral("2 drawings on this board"));

        // Ink follows the surface: dark on the yellow note, light on a dark board.
        QCOMPARE(NotesLook::ink(QStringLiteral("F5C84C")), QColor(0x1E, 0x2A, 0x27));
        QCOMPARE(NotesLook::ink(QStringLiteral("22312D")), QColor(0xF3, 0xF0, 0xE6));

        // A painted card uses the note's paper colour.
        QImage image(240, 160, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        NotesLook::paintBoardCard(p, QRectF(0, 0, 240, NotesLook::kCardHeight), entry, QStringLiteral("22312D"));
        p.end();
        // The point is x = 48, y = 89, reached through the first preview's offset of 8 on both
        // axes. The image starts black and the board colour passed in is dark, so yellow here can
        // come only from the note's paper.
        QCOMPARE(image.pixelColor(10 + 8 + 30, 10 + 18 + 8 + 8 + 45).rgb(), QColor(0xF5, 0xC8, 0x4C).rgb());
    }
};

// Provides main() with a QApplication and runs the private slots. The .moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAllNotesViews)
#include "tst_allnotesviews.moc"
