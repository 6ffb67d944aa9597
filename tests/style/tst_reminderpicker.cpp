// Typing into the reminder popover's day and time picker as a user does: a click into a field
// and digits replace that field, and a number on its way to a later day is not refused half
// typed. The picked moment starts a day after the launch and is kept from one opening to the
// next; the picker goes no earlier than the moment it opened, and Set never sets a reminder less
// than a minute ahead.
#include "model/AppStateFixture.h"
#include "model/BoardUI.h"
#include "model/Date.h"
#include "style/ReminderMenu.h"
#include "style/StyleActions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTimeEdit>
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
    const QDateTime launch = QDateTime::currentDateTimeUtc(); // just before the board's state is made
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

    void setIsAtLeastAMinuteAhead_data()
    {
        // How the board's clock stands to the picked moment when the popover opens, and whether
        // a day before the opening is typed into the field.
        QTest::addColumn<QDateTime>("opened");
        QTest::addColumn<bool>("typesAPastDay");
        QTest::newRow("picked moment passed") << QDateTime(QDate(2026, 12, 18), QTime(11, 20, 37, 250)) << false;
        QTest::newRow("picked moment 30 s ahead") << kPicked.addSecs(-30) << false;
        QTest::newRow("past day typed") << kNow << true;
    }

    void setIsAtLeastAMinuteAhead()
    {
        QFETCH(QDateTime, opened);
        QFETCH(bool, typesAPastDay);
        Menu m;
        m.now = opened;
        m.menu->refresh();
        if (typesAPastDay) {
            m.clickInto(QDateTimeEdit::DaySection);
            m.type(QStringLiteral("10"));
            // Counted as the picker's limit, the moment it opened; shown so once typed.
            QCOMPARE(m.ui.remindPick(), opened);
            m.press(Qt::Key_Return);
        }
        // The picker shows no moment before it opened; nothing says no and Set is there to use.
        const QDateTime shown = typesAPastDay ? opened : std::max(kPicked, opened);
        QCOMPARE(m.picker()->dateTime().toString(u"yyyy-MM-dd HH:mm"), shown.toString(u"yyyy-MM-dd HH:mm"));
        QVERIFY(m.menu->setButton()->isEnabled());
        if (const QByteArray path = qgetenv("CORKLE_SCREENSHOT"); !path.isEmpty() && typesAPastDay)
            m.menu->grab().save(QString::fromLocal8Bit(path) + QStringLiteral("-past-day.png"));
        QTest::mouseClick(m.menu->setButton(), Qt::LeftButton);
        QCOMPARE(m.f.state().board().items[0].remind, std::optional<Date>(dateFromDateTime(opened.addSecs(60))));
        QVERIFY(!m.ui.showRemind());
    }

    void pickIsKeptForTheRun_data()
    {
        QTest::addColumn<bool>("picks");
        QTest::newRow("nothing picked: a day from the launch") << false;
        QTest::newRow("picked") << true;
    }

    void pickIsKeptForTheRun()
    {
        QFETCH(bool, picks);
        Menu m{QDateTime()};
        const QDateTime launched = QDateTime::currentDateTimeUtc();
        // Nothing picked yet: a day from when the board's state was made, at the launch.
        QVERIFY(m.ui.remindPick() >= m.launch.addSecs(86400));
        QVERIFY(m.ui.remindPick() <= launched.addSecs(86400));
        QDateTime picked = m.ui.remindPick();
        if (picks) {
            m.clickInto(QDateTimeEdit::HourSection);
            m.type(QStringLiteral("7"));
            m.press(Qt::Key_Return);
            picked = QDateTime(m.picker()->date(), QTime(7, picked.toLocalTime().time().minute()));
            QCOMPARE(m.ui.remindPick(), picked);
        }
        // Closed, and opened again an hour on: the same moment, not one counted from the clock.
        m.ui.setShowRemind(false);
        m.now = m.now.addSecs(3600);
        m.ui.setShowRemind(true);
        m.menu->refresh();
        QCOMPARE(m.ui.remindPick(), picked);
        QCOMPARE(m.picker()->dateTime().toString(u"yyyy-MM-dd HH:mm"),
                 picked.toLocalTime().toString(u"yyyy-MM-dd HH:mm"));
        QTest::mouseClick(m.menu->setButton(), Qt::LeftButton);
        QCOMPARE(m.f.state().board().items[0].remind, std::optional<Date>(dateFromDateTime(picked)));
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
