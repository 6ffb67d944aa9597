// Typing into the reminder popover's day and time picker as a user does: a click into a field
// and digits replace that field, a number on its way to a later day is not refused half typed,
// and a moment before the picker's lower limit is refused without turning into another time,
// saying why. The moment shown without a picked one follows the clock, on whole minutes.
#include "model/AppStateFixture.h"
#include "model/BoardUI.h"
#include "model/Date.h"
#include "style/ReminderMenu.h"
#include "style/StyleActions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace corkle;
using namespace corkle::test;

namespace {

const QDateTime kNow(QDate(2026, 12, 12), QTime(10, 0));
const QDateTime kPicked(QDate(2026, 12, 17), QTime(9, 30));

struct Menu
{
    StateFixture f;
    BoardUI ui;
    std::unique_ptr<StyleActions> actions;
    std::unique_ptr<ReminderMenu> menu;
    QDateTime now = kNow; // the board's clock

    explicit Menu(const QDateTime &picked = kPicked)
    {
        AppState &s = f.state();
        s.setBoard(boardWith({"note"}));
        s.setClock([this] { return now; });
        actions = std::make_unique<StyleActions>(s, ui);
        ui.setSelected(s.board().items[0].id);
        if (picked.isValid())
            ui.setRemindPick(picked);
        ui.setShowRemind(true);
        menu = std::make_unique<ReminderMenu>(*actions);
        menu->refresh();
        menu->show();
        QApplication::setActiveWindow(menu.get());
    }

    QDateTimeEdit *picker() const { return menu->picker(); }
    QLineEdit *field() const { return picker()->findChild<QLineEdit *>(); }

    // A click on the middle of the first character of a section, as a user aims at it.
    void clickInto(QDateTimeEdit::Section section)
    {
        QDateTimeEdit *p = picker();
        QLineEdit *line = field();
        p->setSelectedSection(section);
        const int first = line->selectionStart();
        QVERIFY(first >= 0);
        line->deselect();
        line->setCursorPosition(line->text().size());
        int x = 0;
        while (x < line->width() && line->cursorPositionAt(QPoint(x, line->height() / 2)) <= first)
            ++x;
        int end = x;
        while (end < line->width() && line->cursorPositionAt(QPoint(end, line->height() / 2)) <= first + 1)
            ++end;
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint((x + end) / 2 - 1, line->height() / 2));
        QCOMPARE(p->currentSection(), section);
    }

    // Keys go where the keyboard is, as a user's do.
    void type(const QString &keys)
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus == picker() || focus == field(), focus ? focus->metaObject()->className() : "none");
        QTest::keyClicks(focus, keys);
    }
    void press(Qt::Key key)
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus == picker() || focus == field());
        QTest::keyClick(focus, key);
    }
};

} // namespace

class TestReminderPicker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A locale with a short date of numbers only: every field takes digits.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void typingReplacesTheField_data()
    {
        // Fields clicked into, each followed by the digits typed there: "d15" types 15 into the day.
        QTest::addColumn<QString>("typing");
        QTest::addColumn<QDateTime>("picked");
        // The 1 of 15 is a day before the limit while it is typed.
        QTest::newRow("day") << "d15" << QDateTime(QDate(2026, 12, 15), QTime(9, 30));
        QTest::newRow("hour") << "h14" << QDateTime(QDate(2026, 12, 17), QTime(14, 30));
        QTest::newRow("minute, one digit") << "m5" << QDateTime(QDate(2026, 12, 17), QTime(9, 5));
        // January of this year is past until the year has been typed.
        QTest::newRow("month after year") << "y27 M1 d5" << QDateTime(QDate(2027, 1, 5), QTime(9, 30));
        QTest::newRow("month before year") << "M1 y27" << QDateTime(QDate(2027, 1, 17), QTime(9, 30));
        QTest::newRow("every field") << "h7 m45 d24" << QDateTime(QDate(2026, 12, 24), QTime(7, 45));
    }

    void typingReplacesTheField()
    {
        QFETCH(QString, typing);
        QFETCH(QDateTime, picked);
        const QHash<QChar, QDateTimeEdit::Section> sections{
            {u'y', QDateTimeEdit::YearSection},   {u'M', QDateTimeEdit::MonthSection},
            {u'd', QDateTimeEdit::DaySection},    {u'h', QDateTimeEdit::HourSection},
            {u'm', QDateTimeEdit::MinuteSection},
        };
        Menu m;
        for (const QString &step : typing.split(u' ')) {
            m.clickInto(sections.value(step.front()));
            m.type(step.mid(1));
        }
        m.press(Qt::Key_Return);
        QCOMPARE(m.picker()->dateTime(), picked);
        QCOMPARE(m.ui.remindPick(), picked);
        QTest::mouseClick(m.menu->setButton(), Qt::LeftButton);
        QCOMPARE(m.f.state().board().items[0].remind, std::optional<Date>(dateFromDateTime(picked)));
    }

    void momentBeforeTheLimitIsRefused()
    {
        Menu m;
        const QColor ink = m.field()->palette().color(QPalette::Text);
        m.clickInto(QDateTimeEdit::DaySection);
        m.type(QStringLiteral("10"));
        m.press(Qt::Key_Return);
        // Shown as typed, marked, and not picked; Set sets nothing and leaves the popover open.
        QCOMPARE(m.picker()->date(), QDate(2026, 12, 10));
        QVERIFY(m.field()->palette().color(QPalette::Text) != ink);
        QVERIFY(m.menu->refusal()->isVisibleTo(m.menu.get()));
        QCOMPARE(m.menu->refusal()->text(), QStringLiteral("That time has passed."));
        QVERIFY(!m.menu->setButton()->isEnabled());
        QCOMPARE(m.ui.remindPick(), kPicked);
        QTest::mouseClick(m.menu->setButton(), Qt::LeftButton);
        QVERIFY(!m.f.state().board().items[0].remind);
        QVERIFY(m.ui.showRemind());
        // Put right, it is taken.
        m.clickInto(QDateTimeEdit::DaySection);
        m.type(QStringLiteral("20"));
        QCOMPARE(m.field()->palette().color(QPalette::Text), ink);
        QVERIFY(!m.menu->refusal()->isVisibleTo(m.menu.get()));
        QVERIFY(m.menu->setButton()->isEnabled());
        QTest::mouseClick(m.menu->setButton(), Qt::LeftButton);
        const QDateTime picked(QDate(2026, 12, 20), QTime(9, 30));
        QCOMPARE(m.ui.remindPick(), picked);
        QCOMPARE(m.f.state().board().items[0].remind, std::optional<Date>(dateFromDateTime(picked)));
    }

    void defaultFollowsTheClock_data()
    {
        QTest::addColumn<QDateTime>("picked");
        QTest::newRow("nothing picked") << QDateTime();
        QTest::newRow("picked moment passed") << kPicked;
    }

    void defaultFollowsTheClock()
    {
        QFETCH(QDateTime, picked);
        Menu m(picked);
        // The popover opens again six days and some seconds on.
        m.now = QDateTime(QDate(2026, 12, 18), QTime(11, 20, 37, 250));
        m.menu->refresh();
        const QDateTime shown(QDate(2026, 12, 19), QTime(11, 20));
        QCOMPARE(m.picker()->dateTime(), shown);
        QVERIFY(m.menu->setButton()->isEnabled());
        QVERIFY(!m.menu->refusal()->isVisibleTo(m.menu.get()));
        // A typed hour keeps the whole minute; Set stores it.
        m.clickInto(QDateTimeEdit::HourSection);
        m.type(QStringLiteral("14"));
        m.press(Qt::Key_Return);
        const QDateTime typed(QDate(2026, 12, 19), QTime(14, 20));
        QCOMPARE(m.ui.remindPick(), typed);
        QTest::mouseClick(m.menu->setButton(), Qt::LeftButton);
        QCOMPARE(m.f.state().board().items[0].remind, std::optional<Date>(dateFromDateTime(typed)));

        // Set without a change takes the moment shown.
        Menu n(picked);
        n.now = m.now;
        n.menu->refresh();
        QTest::mouseClick(n.menu->setButton(), Qt::LeftButton);
        QCOMPARE(n.f.state().board().items[0].remind, std::optional<Date>(dateFromDateTime(shown)));
    }

    void arrowKeysStepWithinTheLimit()
    {
        Menu m;
        m.clickInto(QDateTimeEdit::DaySection);
        m.press(Qt::Key_Up);
        QCOMPARE(m.ui.remindPick(), kPicked.addDays(1));
        for (int i = 0; i < 8; ++i)
            m.press(Qt::Key_Down);
        QVERIFY(m.picker()->dateTime() >= kNow);
        QVERIFY(m.ui.remindPick() >= kNow);
    }
};

QTEST_MAIN(TestReminderPicker)
#include "tst_reminderpicker.moc"
