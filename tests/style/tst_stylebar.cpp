// The style bar's widgets: what the row shows for the selection, in-place updates, the font
// and reminder controls, and popovers that follow their flags and anchors.
#include "model/AppStateFixture.h"
#include "model/BoardUI.h"
#include "style/ColorWheelPicker.h"
#include "style/FontControls.h"
#include "style/ReminderMenu.h"
#include "style/StyleActions.h"
#include "style/StyleBar.h"
#include "style/Swatch.h"
#include "style/WheelButton.h"
#include "ui/Popover.h"
#include "ui/ToolButtonStyle.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QDateTimeEdit>
#include <QLabel>
#include <QTest>
#include <QTextEdit>

#include "text/RichNotes.h"

using namespace corkle;
using namespace corkle::test;

namespace {

using Kind = BoardItem::Kind;

struct Bar
{
    StateFixture f;
    BoardUI ui;
    AppState &s = f.state();
    QWidget window;
    StyleBar *bar = nullptr;
    Bar(std::initializer_list<Kind> kinds)
    {
        Board b;
        for (Kind k : kinds)
            b.items.append(noteItem(QStringLiteral("line"), 10, 10, 160, 130, k));
        s.setBoard(b);
        s.commit();
        window.resize(700, 60);
        bar = new StyleBar(s, ui, &window);
        bar->setGeometry(0, 10, 700, StyleBar::kHeight);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QUuid id(qsizetype i) const { return s.board().items[i].id; }
    void multi(std::initializer_list<qsizetype> indexes)
    {
        QSet<QUuid> ids;
        for (qsizetype i : indexes)
            ids.insert(id(i));
        ui.setMulti(ids);
    }
    bool shown(QWidget *w) const { return w && w->isVisibleTo(&window); }
};

} // namespace

class TestStyleBar : public QObject
{
    Q_OBJECT
private slots:
    void rowFollowsSelection();
    void inPlaceUpdates();
    void popoversFollowFlagsAndAnchors();
    void fontPopover();
    void reminderPopover();
    void formatStoredAndLive();
    void renderedWheel();
};

void TestStyleBar::rowFollowsSelection()
{
    Bar x{Kind::Note, Kind::Shape, Kind::Image, Kind::File, Kind::Text};
    StyleBar &b = *x.bar;
    // Nothing selected: swatches, the wheel, nothing at the right.
    QCOMPARE(b.shape(), StyleBar::Shape::None);
    QVERIFY(!x.shown(b.targetPicker()));
    QVERIFY(!x.shown(b.customSwatch()));
    QVERIFY(b.swatch(0)->isMarked());
    x.ui.setColor(QStringLiteral("123456"));
    QVERIFY(x.shown(b.customSwatch()));
    QCOMPARE(b.customSwatch()->hex(), QStringLiteral("123456"));

    // Note, shape, image, file: "4 selected", delete, font and marks for the note.
    x.multi({0, 1, 2, 3});
    QCOMPARE(b.shape(), StyleBar::Shape::MultiText);
    QCOMPARE(b.countLabel()->text(), QStringLiteral("4 selected"));
    QVERIFY(b.deleteButton() && b.fontButton() && b.boldButton() && b.highlightButton());
    QVERIFY(!b.listButton(0) && !b.alignButton() && !b.bellButton());
    // Shapes and pictures only: count and delete.
    x.multi({1, 2});
    QCOMPARE(b.shape(), StyleBar::Shape::Multi);
    QVERIFY(b.deleteButton() && !b.fontButton());
    // The delete button's own click takes the group (and the button) away.
    QTest::mouseClick(b.deleteButton(), Qt::LeftButton);
    QCOMPARE(b.shape(), StyleBar::Shape::None);
    QCOMPARE(x.s.board().items.size(), 3);
    QTest::qWait(10);
    x.s.undo();
    QTRY_COMPARE(x.s.board().items.size(), 5);

    // One note: the target picker, the font button with 16, format buttons and the bell.
    x.ui.setMulti({});
    x.ui.setSelected(x.id(0));
    QCOMPARE(b.shape(), StyleBar::Shape::Single);
    QVERIFY(x.shown(b.targetPicker()));
    QCOMPARE(b.fontButtonSize(), QStringLiteral("16"));
    QVERIFY(b.listButton(2) && b.alignButton() && b.bellButton());
    QCOMPARE(b.bellButton()->toolTip(), QStringLiteral("Remind me about this note"));
    QVERIFY(!b.bellButton()->look().on);
    // The text target: the active colour is the note's ink, shown as the custom swatch.
    x.ui.setColorTarget(ColorTarget::Text);
    QVERIFY(b.targetButton(ColorTarget::Text)->look().on);
    QCOMPARE(b.customSwatch()->hex(), QStringLiteral("1E2A27"));
    // A text item: no target picker, 18.
    x.ui.setSelected(x.id(4));
    QVERIFY(!x.shown(b.targetPicker()));
    QCOMPARE(b.fontButtonSize(), QStringLiteral("18"));
    // A picture: nothing at the right.
    x.ui.setSelected(x.id(2));
    QCOMPARE(b.shape(), StyleBar::Shape::None);
    // A light window colour turns the ink dark.
    x.ui.setWindowColor(QStringLiteral("FFFFFF"));
    QCOMPARE(b.swatch(1)->ring().color, QColor(0x1E, 0x2A, 0x27));
}

// Typing in a selected note changes the board on every key; the bar keeps its widgets.
void TestStyleBar::inPlaceUpdates()
{
    Bar x{Kind::Note, Kind::Note};
    x.ui.setSelected(x.id(0));
    const int builds = x.bar->rightBuilds();
    QAbstractButton *font = x.bar->fontButton();
    for (const char *c : {"a", "b", "c"})
        x.s.updateBoard([&](Board &b) { b.items[0].text += QLatin1String(c); });
    x.s.updateBoard([](Board &b) { b.items[0].fs = 15.5; });
    QCOMPARE(x.bar->fontButtonSize(), QStringLiteral("15"));
    x.ui.setSelected(x.id(1)); // another note: same shape
    QCOMPARE(x.bar->rightBuilds(), builds);
    QCOMPARE(x.bar->fontButton(), font);
    x.s.updateBoard([](Board &b) { b.items[1].align = QStringLiteral("right"); });
    QVERIFY(x.bar->alignButton()->look().on);
}

void TestStyleBar::popoversFollowFlagsAndAnchors()
{
    Bar x{Kind::Note};
    x.ui.setSelected(x.id(0));
    // The wheel: the button flips the flag, the popover follows; picking keeps it open.
    QTest::mouseClick(x.bar->wheelButton(), Qt::LeftButton, {}, QPoint(9, 9));
    QVERIFY(x.ui.showWheel());
    QTRY_VERIFY(x.bar->wheelPopover()->isVisible());
    QVERIFY(x.bar->wheelButton()->isOn());
    QTest::mouseClick(x.bar->swatch(2), Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(x.s.board().items[0].color, QStringLiteral("9CD3F5"));
    QVERIFY(x.ui.showWheel());
    x.ui.setShowWheel(false);
    QTRY_VERIFY(!x.bar->wheelPopover()->isVisible());

    // The bell stays lit while its popover is open; clearing the selection takes the anchor
    // away, closes the popover and clears the flag.
    QTest::mouseClick(x.bar->bellButton(), Qt::LeftButton);
    QVERIFY(x.ui.showRemind());
    QTRY_VERIFY(x.bar->remindPopover()->isVisible());
    QVERIFY(x.bar->bellButton()->look().on);
    x.ui.setSelected(QUuid());
    QVERIFY(!x.ui.showRemind());
    QTRY_VERIFY(!x.bar->remindPopover()->isVisible());
}

void TestStyleBar::fontPopover()
{
    Bar x{Kind::Note, Kind::Text, Kind::Shape};
    x.multi({0, 1, 2});
    x.ui.setShowFont(true);
    QTRY_VERIFY(x.bar->fontPopover()->isVisible());
    FontControls &fc = *x.bar->fontControls();
    QCOMPARE(fc.title()->text(), QStringLiteral("FONT · 2 ITEMS"));
    QVERIFY(fc.familyButton(FontChoice::Script)->look().on); // the first item in board order
    QCOMPARE(fc.sizeLabel()->text(), QStringLiteral("16"));
    QTest::mouseClick(fc.familyButton(FontChoice::Classic), Qt::LeftButton);
    QTest::mouseClick(fc.biggerButton(), Qt::LeftButton);
    QTest::mouseClick(fc.blockButton(BlockKind::Callout), Qt::LeftButton);
    const QList<BoardItem> &items = x.s.board().items;
    QCOMPARE(items[0].font, std::optional<QString>(QStringLiteral("classic")));
    QCOMPARE(items[1].font, std::optional<QString>(QStringLiteral("classic")));
    QCOMPARE(items[0].fs, std::optional<double>(18));
    QCOMPARE(items[1].fs, std::optional<double>(20));
    QVERIFY(!items[2].font && !items[2].block);
    // The popover stays open and redraws from the board.
    QVERIFY(x.ui.showFont());
    QVERIFY(fc.familyButton(FontChoice::Classic)->look().on);
    QVERIFY(fc.blockButton(BlockKind::Callout)->look().on);
    QCOMPARE(fc.sizeLabel()->text(), QStringLiteral("18"));
}

void TestStyleBar::reminderPopover()
{
    Bar x{Kind::Note};
    const QDateTime now = QDateTime::currentDateTime();
    x.s.setClock([now] { return now; });
    x.ui.setSelected(x.id(0));
    x.ui.setShowRemind(true);
    QTRY_VERIFY(x.bar->remindPopover()->isVisible());
    ReminderMenu &m = *x.bar->reminderMenu();
    QVERIFY(m.nextVisitRow()->isVisibleTo(&m));
    QVERIFY(!m.removeRow()->isVisibleTo(&m));
    // Nothing picked yet: a day from the launch (when the board's state was made), and opening
    // picks nothing.
    const QDateTime day = x.ui.remindPick();
    QVERIFY(day <= now.addSecs(86400) && day > now.addSecs(86400 - 60));
    QCOMPARE(m.picker()->dateTime().toString(u"yyyy-MM-dd HH:mm"), day.toLocalTime().toString(u"yyyy-MM-dd HH:mm"));
    QVERIFY(m.picker()->minimumDateTime() <= now.addSecs(1));

    QTest::mouseClick(m.nextVisitRow(), Qt::LeftButton);
    QVERIFY(!x.ui.showRemind());
    QCOMPARE(x.s.board().items[0].remindVisit, std::optional<bool>(true));
    QVERIFY(x.bar->bellButton()->look().on);
    QCOMPARE(x.bar->bellButton()->toolTip(), QStringLiteral("Change or remove the reminder"));

    x.ui.setShowRemind(true);
    QTRY_VERIFY(m.removeRow()->isVisibleTo(&m));
    // The picker edits remindPick, on the whole minute; Set stores it.
    m.picker()->setDateTime(now.addDays(2).toLocalTime());
    QCOMPARE(x.ui.remindPick().toSecsSinceEpoch(), now.addDays(2).toSecsSinceEpoch() / 60 * 60);
    QTest::mouseClick(m.setButton(), Qt::LeftButton);
    QVERIFY(!x.ui.showRemind());
    QVERIFY(x.s.board().items[0].remind);
    QVERIFY(!x.s.board().items[0].remindVisit);

    x.s.toggleToday(); // no next-visit row on Today's board
    x.ui.setShowRemind(true);
    QTRY_VERIFY(x.bar->remindPopover()->isVisible());
    QVERIFY(!m.nextVisitRow()->isVisibleTo(&m));
}

void TestStyleBar::formatStoredAndLive()
{
    Bar x{Kind::Note, Kind::Note, Kind::Image, Kind::Text};
    StyleActions &a = x.bar->actions();
    x.s.updateBoard([](Board &b) {
        b.items[0].text = QStringLiteral("one\n\ntwo");
        b.items[1].text = QStringLiteral("• a\n• b");
    });
    int beeps = 0;
    RichNotes::shared().beep = [&] { ++beeps; };

    // A selected note not being edited: its stored text, line by line; again removes.
    x.ui.setSelected(x.id(0));
    a.format(QStringLiteral("**"));
    QCOMPARE(x.s.board().items[0].text, QStringLiteral("**one**\n\n**two**"));
    a.format(QStringLiteral("**"));
    QCOMPARE(x.s.board().items[0].text, QStringLiteral("one\n\ntwo"));
    // Another note being edited does not matter.
    x.ui.setEditing(x.id(1));
    a.format(QStringLiteral("bul"));
    QCOMPARE(x.s.board().items[0].text, QStringLiteral("• one\n\n• two"));
    QCOMPARE(x.s.board().items[1].text, QStringLiteral("• a\n• b"));

    // A multi-selection: stored texts of its notes and text items, in one write.
    x.multi({1, 2, 3});
    QSignalSpy published(&x.s, &AppState::boardChanged);
    a.format(QStringLiteral("bul")); // every line already a bullet: removed
    QCOMPARE(published.count(), 1);
    QCOMPARE(x.s.board().items[1].text, QStringLiteral("a\nb"));
    QCOMPARE(x.s.board().items[3].text, QStringLiteral("• line"));
    QCOMPARE(beeps, 0);

    // The selected note is the one being edited: its live editor, undone in the editor.
    x.ui.setMulti({});
    QTextEdit editor;
    editor.setPlainText(QStringLiteral("a word b"));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    RichNotes::shared().registerView(&editor, x.id(1));
    QTextCursor c = editor.textCursor();
    c.setPosition(2);
    c.setPosition(6, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
    x.ui.setSelected(x.id(1));
    x.ui.setEditing(x.id(1));
    const Board before = x.s.board();
    a.format(QStringLiteral("**"));
    QCOMPARE(editor.toPlainText(), QStringLiteral("a **word** b"));
    QCOMPARE(x.s.board(), before); // no stored-text rewrite
    editor.undo();
    QCOMPARE(editor.toPlainText(), QStringLiteral("a word b"));

    // Nothing selected and no usable editor: a beep, nothing changes.
    editor.close();
    RichNotes::shared().lastTextView = nullptr;
    x.ui.setSelected(QUuid());
    x.ui.setEditing(QUuid());
    a.format(QStringLiteral("=="));
    QCOMPARE(beeps, 1);
    QCOMPARE(x.s.board(), before);
}

// The wheel as drawn: hue grows clockwise (yellow-green below the centre, violet above), the
// knob sits on the stored colour, and the hex line shows the stored text as it is.
void TestStyleBar::renderedWheel()
{
    QString hex = QStringLiteral("FF0000");
    ColorWheelPicker picker([&] { return hex; }, [&](const QString &h) { hex = h; }, 150);
    QImage image = picker.grab().toImage();
    const auto rgb = [&](int x, int y) { return image.pixelColor(QPoint(x, y) * image.devicePixelRatio()); };
    const QColor below = rgb(75, 135), above = rgb(75, 15);
    QVERIFY2(below.green() > 200 && below.red() > 90 && below.red() < 200 && below.blue() < 110,
             qPrintable(below.name()));
    QVERIFY2(above.blue() > 200 && above.red() > 90 && above.red() < 200 && above.green() < 110,
             qPrintable(above.name()));
    // The knob is at the rightmost point: filled red inside its white ring.
    QVERIFY(rgb(146, 75).red() > 240 && rgb(146, 75).green() < 20);
    QCOMPARE(picker.hexText(), QStringLiteral("#FF0000"));
    // Unreadable text: black, knob in the centre, the text as stored.
    hex = QStringLiteral("#FF0000");
    image = picker.grab().toImage();
    QCOMPARE(picker.hexText(), QStringLiteral("##FF0000"));
    QVERIFY(rgb(40, 75).value() < 10); // the black layer is opaque
    // A click outside the circle changes nothing; the slider never goes below 0.05.
    hex = QStringLiteral("00FF00");
    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(hex, QStringLiteral("00FF00"));
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.sliderRect().topLeft().toPoint() + QPoint(0, 9));
    QCOMPARE(hex, QStringLiteral("000D00"));
}

QTEST_MAIN(TestStyleBar)
#include "tst_stylebar.moc"
