// The reminder picker on a daylight-saving change day (Europe/Berlin, 28 March 2027: 02:00
// becomes 03:00): the picker steps over the skipped hour, and Set never stores an invalid time.
#include "model/AppStateFixture.h"
#include "model/BoardUI.h"
#include "model/Date.h"
#include "style/ReminderMenu.h"
#include "style/StyleActions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTimeEdit>
#include <QTest>

#include <ctime>

using namespace corkle;
using namespace corkle::test;

class TestReminderDst : public QObject
{
    Q_OBJECT
private slots:
    void changeDay()
    {
        StateFixture f;
        AppState &s = f.state();
        s.setBoard(boardWith({"note"}));
        const QDateTime now(QDate(2027, 3, 27), QTime(12, 0), Qt::LocalTime);
        s.setClock([now] { return now; });
        BoardUI ui;
        StyleActions actions(s, ui);
        ui.setSelected(s.board().items[0].id);
        ReminderMenu menu(actions);
        menu.refresh();
        QDateTimeEdit *picker = menu.picker();
        picker->setDateTime(QDateTime(QDate(2027, 3, 28), QTime(1, 30), Qt::LocalTime));
        picker->setCurrentSection(QDateTimeEdit::HourSection);
        picker->stepBy(1);
        QCOMPARE(picker->dateTime().time(), QTime(3, 30)); // 02:30 does not exist that day
        QVERIFY(ui.remindPick().isValid());
        QCOMPARE(ui.remindPick().toUTC(), QDateTime(QDate(2027, 3, 28), QTime(1, 30), Qt::UTC));
        QTest::mouseClick(menu.setButton(), Qt::LeftButton);
        QCOMPARE(s.board().items[0].remind, std::optional<Date>(dateFromDateTime(ui.remindPick())));

        // A picked moment that names the skipped hour is invalid: it counts as past.
        const QDateTime gap(QDate(2027, 3, 28), QTime(2, 30), Qt::LocalTime);
        QVERIFY(!gap.isValid());
        ui.setRemindPick(gap);
        actions.remindPicked(s.board().items[0].id);
        QCOMPARE(s.board().items[0].remind, std::optional<Date>(dateFromDateTime(now.addSecs(60))));
    }
};

int main(int argc, char **argv)
{
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QApplication app(argc, argv);
    TestReminderDst test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_reminder_dst.moc"
