// The frame's rules that draw nothing: ink, symbols, titles, notice choice and texts.

#include "board/FrameRules.h"

#include <QTest>

using namespace corkle;
using frame::Notice;

// Calls the free functions of the frame namespace with plain values and compares what they return,
// so no widget, store or window is built. Three tests are table-driven: Qt Test runs the slot
// ending in _data first, then the slot of the same name once per row, which fetches its columns by
// name. A column's name and type must therefore agree between the two. The other slots hold their
// cases inline. No state passes from one slot to another, so they can run alone or in another
// order.
class TestFrameRules : public QObject
{
    Q_OBJECT
private slots:
    void ink_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("ink");
        QTest::addColumn<bool>("light");
        QTest::newRow("default") << "151D1B" << "F3F0E6" << false;
        // 0x99 is 153, and 153 / 255 is exactly 0.6, which still counts as dark. The next row,
        // 0x9A, gives 154 / 255, about 0.604, and flips both results, so the comparison must stay
        // strict.
        QTest::newRow("exactly 0.6") << "999999" << "F3F0E6" << false;
        QTest::newRow("just above") << "9A9A9A" << "1E2A27" << true;
        QTest::newRow("white") << "FFFFFF" << "1E2A27" << true;
    }
    // Both functions are checked on the same row, so the ink and the light or dark appearance must
    // switch at the same window colour.
    void ink()
    {
        QFETCH(QString, window);
        QFETCH(QString, ink);
        QFETCH(bool, light);
        QCOMPARE(frame::inkHex(window), ink);
        QCOMPARE(frame::lightAppearance(window), light);
    }

    void contextSymbol_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("web") << "web:example.com/a" << "globe";
        QTest::newRow("site") << "site:example.com" << "network";
        QTest::newRow("today") << "today:2026-12-16" << "calendar";
        QTest::newRow("file") << "file:/tmp/a.txt" << "doc.text";
        QTest::newRow("desktop") << "desktop" << "desktopcomputer";
        QTest::newRow("window") << "win:editor:Notes" << "macwindow";
        QTest::newRow("app") << "app:editor" << "macwindow";
        // The bare desktop key has to match whole. A key that merely starts with it falls through
        // to the window symbol, as app and win keys do.
        QTest::newRow("desktop prefix only") << "desktops" << "macwindow";
    }
    void contextSymbol()
    {
        QFETCH(QString, key);
        QFETCH(QString, symbol);
        QCOMPARE(frame::contextSymbol(key), symbol);
    }

    void titles()
    {
        // A returned value is the title to store; nullopt means there is nothing to commit.
        QCOMPARE(frame::committedTitle(QStringLiteral("  Trip  "), QStringLiteral("Page")), std::optional<QString>(QStringLiteral("Trip")));
        // Trimming covers tabs, newlines and the Unicode line separator U+2028, not just spaces.
        QCOMPARE(frame::committedTitle(QStringLiteral("\n\tTrip\u2028"), QStringLiteral("Page")), std::optional<QString>(QStringLiteral("Trip")));
        QCOMPARE(frame::committedTitle(QStringLiteral("   \n"), QStringLiteral("Page")), std::nullopt);
        // The comparison with the current title comes after trimming: " Page " becomes "Page",
        // which equals it, so nothing is committed.
        QCOMPARE(frame::committedTitle(QStringLiteral(" Page "), QStringLiteral("Page")), std::nullopt);
        Board board;
        const PinContext context{QStringLiteral("app:x"), QStringLiteral("Editor"), {}, {}, {}};
        QCOMPARE(frame::displayTitle(board, context), QStringLiteral("Editor"));
        // A custom title that is set but empty still wins over the context's title. Only an unset
        // one, as in the check before, falls back to "Editor".
        board.customTitle = QString();
        QCOMPARE(frame::displayTitle(board, context), QString());
        // Qt reads a single & in label text as a shortcut marker, so it is doubled to show as one.
        QCOMPARE(frame::labelText(QStringLiteral("R&D")), QStringLiteral("R&&D"));
        // The qt tag makes Qt treat the tip as rich text, and the escaping inside it lets a title
        // with markup show literally.
        QCOMPARE(frame::tipText(QStringLiteral("<b>R&D</b>")), QStringLiteral("<qt>&lt;b&gt;R&amp;D&lt;/b&gt;</qt>"));
    }

    void siteToggle()
    {
        // The one accepted case. Each refusal below changes a single argument from it, so every
        // condition is shown to block the toggle by itself.
        QVERIFY(frame::showSiteToggle(QStringLiteral("example.com"), false, false, false));
        QVERIFY(!frame::showSiteToggle(QString(), false, false, false));
        QVERIFY(!frame::showSiteToggle(QStringLiteral("example.com"), true, false, false));
        QVERIFY(!frame::showSiteToggle(QStringLiteral("example.com"), false, true, false));
        QVERIFY(!frame::showSiteToggle(QStringLiteral("example.com"), false, false, true));
        QCOMPARE(frame::siteToggleTip(QStringLiteral("example.com")),
                 QStringLiteral("Page: this page has its own board. Site: every page of example.com shares one board."));
    }

    void noticePriority_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<bool>("reminder");
        QTest::addColumn<QString>("recapKey");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<int>("expected");
        // The first three rows keep the lower notices present while a higher one wins, which pins
        // the order: update, visit reminder, recap, merge hint.
        QTest::newRow("update hides all") << true << false << true << "web:a" << true << int(Notice::Update);
        QTest::newRow("dismissed update") << true << true << true << "web:a" << true << int(Notice::VisitReminder);
        QTest::newRow("recap") << false << false << false << "web:a" << true << int(Notice::Recap);
        // The recap belongs to web:b while the context key below is web:a, so it is passed over
        // and the merge hint gets its turn.
        QTest::newRow("recap of another board") << false << false << false << "web:b" << true << int(Notice::MergeHint);
        QTest::newRow("nothing") << false << false << false << "" << false << int(Notice::None);
    }
    void noticePriority()
    {
        QFETCH(bool, update);
        QFETCH(bool, dismissed);
        QFETCH(bool, reminder);
        QFETCH(QString, recapKey);
        QFETCH(bool, merge);
        QFETCH(int, expected);
        frame::NoticeInputs in;
        // With the flag off the field stays unset, which is how the inputs say that no update
        // exists. A dismissed update is still present here and is held back by its own flag.
        if (update)
            in.available = UpdateInfo{QStringLiteral("1.2"), 12, QStringLiteral("https://x/y"), std::nullopt};
        in.updateDismissed = dismissed;
        if (reminder)
            in.visitReminder = QStringLiteral("Water the plants");
        if (!recapKey.isEmpty())
            in.recap = AppState::Recap{recapKey, 5, 1};
        in.contextKey = QStringLiteral("web:a");
        in.mergeHint = merge;
        QCOMPARE(int(frame::chooseNotice(in)), expected);
    }

    void noticeTexts()
    {
        // The numbers after the key are days away and open to-dos. One to-do takes the singular,
        // three the plural, and zero drops the whole part with its separator.
        QCOMPARE(frame::recapLine({QStringLiteral("k"), 5, 1}), QStringLiteral("You were last here 5 days ago · 1 open to-do"));
        QCOMPARE(frame::recapLine({QStringLiteral("k"), 5, 0}), QStringLiteral("You were last here 5 days ago"));
        QCOMPARE(frame::recapLine({QStringLiteral("k"), 12, 3}), QStringLiteral("You were last here 12 days ago · 3 open to-dos"));
        // A blank recap text says nothing: the line stands in.
        QCOMPARE(frame::recapBannerText(QStringLiteral(" \n "), {QStringLiteral("k"), 5, 0}),
                 QStringLiteral("You were last here 5 days ago"));
        QCOMPARE(frame::recapBannerText(QStringLiteral("You left off at the budget."), {QStringLiteral("k"), 5, 0}),
                 QStringLiteral("You left off at the budget."));

        UpdateInfo info{QStringLiteral("1.2"), 12, QStringLiteral("https://x/y"), std::nullopt};
        QCOMPARE(frame::updateLine(info, {}), QStringLiteral("Corkle 1.2 is ready. Takes a few seconds; your notes stay."));
        info.notes = QStringLiteral("Faster boards.");
        // The notes follow a colon and bring their own full stop, so none is added. Downloading
        // keeps the "is ready" wording.
        QCOMPARE(frame::updateLine(info, {Updater::PhaseKind::Downloading, {}}),
                 QStringLiteral("Corkle 1.2 is ready: Faster boards. Takes a few seconds; your notes stay."));
        // The last field decides whether the sentence about the browser is added after the reason.
        QCOMPARE(frame::updateLine(info, {Updater::PhaseKind::Failed, QStringLiteral("disk full"), true}),
                 QStringLiteral("Couldn't update here (disk full). The download opened in your browser."));
        // A download that failed its checks is not opened, and the line does not say it is.
        QCOMPARE(frame::updateLine(info, {Updater::PhaseKind::Failed, QStringLiteral("The new version's signature isn't valid."), false}),
                 QStringLiteral("Couldn't update here (The new version's signature isn't valid.)."));
        QCOMPARE(frame::updateButtonText({Updater::PhaseKind::Installing, {}}), QStringLiteral("Installing…"));
        QCOMPARE(frame::updateButtonText({Updater::PhaseKind::Failed, QStringLiteral("x")}), QStringLiteral("Update now"));
        QCOMPARE(frame::mergeHintText(2, QStringLiteral("example.com")),
                 QStringLiteral("2 other pages of example.com have notes. Put them all on one board for the site?"));
        QCOMPARE(frame::deleteBoardQuestion(QStringLiteral("Ideas")), QStringLiteral("Delete “Ideas”?"));
    }

    void mergeHint()
    {
        int asked = 0;
        // Builds a callable that reports n pages and counts its calls. The inner lambda copies n,
        // because that parameter is gone once pages returns, but refers to the shared counter.
        const auto pages = [&asked](int n) {
            return [&asked, n] {
                ++asked;
                return n;
            };
        };
        // One other page is too few and two are enough. Both calls had to ask, hence the count of
        // 2.
        QVERIFY(!frame::showMergeHint(true, false, false, pages(1)));
        QVERIFY(frame::showMergeHint(true, false, false, pages(2)));
        QCOMPARE(asked, 2);
        // The count of other pages is asked only when everything else holds.
        QVERIFY(!frame::showMergeHint(false, false, false, pages(5)));
        QVERIFY(!frame::showMergeHint(true, true, false, pages(5)));
        QVERIFY(!frame::showMergeHint(true, false, true, pages(5)));
        // Still 2: the three refusals above returned without calling the counter, although 5 pages
        // would have been enough.
        QCOMPARE(asked, 2);
    }

    void showTransform()
    {
        const QSizeF size(100, 200);
        const QTransform t = frame::showTransform(0, size, true, 0.5);
        // The fixed point is on the right edge at 0.5 of the height: x = 100, y = 0.5 * 200 = 100.
        QCOMPARE(t.map(QPointF(100, 100)), QPointF(100, 100));
        // At reveal 0 the scale is 0.86: a point 100 left of the fixed edge ends 86 left of it, at
        // 100 - 86 = 14.
        QCOMPARE(t.map(QPointF(0, 100)), QPointF(14, 100));
        const QTransform left = frame::showTransform(0, size, false, 0);
        QCOMPARE(left.map(QPointF(0, 0)), QPointF(0, 0));
        // Fully shown must give the identity, whatever the edge and height, so that the finished
        // frame is neither scaled nor shifted.
        QCOMPARE(frame::showTransform(1, size, true, 0.5), QTransform());
    }
};

// This main creates no application object, so the rules tested here must not come to need one, as
// widgets or pixmaps would.
QTEST_APPLESS_MAIN(TestFrameRules)
#include "tst_framerules.moc"
