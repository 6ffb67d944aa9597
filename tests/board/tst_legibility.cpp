// Corkle's own text on the dark and the light window colour, measured on rendered pixels: every
// text of the assistant's consent card, the assistant panel with its chips and a failure, a
// note's reminder badge, the all-notes view at the default board size (540 × 420) and the
// settings stands out at 4.5:1 at least and shows whole. The style bar at the board's narrowest
// widths keeps every control whole and apart, with what has no room behind its "more" button. The same renders are kept as reference pictures in
// legibility-images/ (CORKLE_UPDATE_REFERENCES=1 writes them again; look before committing).

#include "aipanel/AIPanelFixture.h"

#include "aipanel/AIChips.h"
#include "aipanel/AIPanel.h"
#include "aipanel/ChatLog.h"
#include "board/BoardView.h"
#include "canvas/BoardCanvas.h"
#include "canvas/BoardScene.h"
#include "canvas/StrokesItem.h"
#include "harness/BoardItems.h"
#include "harness/ImageCompare.h"
#include "harness/Legibility.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "model/ReminderTime.h"
#include "notes/AllNotesBar.h"
#include "notes/AllNotesModel.h"
#include "notes/AllNotesPanel.h"
#include "notes/NotesButton.h"
#include "style/SettingsView.h"
#include "style/StyleBar.h"
#include "style/Swatch.h"
#include "ui/Popover.h"
#include "ui/ToolButtonStyle.h"
#include "ui/WindowPalette.h"
#include "update/Updater.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QTest>

using namespace corkle;

namespace {

using test::drawnItem;

const QString kDarkWindow = QStringLiteral("151D1B");
const QString kLightWindow = QStringLiteral("EDE8DA");

QString imagesDir()
{
    return QStringLiteral(TEST_DATA_DIR "/legibility-images");
}

// One board of each kind the all-notes bar has a chip for, or only those of the first four.
void fillStore(BoardStore &store, bool everyKind = true)
{
    const auto board = [&](const QString &key, const QString &title, const QString &text) {
        Board b;
        b.title = title;
        b.items << drawnItem(BoardItem::Kind::Note, 0, 0, 160, 120, QStringLiteral("F5C84C"), text);
        store.set(b, key);
    };
    board(QStringLiteral("web:example.com/trip"), QStringLiteral("Summer trip"), QStringLiteral("post **==letter==**"));
    board(QStringLiteral("web:example.org/news"), QStringLiteral("News"), QStringLiteral("Read later"));
    board(QStringLiteral("file:/home/ann/report.odt"), QStringLiteral("report.odt"), QStringLiteral("Check table 3"));
    board(QStringLiteral("app:org.gimp.GIMP"), QStringLiteral("GIMP"), QStringLiteral("Sketch colours"));
    if (!everyKind)
        return;
    board(QStringLiteral("today:2026-12-16"), QStringLiteral("Today"), QStringLiteral("\u2610 call the garage"));
    board(QStringLiteral("desktop"), QStringLiteral("Desktop"), QStringLiteral("Tidy up"));
}

// The assistant panel on the window colour, as the board window's popover shows it.
struct PanelHost
{
    test::AIPanelFixture f;
    QWidget host;
    AIPanel *panel = nullptr;

    explicit PanelHost(bool light, bool on)
    {
        host.setPalette(windowPalette(light));
        host.setAutoFillBackground(true);
        if (on) {
            f.ai.setCloudOn(true);
            // On a web page in the browser: every chip of the scope shows.
            f.state.switchTo({QStringLiteral("web:example.com/a"), QStringLiteral("A"), {},
                              QStringLiteral("example.com"), QStringLiteral("https://example.com/a")});
            f.browser = 4242;
            f.ai.appendChat(CorkleAI::ChatLine::make(true, QStringLiteral("Make a to-do list")));
            f.ai.appendChat(CorkleAI::ChatLine::make(false, QStringLiteral("Couldn't reach the AI. Check your internet connection."), true));
            f.ai.setMessage(QStringLiteral("The AI is busy. Try again in a minute."));
        }
        panel = new AIPanel(f.env, &host);
        panel->move(10, 10);
        host.resize(AIPanel::kWidth + 20, 10);
        host.show();
        panel->refresh();
        host.resize(panel->width() + 20, panel->height() + 20);
    }
};

} // namespace

class TestLegibility : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void consentCard_data() { looks(); }
    void consentCard();
    void assistantPanel_data() { looks(); }
    void assistantPanel();
    void reminderBadge_data() { looks(); }
    void reminderBadge();
    void allNotes_data()
    {
        QTest::addColumn<bool>("light");
        QTest::addColumn<bool>("everyKind");
        QTest::addColumn<int>("width");
        QTest::newRow("dark") << false << true << 540;
        QTest::newRow("light") << true << true << 540;
        // No reference pictures for these: a fifth chip coming while four show, and six chips
        // on the narrowest board.
        QTest::newRow("fifth chip") << false << false << 540;
        QTest::newRow("narrowest") << false << true << 420;
    }
    void allNotes();
    void settings_data() { looks(); }
    void settings();
    void styleBarNarrow_data();
    void styleBarNarrow();

private:
    static void looks()
    {
        QTest::addColumn<bool>("light");
        QTest::newRow("dark") << false;
        QTest::newRow("light") << true;
    }
    static void verifyLegible(const QWidget &root, const QImage &shot, const QStringList &more = {})
    {
        const QStringList problems = test::textProblems(&root, shot) + more;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
    static void verifyReference(const QImage &shot, const QString &surface)
    {
        const QString name = surface + QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag());
        const QString problem = test::compareWithReference(shot, imagesDir(), name);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

void TestLegibility::consentCard()
{
    QFETCH(bool, light);
    PanelHost h(light, false);
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    QVERIFY(h.panel->consentCard()->isVisible());
    const QImage shot = h.host.grab().toImage();
    verifyLegible(h.host, shot);
    verifyReference(shot, QStringLiteral("consent"));
}

void TestLegibility::assistantPanel()
{
    QFETCH(bool, light);
    PanelHost h(light, true);
    QVERIFY(QTest::qWaitForWindowExposed(&h.host));
    QVERIFY(h.panel->chipsRow()->isVisible());
    QCOMPARE(h.panel->chipsRow()->chips().size(), size_t(7));
    QTRY_VERIFY(h.panel->chatLog()->widget()->height() > 0);
    const QImage shot = h.host.grab().toImage();
    verifyLegible(h.host, shot);
    verifyReference(shot, QStringLiteral("assistant"));
}

void TestLegibility::reminderBadge()
{
    QFETCH(bool, light);
    test::TempHome home;
    BoardStore store;
    AppState state(store);
    BoardUI ui;
    ui.setBoardColor(light ? QStringLiteral("F4F1EA") : QStringLiteral("22312D"));
    ui.setWindowColor(light ? kLightWindow : kDarkWindow);
    canvas::BoardCanvas canvas(state, ui);
    canvas.resize(460, 200);
    // A wide note waiting for the next visit, selected (its badge over the top edge), and a
    // note of the usual width with a time (its badge in the grip strip).
    Board b;
    BoardItem visit = drawnItem(BoardItem::Kind::Note, 20, 40, 230, 110, QStringLiteral("9BD3F5"), QStringLiteral("Next time: ask"));
    visit.remindVisit = true;
    BoardItem timed = drawnItem(BoardItem::Kind::Note, 280, 40, 150, 110, QStringLiteral("B8E986"), QStringLiteral("post **==letter==**"));
    timed.remind = dateFromDateTime(QDateTime(QDate(2030, 6, 3), QTime(9, 0, 30)));
    b.items << visit << timed;
    state.setBoard(b);
    ui.setSelected(visit.id);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QCoreApplication::processEvents();
    canvas.boardScene().finishAnimations();
    QCoreApplication::processEvents();
    const QImage shot = canvas.grab().toImage();

    QStringList problems;
    QFont badgeFont = QGuiApplication::font();
    badgeFont.setPixelSize(9);
    badgeFont.setWeight(QFont::DemiBold);
    for (const BoardItem &i : {visit, timed}) {
        const QString label = i.remind ? reminderLabel(dateTimeFromDate(*i.remind).toLocalTime())
                                       : QStringLiteral("Next visit");
        QVERIFY(!label.contains(QLatin1String(":30")));
        // Find the badge, 16 high: its accent fill over the item's top edge (above the
        // selection outline) or in the grip strip, between the item's sides.
        const QPoint topLeft = canvas.mapFromScene(QPointF(i.x, i.y));
        int left = shot.width(), right = -1, top = 0;
        for (int y = topLeft.y() - 12; y < topLeft.y() + 19; ++y) {
            if (y >= topLeft.y() - 3 && y < topLeft.y())
                continue;
            for (int x = topLeft.x(); x < std::min(shot.width(), topLeft.x() + int(i.w)); ++x)
                if ((shot.pixel(x, y) & 0xFFFFFF) == (colorFromHex(kAccentHex).rgb() & 0xFFFFFF)) {
                    if (right < 0)
                        top = y < topLeft.y() ? topLeft.y() - 8 : topLeft.y() + 2;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        }
        QVERIFY2(right >= left, qPrintable(label));
        const QRect badge(left, top, right - left + 1, 16);        // Its label, after the bell, in dark ink on the accent.
        const QRect text(badge.left() + 17, badge.top(), badge.right() - badge.left() - 17, 16);
        if (const QString p = test::paintedTextProblem(shot, text, label); !p.isEmpty())
            problems << p;
        int inkEnd = 0;
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = text.left(); x < std::min(shot.width(), text.right() + 8); ++x)
                if (test::contrastRatio(shot.pixel(x, y), colorFromHex(kAccentHex).rgb()) > 3)
                    inkEnd = std::max(inkEnd, x + 1);
        const double advance = QFontMetricsF(badgeFont).horizontalAdvance(label);
        if (inkEnd < badge.left() + 17 + advance - 2.5)
            problems << QStringLiteral("\"%1\": cut at %2 of %3").arg(label).arg(inkEnd - badge.left() - 17).arg(advance);
        // The badge leaves the delete button, the corner handles and the top edge's handle alone.
        const QRect mark(topLeft.x() + int(i.w) - 20, topLeft.y() + 2, 16, 16);
        const QRect corner(topLeft.x() + int(i.w) - 3, topLeft.y() - 7, 11, 11);
        const QRect firstCorner(topLeft.x() - 7, topLeft.y() - 7, 11, 11);
        const QRect edge(topLeft.x() + int(i.w) / 2 - 10, topLeft.y() - 5, 20, 6);
        for (const QRect &r : {mark, corner, firstCorner, edge})
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (badge.contains(x, y))
                        problems << QStringLiteral("\"%1\": badge over %2,%3").arg(label).arg(x).arg(y);
    }
    problems.removeDuplicates();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 8).join(QLatin1Char('\n'))));
    verifyReference(shot, QStringLiteral("badge"));
}

void TestLegibility::allNotes()
{
    QFETCH(bool, light);
    QFETCH(bool, everyKind);
    QFETCH(int, width);
    test::TempHome home;
    BoardStore store;
    fillStore(store, everyKind);
    AppState state(store);
    BoardUI ui;
    ui.setWindowColor(light ? kLightWindow : kDarkWindow);
    AllNotesModel model(store, state);
    ui.allNotes = &model;
    ui.onClose = [] {};
    CorkleAI ai;
    BoardView view(state, ui, ai, Updater::shared());
    view.setPalette(windowPalette(light));
    view.resize(width, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    model.reload();
    ui.setShowAll(true);
    QVERIFY(view.allNotesPanel() && view.allNotesPanel()->isVisible());
    QTRY_VERIFY(!view.animating());
    if (!everyKind) {
        // A fifth chip comes while the bar shows four.
        QTRY_COMPARE(view.allNotesBar()->chips().size(), 4);
        QCoreApplication::processEvents();
        Board day;
        day.title = QStringLiteral("Today");
        day.items << drawnItem(BoardItem::Kind::Note, 0, 0, 160, 120, QStringLiteral("F5C84C"), QStringLiteral("Call the garage"));
        store.set(day, QStringLiteral("today:2026-12-16"));
        model.reload();
        QTRY_COMPARE(view.allNotesBar()->chips().size(), 5);
    }
    // Every kind has its chip: All, Web, Files, Apps, Today, Desktop.
    const auto shownChips = [&view] {
        QStringList labels;
        for (const NotesButton *chip : view.findChildren<NotesButton *>())
            if (chip->isVisibleTo(&view))
                labels << chip->label();
        return labels;
    };
    for (const char *kind : {"All", "Web", "Files", "Apps", "Today", "Desktop"})
        if (everyKind || qstrcmp(kind, "Desktop") != 0)
            QTRY_VERIFY2(shownChips().contains(QLatin1String(kind)), qPrintable(shownChips().join(u',')));
    QTRY_VERIFY(!view.animating());
    QCoreApplication::processEvents(); // the layouts that the new chips asked for
    const QImage shot = view.grab().toImage();
    verifyLegible(view, shot);
    if (width == 540 && everyKind)
        verifyReference(shot, QStringLiteral("allnotes"));
}

void TestLegibility::settings()
{
    QFETCH(bool, light);
    test::TempHome home;
    BoardUI ui;
    ui.setWindowColor(light ? kLightWindow : kDarkWindow);
    QWidget host;
    host.setPalette(windowPalette(light));
    host.setAutoFillBackground(true);
    auto *view = new SettingsView(ui, SettingsView::Actions{}, &host);
    // As the popover sizes it: its width, and the height its wrapped lines take there.
    auto *column = new QVBoxLayout(&host);
    column->setContentsMargins(10, 10, 10, 10);
    column->addWidget(view);
    const int width = view->sizeHint().width() + 20;
    host.resize(width, column->totalHeightForWidth(width));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Contrast only: out of its popover the settings' rows do not get the popover's sizes.
    const QStringList problems = test::textProblems(&host, host.grab().toImage(), test::kMinimumContrast,
                                                    test::Check::ContrastOnly);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestLegibility::styleBarNarrow_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("multi");
    for (int width : {420, 440, 460, 600}) {
        QTest::addRow("note %d", width) << width << false;
        QTest::addRow("multi %d", width) << width << true;
    }
}

void TestLegibility::styleBarNarrow()
{
    QFETCH(int, width);
    QFETCH(bool, multi);
    test::TempHome home;
    BoardStore store;
    AppState state(store);
    BoardUI ui;
    ui.setWindowColor(kDarkWindow);
    CorkleAI ai;
    BoardView view(state, ui, ai, Updater::shared());
    view.setPalette(windowPalette(false));
    Board b;
    b.items << drawnItem(BoardItem::Kind::Note, 20, 20, 160, 120, QStringLiteral("F5C84C"), QStringLiteral("Call Ann"))
            << drawnItem(BoardItem::Kind::Text, 200, 20, 160, 60, QStringLiteral("F3F0E6"), QStringLiteral("Plan"))
            << drawnItem(BoardItem::Kind::Shape, 20, 160, 80, 80, QStringLiteral("9CD3F5"), QString());
    for (int i = 0; i < 9; ++i)
        b.items << drawnItem(BoardItem::Kind::Shape, 120 + i * 10, 160, 40, 40, QStringLiteral("9CD3F5"), QString());
    state.setBoard(b);
    view.resize(width, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.width(), width);
    if (multi) {
        // A two-digit count, the font and mark buttons, a colour outside the palette.
        QSet<QUuid> ids;
        for (const BoardItem &i : state.board().items)
            ids.insert(i.id);
        ui.setMulti(ids);
        ui.setColor(QStringLiteral("123456"));
    } else {
        // The widest single row: the target picker and the custom swatch of the text colour.
        ui.setSelected(state.board().items.first().id);
        ui.setColorTarget(ColorTarget::Text);
    }
    StyleBar *bar = view.styleBar();
    QVERIFY(bar->fontButton() && bar->customSwatch()->isVisibleTo(bar));
    QTRY_VERIFY(!view.animating());
    QCoreApplication::processEvents();

    // Every control shown in the bar: whole inside the bar and clear of every other one.
    QList<QWidget *> controls;
    for (QWidget *w : bar->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(bar) || w->isWindow() || w->window() != bar->window())
            continue;
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w) || w == bar->targetPicker())
            controls << w;
    }
    QStringList problems;
    const auto name = [](const QWidget *w) {
        if (const auto *l = qobject_cast<const QLabel *>(w))
            return l->text();
        return w->toolTip().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->toolTip();
    };
    const auto rectIn = [bar](const QWidget *w) { return QRect(w->mapTo(bar, QPoint(0, 0)), w->size()); };
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect r = rectIn(controls[i]);
        if (!bar->rect().contains(r) || r.right() >= view.width())
            problems << QStringLiteral("%1 cut: %2,%3 %4×%5").arg(name(controls[i])).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            if (!controls[i]->isAncestorOf(controls[j]) && !controls[j]->isAncestorOf(controls[i])
                && r.intersects(rectIn(controls[j])))
                problems << QStringLiteral("%1 over %2").arg(name(controls[i]), name(controls[j]));
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    verifyLegible(*bar, bar->grab().toImage());

    // What has no room stands behind "more", which opens on it.
    QList<ToolButton *> away;
    for (ToolButton *f : bar->formatButtons())
        if (!f->isVisibleTo(bar))
            away << f;
    QCOMPARE(bar->moreButton()->isVisibleTo(bar), !away.isEmpty());
    if (width >= 600)
        QVERIFY(away.isEmpty() && !bar->bellCompact());
    if (away.isEmpty())
        return;
    QTest::mouseClick(bar->moreButton(), Qt::LeftButton);
    QTRY_VERIFY(bar->morePopover()->isVisible());
    for (ToolButton *f : away)
        QVERIFY(f->isVisible() && bar->morePopover()->isAncestorOf(f));
    // Back in the bar once it is wide again.
    view.resize(900, 420);
    QTRY_VERIFY(!bar->moreButton()->isVisibleTo(bar));
    QVERIFY(!bar->morePopover()->isVisible());
    for (ToolButton *f : bar->formatButtons())
        QVERIFY(f->isVisibleTo(bar));
}

QTEST_MAIN(TestLegibility)
#include "tst_legibility.moc"
