// The board window frame offscreen: rows and modes, header and title editing, tabs and the
// delete question, banners, the window's reactions and the snapshot effects.

#include "assistant/CorkleAI.h"
#include "board/BoardHeader.h"
#include "board/BoardView.h"
#include "board/FrameWidgets.h"
#include "board/Notices.h"
#include "board/TabStrip.h"
#include "canvas/BoardCanvas.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/SettingsWriter.h"
#include "tour/TourState.h"
#include "ui/TourTargets.h"
#include "update/Updater.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace corkle;

namespace {

// Each test builds a complete board window on settings and a store of its own, drives it through
// its buttons or through the state objects, and reads the result back from widgets and state.
// Changes run both ways: a click on a bar changes AppState or BoardUI, and a change made there
// directly has to show in the bars, tabs and banners. Plain checks demand that a reaction has
// happened by the time the call returns; the QTRY ones allow it some turns of the event loop. The
// tour, its targets and the updater are shared by the whole process, so a test that starts the
// tour also has to end it.
const PinContext kTrip{QStringLiteral("web:example.com/trip"), QStringLiteral("Trip page"), QStringLiteral("example.com"),
                       QStringLiteral("example.com"), QStringLiteral("https://example.com/trip")};
const PinContext kEditor{QStringLiteral("app:editor"), QStringLiteral("Editor"), {}, {}, {}};

// Gives an item a fixed place and size and a new id on each call, so two items of the same kind
// can still be told apart by id.
BoardItem item(BoardItem::Kind kind, const QString &text = QStringLiteral("x"))
{
    BoardItem i;
    i.id = QUuid::createUuid();
    i.kind = kind;
    i.x = 40;
    i.y = 40;
    i.w = 160;
    i.h = 100;
    i.text = text;
    i.color = QStringLiteral("F5C84C");
    return i;
}

// Everything one window needs, in dependency order. The temporary home comes first so that it
// exists before anything is read or stored, and the state is built from the store. Members are
// destroyed in reverse, so the view goes before the state, UI and assistant it was built with;
// keep it last.
struct Frame
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    CorkleAI ai;
    std::unique_ptr<BoardView> view;

    // Pass false for tests that work on a hidden window or must set something before the first
    // show. A failing QVERIFY in here returns from the constructor only; the test that made the
    // frame carries on.
    explicit Frame(bool show = true)
    {
        view = std::make_unique<BoardView>(state, ui, ai, Updater::shared());
        view->resize(620, 460);
        if (show) {
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        }
    }
    BoardHeader &header() const { return *view->header(); }
    // Null when no question is open, or when what is open is not a message box.
    QMessageBox *question() const { return qobject_cast<QMessageBox *>(view->openQuestion()); }
    // Yes clicks the default button and no the escape button, so a test needs no button texts. It
    // then waits until the view has let go of the question, so that checks after it see the
    // outcome. Without an open question it records a failure and returns, and the calling test
    // goes on.
    void answer(bool yes)
    {
        QMessageBox *box = question();
        QVERIFY(box);
        (yes ? static_cast<QAbstractButton *>(box->defaultButton()) : box->escapeButton())->click();
        QTRY_VERIFY(!view->openQuestion());
    }
    QStringList tabTitles() const
    {
        QStringList out;
        for (int i = 0; i < state.tabCount(); ++i)
            out << state.tabTitle(i);
        return out;
    }
    // Expects a context that still has its single first tab. The first name goes to that tab; each
    // later one goes to a tab added just before, which addTab() leaves open for updateBoard().
    // {"A", "B", "C", "D"} thus gives four tabs with "D" in front, so tests that need another one
    // select it afterwards.
    void nameTabs(const QStringList &names)
    {
        for (int i = 0; i < names.size(); ++i) {
            if (i > 0)
                state.addTab();
            state.updateBoard([&](Board &b) { b.customTitle = names[i]; });
        }
        state.save();
    }
};

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data supplies the rows for
// the slot it is named after.
class TestFrame : public QObject
{
    Q_OBJECT
private slots:
    void rowsAndModes()
    {
        Frame f;
        BoardView &v = *f.view;
        QVERIFY(v.expandedBar()->isVisible());
        QVERIFY(!v.compactBar()->isVisible());
        QCOMPARE(v.header()->height(), BoardView::kHeaderHeight);
        QVERIFY(!v.tabStrip()->isVisible());
        QVERIFY(v.styleRow()->isVisible());
        QCOMPARE(v.styleRow()->height(), BoardView::kStyleRowHeight + 6);
        // The tour looks its targets up by name in a shared registry, so the names have to lead to
        // the widgets of this window.
        QCOMPARE(TourTargets::shared().target(QStringLiteral("style")), v.styleRow());
        QCOMPARE(TourTargets::shared().target(QStringLiteral("zoom")), v.headerZoomSlot());
        QCOMPARE(TourTargets::shared().target(QStringLiteral("header")), v.headerRow());
        QCOMPARE(v.expandedBar()->mapTo(&v, QPoint()), QPoint(BoardView::kMargin, BoardView::kMargin));

        // From two boards on, the strip stands between the header and the toolbar row.
        f.state.addTab();
        QVERIFY(v.tabStrip()->isVisible());
        QCOMPARE(v.tabStrip()->height(), BoardView::kTabStripHeight);
        // QRect::bottom() is the last row inside the rectangle, not the first below it: a header
        // at y 0 and 40 high has bottom 39, and the strip belongs at 40. Hence the + 1 here and
        // below.
        QCOMPARE(v.tabStrip()->y(), v.header()->geometry().bottom() + 1);
        QCOMPARE(v.toolbarRow()->y(), v.tabStrip()->geometry().bottom() + 1);
        QCOMPARE(v.tabStrip()->tabs().size(), 2);
        QCOMPARE(v.tabStrip()->tabs()[1]->labelText(), QStringLiteral("Board 2"));
        QVERIFY(v.tabStrip()->tabs()[1]->look().on);

        // The compact bar alone, 28 high; the banner and the canvas stay.
        f.state.setVisitReminder(QStringLiteral("Water the plants"));
        f.ui.setCompact(true);
        QVERIFY(v.compactBar()->isVisible());
        QCOMPARE(v.compactBar()->height(), BoardView::kCompactHeight);
        QVERIFY(!v.expandedBar()->isVisible());
        QVERIFY(v.notices()->isVisible());
        QVERIFY(v.board().isVisible());
        // The layout moves the strip up in a later turn of the loop, so this position is waited
        // for while the visibility checks above are not.
        QTRY_COMPARE(v.notices()->y(), v.compactBar()->geometry().bottom() + 1 + BoardView::kSpacing);
        // A new BoardUI knows nothing of f.ui, so it can only have the value from the stored
        // settings.
        QVERIFY(BoardUI().compact()); // survives a restart
        v.compactBar()->showToolbarButton()->click();
        QVERIFY(!f.ui.compact());
        QVERIFY(!BoardUI().compact());
        v.header()->hideToolbarButton()->click();
        QVERIFY(f.ui.compact());
    }

    void ink()
    {
        Frame f;
        f.state.addTab(); // the tab strip shows from two boards
        f.state.setVisitReminder(QStringLiteral("Water the plants"));
        // A QPointer turns null when its widget is destroyed. That is how the check further down
        // tells a rebuilt banner from one that was merely recoloured.
        QPointer<NoticeBanner> banner = f.view->notices()->banner();
        QVERIFY(banner);
        QSignalSpy inks(f.view.get(), &BoardView::inkChanged);
        QCOMPARE(f.view->ink(), QColor(0xF3, 0xF0, 0xE6));
        // The two greys stand on either side of the switch: 0x99 is 153, exactly 0.6 of 255, and
        // still counts as dark, while 0x9A is 154 and counts as light. The signal may come only
        // when the ink really changes, so the first colour must leave the count at 0.
        f.ui.setWindowColor(QStringLiteral("999999"));
        QCOMPARE(inks.count(), 0);
        QVERIFY(!f.view->light());
        f.ui.setWindowColor(QStringLiteral("9A9A9A"));
        QCOMPARE(inks.count(), 1);
        QVERIFY(f.view->light());
        // Every row of the frame follows the new ink; the banner is built again in it.
        const QColor dark(0x1E, 0x2A, 0x27);
        QCOMPARE(f.header().pinButton()->look().fg, dark);
        QCOMPARE(f.view->compactBar()->pinButton()->look().fg, dark);
        QCOMPARE(f.view->tabStrip()->addButton()->look().fg, dark);
        QCOMPARE(f.view->tabStrip()->tabs().at(0)->look().fg, dark);
        // No event loop runs between the colour change and this line, so the old banner has to be
        // deleted within the change itself; a deferred delete would fail here.
        QVERIFY(!banner);
        QVERIFY(f.view->notices()->banner());
    }

    // Walks one header through the kinds of context it can show. Each part starts from the state
    // the part before it left, so the order matters.
    void headerLooks()
    {
        Frame f;
        BoardHeader &h = f.header();
        f.state.switchTo(kTrip);
        QCOMPARE(h.symbolName(), QStringLiteral("globe"));
        QCOMPARE(h.titleLabel()->text(), QStringLiteral("Trip page"));
        QVERIFY(h.subtitleLabel()->isVisible());
        QVERIFY(h.siteToggle()->isVisible());
        QVERIFY(h.pageButton()->look().on);
        QVERIFY(h.siteToggle()->toolTip().contains(QStringLiteral("every page of example.com shares one board.")));
        QVERIFY(!h.pinnedBadge()->isVisible());

        // Pinned: badge, highlighted pin with its long tip, no Page/Site.
        h.pinButton()->click();
        QVERIFY(f.state.pinned());
        QVERIFY(h.pinnedBadge()->isVisible());
        QVERIFY(h.pinButton()->look().on);
        QVERIFY(h.pinButton()->toolTip().startsWith(QStringLiteral("Pinned: this board stays")));
        QVERIFY(!h.siteToggle()->isVisible());
        h.pinButton()->click();
        QVERIFY(!h.pinnedBadge()->isVisible());

        // No site in front: no Page/Site; the desktop's symbol; empty subtitle shows the title alone.
        f.state.switchTo({QStringLiteral("desktop"), QStringLiteral("Desktop"), {}, {}, {}});
        QVERIFY(!h.siteToggle()->isVisible());
        QCOMPARE(h.symbolName(), QStringLiteral("desktopcomputer"));
        QVERIFY(!h.subtitleLabel()->isVisible());

        // Visiting a saved board: "This page", hidden while the title is edited.
        f.state.switchTo(kTrip);
        // Opens a stored board on top of the trip context. The back button has to return to that
        // context, which is why the key is compared after the click.
        f.state.openStored(QStringLiteral("app:editor"), QStringLiteral("Editor notes"), QString());
        QVERIFY(f.state.visiting());
        QVERIFY(h.backButton()->isVisible());
        QVERIFY(!h.siteToggle()->isVisible());
        f.view->startEditingTitle();
        QVERIFY(!h.backButton()->isVisible());
        f.view->cancelTitle();
        h.backButton()->click();
        QVERIFY(!f.state.visiting());
        QCOMPARE(f.state.context().key, kTrip.key);

        // The Page/Site segment that is on changes nothing and keeps the selection.
        const QUuid id = QUuid::createUuid();
        // No item has this id. It is a marker that shows whether a click cleared the selection.
        f.ui.setSelected(id);
        h.pageButton()->click();
        QCOMPARE(f.ui.selected(), id);
        // Changing to the site board does open another board, so here the selection has to go,
        // unlike with the segment that was already on.
        h.siteButton()->click();
        QVERIFY(f.state.siteMode());
        QVERIFY(f.ui.selected().isNull());
    }

    // Follows the draft from the shown title through typing to the stored custom title, then the
    // ways an edit can end without one.
    void titleEditing()
    {
        Frame f;
        f.state.switchTo(kEditor);
        BoardHeader &h = f.header();
        h.renameButton()->click();
        QVERIFY(f.ui.editingTitle());
        QCOMPARE(f.ui.titleDraft(), QStringLiteral("Editor"));
        QVERIFY(h.titleField()->isVisible());
        // The field gets the focus in a later turn of the loop, and keys sent before that would
        // not test what a user does.
        QTRY_VERIFY(h.titleField()->hasFocus());
        // The field opens with the current title in it; selecting it all makes the typed keys
        // replace "Editor" instead of adding to it.
        h.titleField()->selectAll();
        QTest::keyClicks(h.titleField(), QStringLiteral("  Trip  "));
        // The draft keeps the blanks exactly as typed. Trimming happens on saving, so "  Trip  "
        // is stored as "Trip".
        QCOMPARE(f.ui.titleDraft(), QStringLiteral("  Trip  "));
        QTest::keyClick(h.titleField(), Qt::Key_Return);
        QVERIFY(!f.ui.editingTitle());
        QCOMPARE(f.state.board().customTitle, std::optional<QString>(QStringLiteral("Trip")));
        QCOMPARE(h.titleLabel()->text(), QStringLiteral("Trip"));

        // Escape stores nothing.
        f.view->startEditingTitle();
        QTRY_VERIFY(h.titleField()->hasFocus());
        QTest::keyClicks(h.titleField(), QStringLiteral("Other"));
        QTest::keyClick(h.titleField(), Qt::Key_Escape);
        QVERIFY(!f.ui.editingTitle());
        QCOMPARE(f.state.board().customTitle, std::optional<QString>(QStringLiteral("Trip")));

        // Blank, or the context's own title, clears the custom title.
        for (const QString &draft : {QStringLiteral("   "), QStringLiteral("Editor")}) {
            // Each round starts with a custom title again; otherwise the second draft would find
            // nothing left to clear and pass without proof.
            f.state.updateBoard([](Board &b) { b.customTitle = QStringLiteral("Trip"); });
            f.view->startEditingTitle();
            f.ui.setTitleDraft(draft);
            h.saveTitleButton()->click();
            // Cleared means no value at all, not an empty string: the title label then falls back
            // to the context's own title.
            QCOMPARE(f.state.board().customTitle, std::nullopt);
            QCOMPARE(h.titleLabel()->text(), QStringLiteral("Editor"));
        }

        // Mark-up and "&" in a title are shown as typed.
        f.state.updateBoard([](Board &b) { b.customTitle = QStringLiteral("<b>R&D</b>"); });
        QCOMPARE(h.titleLabel()->text(), QStringLiteral("<b>R&D</b>"));
        QCOMPARE(f.view->compactBar()->titleLabel()->text(), QStringLiteral("<b>R&D</b>"));
    }

    void titleEditingEndsWithTheBoard()
    {
        Frame f;
        f.state.switchTo(kEditor);
        f.nameTabs({QStringLiteral("First"), QStringLiteral("Second")});
        // nameTabs() leaves "Second" in front, and the edit has to start on "First" for the click
        // on the other tab to be a switch.
        f.state.selectTab(0);
        // A tab switch ends the edit without storing it anywhere.
        f.view->startEditingTitle();
        f.ui.setTitleDraft(QStringLiteral("Renamed"));
        f.view->tabStrip()->tabs()[1]->click();
        QCOMPARE(f.state.tab(), 1);
        QVERIFY(!f.ui.editingTitle());
        // Both titles are compared, since a draft saved too late would land on the tab switched to
        // rather than on the one being edited.
        QCOMPARE(f.tabTitles(), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
        // So does "+".
        f.view->startEditingTitle();
        f.ui.setTitleDraft(QStringLiteral("Renamed"));
        f.view->tabStrip()->addButton()->click();
        QVERIFY(!f.ui.editingTitle());
        QCOMPARE(f.tabTitles(), (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Board 3")}));
        // "Rename" on another tab switches first, then opens the field with that board's title.
        f.view->tabStrip()->menuFor(0)->actions().value(0)->trigger();
        // The switch is done when trigger() returns, but the field opens later. An edit begun
        // before the switch would be ended by it.
        QCOMPARE(f.state.tab(), 0);
        QTRY_VERIFY(f.ui.editingTitle());
        QCOMPARE(f.ui.titleDraft(), QStringLiteral("First"));
        // A context change ends it too.
        f.state.switchTo(kTrip);
        QVERIFY(!f.ui.editingTitle());
    }

    // Checks the scroll position of the strip after each added tab, when the new tab's geometry is
    // not settled yet.
    void openTabStaysInView()
    {
        Frame f;
        TabStrip *strip = f.view->tabStrip();
        // Sends only the waiting layout requests, for all widgets, and leaves other events alone.
        // It does so several times because one layout pass can post a request for the next widget
        // up. Then it compares the widget's rectangle with the viewport's in the same coordinates;
        // a tab that is partly cut off counts as not seen.
        const auto seen = [strip](QWidget *w) {
            // Where the row's layout puts it (a new tab's layout runs in turns of the loop).
            for (int i = 0; i < 4; ++i)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QRect at(w->mapTo(strip->viewport(), QPoint()), w->size());
            return strip->viewport()->rect().contains(at);
        };
        // Boards added with the header's button, far past the strip's width: the new (open) tab
        // and "+" after it show each time.
        for (int i = 0; i < 14; ++i) {
            f.view->header()->addBoardButton()->click();
            // The first board was there before the loop, so round 0 opens tab 1 and the last
            // round, 13, opens tab 14.
            QCOMPARE(f.state.tab(), i + 1);
            QVERIFY2(seen(strip->tabs().at(i + 1)), qPrintable(QString::number(i)));
            QVERIFY(seen(strip->addButton()));
        }
        // Proves that the strip really had to scroll. If all fifteen tabs fitted, the checks in
        // the loop would pass whatever the strip did.
        QVERIFY(!seen(strip->tabs().at(0)));
        // A board chosen at the other end comes into view as well.
        f.state.selectTab(0);
        QVERIFY(seen(strip->tabs().at(0)));
    }

    // Titles are typed by the user, so neither the tab nor the delete question may read them as
    // rich text or as button mnemonics.
    void tabLabelsArePlain()
    {
        Frame f;
        f.nameTabs({QStringLiteral("<b>R&D</b>"), QStringLiteral("Ideas")});
        TextToolButton *tab = f.view->tabStrip()->tabs()[0];
        QCOMPARE(tab->labelText(), QStringLiteral("<b>R&D</b>"));
        // Qt turns "&D" in a button's text into the shortcut Alt+D. An empty shortcut shows that
        // the title did not get there unescaped.
        QVERIFY(tab->shortcut().isEmpty());
        QCOMPARE(tab->toolTip(), QStringLiteral("Right-click to rename or delete"));
        f.view->confirmDeleteBoard(0);
        QMessageBox *box = f.question();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Delete “<b>R&D</b>”?"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // The informative text has a label of its own inside the message box, reachable only by
        // the object name Qt gives it, so its format has to be checked apart from that of the main
        // text.
        auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(info);
        QCOMPARE(info->textFormat(), Qt::PlainText);
        QCOMPARE(box->informativeText(),
                 QStringLiteral("Everything on this board will be deleted. The other boards of this page stay."));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Delete"));
        QCOMPARE(box->buttonRole(box->defaultButton()), QMessageBox::DestructiveRole);
        QCOMPARE(box->escapeButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(box->parentWidget(), f.view->window());
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        f.answer(false);
        QCOMPARE(f.state.tabCount(), 2);
    }

    // The open board has to stay open when another one is deleted, which may change its index. In
    // "first", C is open at 2 and A goes, so C moves to 1. In "open", B itself goes at 1 and C
    // takes its place there. In "last", D goes at 3, nothing follows it, and the tab before it, 2,
    // opens.
    void deleteKeepsOrder_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("remove");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("tab");
        QTest::newRow("first") << 2 << 0 << QStringList{"B", "C", "D"} << 1;
        QTest::newRow("open") << 1 << 1 << QStringList{"A", "C", "D"} << 1;
        QTest::newRow("last") << 3 << 3 << QStringList{"A", "B", "C"} << 2;
    }
    void deleteKeepsOrder()
    {
        QFETCH(int, open);
        QFETCH(int, remove);
        QFETCH(QStringList, left);
        QFETCH(int, tab);
        Frame f;
        f.nameTabs({"A", "B", "C", "D"});
        f.state.selectTab(open);
        f.view->confirmDeleteBoard(remove);
        f.answer(true);
        QCOMPARE(f.tabTitles(), left);
        QCOMPARE(f.state.tab(), tab);
        QCOMPARE(f.view->tabStrip()->tabs().size(), 3);
    }

    // A question does not stop the program while it is open, so the state can change under it. The
    // yes may only act if the board it named has been in front all the time.
    void questionsActOnWhatTheyAsked()
    {
        Frame f;
        f.state.switchTo(kTrip);
        f.nameTabs({"A", "B"});
        // The context changes while the question waits (and comes back): nothing is deleted.
        f.view->confirmDeleteBoard(1);
        // The question stays open through both switches, and afterwards key and tab index match
        // the time of asking again. Comparing just those two on the answer would delete the board.
        f.state.switchTo(kEditor);
        f.state.switchTo(kTrip);
        f.answer(true);
        QCOMPARE(f.state.tabCount(), 2);
        // Another context in front when answered: its boards stay.
        f.view->confirmDeleteBoard(1);
        f.state.switchTo(kEditor);
        // Gives the editor context a tab 1 as well. With one board only, a delete sent to the
        // wrong context would find nothing at that index and go unnoticed.
        f.state.addTab();
        f.answer(true);
        QCOMPARE(f.state.tabCount(), 2);

        // The merge question: the front site changed meanwhile, nothing merges.
        Board page;
        // The merge hint counts other pages of the site that have a board, so two of them are
        // stored here with one item each.
        page.items << item(BoardItem::Kind::Note);
        f.store.set(page, QStringLiteral("web:example.com/a"));
        f.store.set(page, QStringLiteral("web:example.com/b"));
        f.state.switchTo(kTrip);
        QCOMPARE(f.view->notices()->current(), frame::Notice::MergeHint);
        f.view->confirmMerge();
        QCOMPARE(f.question()->text(), QStringLiteral("One board for all of example.com?"));
        f.state.switchTo({QStringLiteral("web:other.org/x"), QStringLiteral("X"), {}, QStringLiteral("other.org"), {}});
        f.state.switchTo(kTrip);
        f.answer(true);
        QVERIFY(!f.state.siteMode());
        // Page a still has its item under its own key, so the pages were not folded into a site
        // board.
        QVERIFY(!f.store.board(QStringLiteral("web:example.com/a")).items.isEmpty());
        // Answered while it still applies: merged, and the hint goes.
        f.view->confirmMerge();
        f.answer(true);
        QVERIFY(f.state.siteMode());
        QCOMPARE(f.view->notices()->current(), frame::Notice::None);
    }

    // Builds up the notices from the lowest rank to the highest and then closes them in turn. The
    // strip shows one at a time: the reminder before the recap, the recap before the merge hint.
    void banners()
    {
        Frame f;
        NoticeStrip &strip = *f.view->notices();
        QCOMPARE(strip.current(), frame::Notice::None);
        QVERIFY(!strip.isVisible());

        // The merge hint from two other pages of the site, not one.
        Board page;
        page.items << item(BoardItem::Kind::Note);
        f.store.set(page, QStringLiteral("web:example.com/a"));
        f.state.switchTo(kTrip);
        QCOMPARE(strip.current(), frame::Notice::None);
        f.store.set(page, QStringLiteral("web:example.com/b"));
        // Page b was stored while the trip page was already in front; leaving it and coming back
        // makes the hint be worked out with both pages.
        f.state.switchTo(kEditor);
        f.state.switchTo(kTrip);
        QCOMPARE(strip.current(), frame::Notice::MergeHint);
        QVERIFY(strip.banner()->textLabel()->text().startsWith(QStringLiteral("2 other pages of example.com")));
        QCOMPARE(strip.banner()->actions().value(0)->labelText(), QStringLiteral("One board"));

        // A recap of this board comes first; a blank recap text shows the recap line.
        f.state.setRecap(AppState::Recap{kTrip.key, 5, 1});
        // The 5 and the 1 of the recap come back in the text as "5 days ago" and "1 open to-do".
        QCOMPARE(strip.current(), frame::Notice::Recap);
        QCOMPARE(strip.banner()->textLabel()->text(), QStringLiteral("You were last here 5 days ago · 1 open to-do"));
        // "Catch me up" only while a model can run (none in a copy built without the service);
        // disabled with a spinner while busy.
        QVERIFY(strip.banner()->actions().isEmpty());
        // A base address ending in .invalid counts as no service, so switching the cloud on is not
        // enough to bring the button. With the next base it appears.
        f.ai.relay().setBase(QUrl(QStringLiteral("https://service.corkle.invalid")));
        f.ai.setCloudOn(true);
        QVERIFY(strip.banner()->actions().isEmpty());
        f.ai.relay().setBase(QUrl(QStringLiteral("https://service.corkle.example")));
        f.ai.setCloudOn(true);
        TextToolButton *catchUp = strip.banner()->actions().value(0);
        QVERIFY(catchUp);
        QCOMPARE(catchUp->labelText(), QStringLiteral("Catch me up"));
        QVERIFY(catchUp->isEnabled());
        // The handler only stores the callback it is given, which keeps the request running until
        // the test calls it. That leaves time to look at the busy state.
        CorkleAI::Done pending;
        // No waiting between the stages of a run, so the handler is reached within a few turns of
        // the loop.
        f.ai.setPauses({0, 0, 0, 0});
        f.ai.perform(CorkleAI::Action::Summarize, true, [&](CorkleAI::Done done) { pending = done; });
        QVERIFY(!catchUp->isEnabled());
        QTRY_VERIFY(pending);
        pending(CorkleAI::Outcome::failure(QStringLiteral("no")));
        QTRY_VERIFY(!f.ai.busy());
        // Fetched anew instead of through catchUp, because a banner rebuilt in the meantime would
        // have taken that button with it.
        QVERIFY(strip.banner()->actions().value(0)->isEnabled());
        f.ai.setRecapText(QStringLiteral("   "));
        QCOMPARE(strip.banner()->textLabel()->text(), QStringLiteral("You were last here 5 days ago · 1 open to-do"));
        f.ai.setRecapText(QStringLiteral("You planned the <b>budget</b>."));
        QCOMPARE(strip.banner()->textLabel()->text(), QStringLiteral("You planned the <b>budget</b>."));
        // With the summary shown there is nothing left to ask for, so the button goes.
        QVERIFY(strip.banner()->actions().isEmpty());
        f.ai.setCloudOn(false);

        // The reminder before the recap; closing it brings the recap back at once.
        f.state.setVisitReminder(QStringLiteral("one\ntwo\nthree\nfour\nfive"));
        QCOMPARE(strip.current(), frame::Notice::VisitReminder);
        QCOMPARE(strip.banner()->symbol(), QStringLiteral("bell.fill"));
        // Five lines of text are cut to three at this width, and the third ends in an ellipsis
        // (U+2026) to show that more follows.
        const QStringList lines = strip.banner()->textLabel()->lines(300);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        strip.banner()->closeButton()->click();
        QCOMPARE(f.state.visitReminder(), std::nullopt);
        QCOMPARE(strip.current(), frame::Notice::Recap);
        strip.banner()->closeButton()->click();
        QCOMPARE(f.state.recap(), std::nullopt);
        // Closing the recap also drops the assistant's text; otherwise it could turn up again with
        // the next recap.
        QCOMPARE(f.ai.recapText(), std::nullopt);
        QCOMPARE(strip.current(), frame::Notice::MergeHint);
        strip.banner()->closeButton()->click();
        // The dismissal is remembered for the site, not for the page, so the hint stays away on
        // the site's other pages too.
        QVERIFY(f.ui.mergeDismissed().contains(QStringLiteral("example.com")));
        QCOMPARE(strip.current(), frame::Notice::None);
        QVERIFY(!strip.isVisible());
    }

    // Selection, edited item and colour target depend on each other: focusing an item selects it,
    // and what is focused or selected decides whether a colour goes to the note or to its text.
    void focusedAndSelection()
    {
        Frame f(false);
        const BoardItem note = item(BoardItem::Kind::Note);
        const BoardItem text = item(BoardItem::Kind::Text);
        f.state.updateBoard([&](Board &b) { b.items << note << text; });
        QSignalSpy editing(&f.ui, &BoardUI::editingChanged);
        // Nothing is being edited yet, so setting a null id is no change and must not signal one.
        f.view->setFocused(QUuid());
        QCOMPARE(editing.count(), 0);

        // Editing a text item selects it and keeps the colour target.
        f.ui.setColorTarget(ColorTarget::Note);
        f.view->setFocused(text.id);
        QCOMPARE(f.ui.selected(), text.id);
        QCOMPARE(f.ui.colorTarget(), ColorTarget::Note);
        // Editing a note paints its text.
        f.view->setFocused(note.id);
        QCOMPARE(f.ui.colorTarget(), ColorTarget::Text);
        f.view->setFocused(note.id);
        // Two signals for three calls: one for the text item, one for the note, none for focusing
        // the note again.
        QCOMPARE(editing.count(), 2);
        // Selecting an item not edited ends a multi-selection and paints the note.
        f.ui.setMulti({QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()});
        // The note is the one being edited, so selecting the text item leaves the edit and turns
        // the target from Text back to Note.
        f.ui.setSelected(text.id);
        QVERIFY(f.ui.multi().isEmpty());
        QCOMPARE(f.ui.colorTarget(), ColorTarget::Note);
    }

    void contextChange()
    {
        Frame f(false);
        const BoardItem note = item(BoardItem::Kind::Note);
        f.state.updateBoard([&](Board &b) { b.items << note; });
        // Reported while the first board is open. The view remembers this size and hands it to the
        // board opened next, which is what the check of refW waits for.
        f.view->syncRef(QSizeF(500, 400));
        f.view->setFocused(note.id);
        f.ui.setHovered(note.id);
        f.ai.setRecapText(QStringLiteral("recap"));
        f.ui.setEditingTitle(true);
        f.state.switchTo(kEditor);
        // What belonged to the old board is gone when switchTo() returns: edit, selection, hover,
        // title edit and recap text. Only the reference size follows later.
        QVERIFY(f.view->focused().isNull());
        QVERIFY(f.ui.selected().isNull());
        QVERIFY(f.ui.hovered().isNull());
        QVERIFY(!f.ui.editingTitle());
        QCOMPARE(f.ai.recapText(), std::nullopt);
        QTRY_COMPARE(f.state.board().refW, std::optional<double>(500));
        QCOMPARE(f.state.board().refH, std::optional<double>(400));
        // In fit mode the new board keeps its reference size.
        f.ui.setFit(true);
        f.state.switchTo(kTrip);
        // That something does not happen cannot be waited for with QTRY, so the test gives a late
        // write time to arrive before it looks.
        QTest::qWait(20);
        QCOMPARE(f.state.board().refW, std::nullopt);
    }

    // The board's reference size follows the window, except in fit mode, where it stays fixed and
    // the view scales to it.
    void sizes()
    {
        Frame f(false);
        QSignalSpy boards(&f.state, &AppState::boardChanged);
        // A width of 10 is too small to be a real board area. The whole size is dropped, even
        // though the height would do, and neither the last size nor the board changes.
        f.view->syncRef(QSizeF(10, 500));
        QCOMPARE(f.ui.lastBoardSize, QSizeF());
        QCOMPARE(boards.count(), 0);
        f.view->syncRef(QSizeF(500, 400));
        QCOMPARE(boards.count(), 1);
        // The same size again writes nothing, so there is no second change signal for the store or
        // the views to follow.
        f.view->syncRef(QSizeF(500, 400));
        QCOMPARE(boards.count(), 1);
        f.ui.setFit(true);
        f.view->syncRef(QSizeF(700, 600));
        // Fit mode still records the window's size, but the board keeps its 500 by 400.
        QCOMPARE(f.ui.lastBoardSize, QSizeF(700, 600));
        QCOMPARE(f.state.board().refW, std::optional<double>(500));
        // In fit mode the board's own reference size wins over the size passed in; outside it, the
        // last check shows the passed size coming back unchanged.
        QCOMPARE(f.view->refSize(QSizeF(800, 800)), QSizeF(500, 400));
        f.state.updateBoard([](Board &b) {
            b.refW = 600;
            // One side that is too small spoils the pair: although 600 is usable, refSize() falls
            // back to the size it was given.
            b.refH = 8;
        });
        QCOMPARE(f.view->refSize(QSizeF(800, 800)), QSizeF(800, 800));
        f.ui.setFit(false);
        QCOMPARE(f.view->refSize(QSizeF(800, 800)), QSizeF(800, 800));
    }

    // Calls the view's tour handlers directly, without a running tour, so that each reaction can
    // be seen by itself.
    void tour()
    {
        Frame f(false);
        f.ui.setCompact(true);
        f.ui.setShowAll(true);
        f.view->tourStarted();
        QVERIFY(!f.ui.compact());
        QVERIFY(!f.ui.showAll());
        // Settings are written with a delay; flushing puts them on disk so that they can be read
        // back there. A missing key reads as false as well, which is just as good here.
        flushSettings();
        QVERIFY(!test::SettingsOnDisk().value(QStringLiteral("compactBar")).toBool());

        const BoardItem image = item(BoardItem::Kind::Image);
        const BoardItem note = item(BoardItem::Kind::Note);
        f.state.updateBoard([&](Board &b) { b.items << image << note; });
        f.view->tourStepShown(QStringLiteral("note"));
        QVERIFY(f.ui.selected().isNull());
        f.view->tourStepShown(QStringLiteral("remind"));
        // The image comes first in the list but is passed over, since the step needs an item that
        // carries text. The "note" step before it selected nothing.
        QCOMPARE(f.ui.selected(), note.id);
        f.ui.setSelected(image.id);
        f.view->tourStepShown(QStringLiteral("style"));
        QCOMPARE(f.ui.selected(), image.id);
    }

    // The same reactions, driven by the process's tour.
    void followsTheTour()
    {
        // One tour for the whole process: it reaches this window through its signals, and it has
        // to be ended before the next test runs.
        TourState &tour = TourState::shared();
        Frame f(false);
        const BoardItem image = item(BoardItem::Kind::Image);
        const BoardItem text = item(BoardItem::Kind::Text);
        f.state.updateBoard([&](Board &b) { b.items << image << text; });
        f.ui.setCompact(true);
        f.ui.setShowAll(true);
        tour.start(TourState::full());
        QVERIFY(!f.ui.compact());
        QVERIFY(!f.ui.showAll());

        // To step 7 ("remind") with nothing selected: one turn later the text item is picked.
        for (int i = 0; i < 6; ++i)
            tour.next();
        // The pick is put off by one turn, so right after the sixth next() nothing may be selected
        // yet.
        QVERIFY(f.ui.selected().isNull());
        QTRY_COMPARE(f.ui.selected(), text.id);
        // Back to step 6 ("style") with the image selected: it stays.
        f.ui.setSelected(image.id);
        tour.back();
        // Lets a put-off pick run, so the selection is checked after the moment at which it could
        // have been replaced.
        QCoreApplication::processEvents();
        QCOMPARE(f.ui.selected(), image.id);

        // The end leaves the bars as they are; a later start ends the compact bar again.
        tour.end();
        f.ui.setCompact(true);
        QCoreApplication::processEvents();
        QVERIFY(f.ui.compact());
        tour.start(TourState::full());
        QVERIFY(!f.ui.compact());

        // A window made while a tour runs leaves its compact bar at once.
        f.ui.setCompact(true);
        // A second view on the same state, made after the start signal has gone out. It has to ask
        // for itself whether a tour is running.
        BoardView late(f.state, f.ui, f.ai, Updater::shared());
        QVERIFY(!f.ui.compact());
        tour.end();
    }

    void layoutHook()
    {
        Frame f;
        BoardItem far = item(BoardItem::Kind::Note);
        // Far from the edge, so that the tidied position, x 20, cannot be mistaken for the
        // starting one.
        far.x = 300;
        far.y = 260;
        f.state.updateBoard([&](Board &b) { b.items = {far}; });
        // The view installs this hook when it is made; the assistant calls it after it has changed
        // the layout.
        QVERIFY(f.ai.onLayoutChanged);
        // Every call runs 0.2 s after it, on its own.
        f.ai.onLayoutChanged();
        // Half the delay passes before the second call, so the runs fall due at about 200 and 300
        // ms. After the first has moved the item to 20 it is put back to 300, and only a second
        // run can move it again. One timer restarted by each call would run once, and the last
        // wait would time out.
        QTest::qWait(100);
        f.ai.onLayoutChanged();
        QTRY_COMPARE(f.state.board().items.first().x, 20.0);
        f.state.updateBoard([&](Board &b) { b.items = {far}; });
        QTRY_COMPARE(f.state.board().items.first().x, 20.0);

        // A run whose board is no longer open does nothing.
        f.state.switchTo(kEditor);
        // The call is made with the editor's board open. The trip board then gets the same item,
        // so a run that took whichever board is in front would move it to 20.
        f.state.updateBoard([&](Board &b) { b.items = {far}; });
        f.ai.onLayoutChanged();
        f.state.switchTo(kTrip);
        f.state.updateBoard([&](Board &b) { b.items = {far}; });
        // Longer than the 200 ms delay, so the run has come and gone before the position is
        // checked.
        QTest::qWait(300);
        QCOMPARE(f.state.board().items.first().x, 300.0);
    }

    // While an effect runs, the view hides its live widgets and paints pictures of them. The tests
    // tell the two apart by whether the canvas and the overlay are visible.
    void effectsFromSnapshots()
    {
        Frame f(false);
        // Stands in for the question whether the screen composites windows. It has to be in place
        // before the window first shows, which is why the frame is made hidden.
        f.view->compositing = [] { return true; };
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        // Finished means that the view reports no animation and that no timer below it is active;
        // a timer still running could start or end an effect after the check.
        const auto idle = [&f] {
            if (f.view->animating())
                return false;
            for (QTimer *t : f.view->findChildren<QTimer *>()) {
                if (t->isActive())
                    return false;
            }
            return true;
        };
        auto *overlay = new QWidget;
        f.view->setWorkingOverlay(overlay);
        QCOMPARE(overlay->geometry(), f.view->rect());

        // Grow: no live widget while it runs, back after.
        f.ui.setShown(false);
        f.ui.setShown(true, BoardUI::Motion::spring(0.42, 0.78));
        // The swap to the picture happens inside setShown(), before a frame is drawn, so no wait
        // is needed here.
        QVERIFY(!f.view->board().isVisible());
        QVERIFY(!overlay->isVisible());
        QTRY_VERIFY(idle());
        QVERIFY(f.view->board().isVisible());
        QVERIFY(overlay->isVisible());

        // Working blur: the content is a blurred snapshot while the assistant works; the
        // overlay stays live.
        bool finish = false;
        // Holding this callback back keeps the assistant at work, and so the blur in place, until
        // the failure is delivered further down.
        CorkleAI::Done pending;
        f.ai.perform(CorkleAI::Action::Organize, false, [&](CorkleAI::Done done) { pending = done; });
        QVERIFY(f.ai.workingAction());
        QVERIFY(!f.view->board().isVisible());
        QVERIFY(overlay->isVisible());
        QTRY_VERIFY(idle());
        // The blur has finished fading in, but the content stays a picture for as long as the work
        // lasts. Idle does not mean live here.
        QVERIFY(!f.view->board().isVisible());
        // A grow meanwhile takes the overlay along and gives it back; the content stays blurred.
        f.ui.setShown(false);
        f.ui.setShown(true, BoardUI::Motion::spring(0.42, 0.78));
        QVERIFY(!overlay->isVisible());
        QTRY_VERIFY(idle());
        QVERIFY(overlay->isVisible());
        // The end of the grow gives back only what the grow itself took. Showing the canvas here
        // would break the blur that is still on.
        QVERIFY(!f.view->board().isVisible());
        f.ai.setPauses({0, 0, 0, 0});
        QTRY_VERIFY(pending);
        pending(CorkleAI::Outcome::failure(QStringLiteral("no")));
        QTRY_VERIFY(!f.ai.workingAction());
        QTRY_VERIFY(idle());
        QVERIFY(f.view->board().isVisible());
        Q_UNUSED(finish);

        // A banner's entry.
        f.state.setVisitReminder(QStringLiteral("Water the plants"));
        QVERIFY(f.view->notices()->animating());
        QTRY_VERIFY(idle());
        QVERIFY(f.view->notices()->banner()->isVisible());
    }
};

// Supplies main() with an application object and runs the slots. The .moc include after it is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
