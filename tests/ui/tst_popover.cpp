// The popover's binding to its flag, its refusal to open for a hidden window, Escape, its
// place against the button and the work area (scrolling what the work area has no room for,
// keeping clear of the face), and its mask without a compositor.

#include "ui/Popover.h"

#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace corkle;

// A flag published the way the board window state publishes its popover flags.
class Flag : public QObject
{
    Q_OBJECT
public:
    bool on() const { return m_on; }
    void setOn(bool on)
    {
        m_on = on;
        ++writes;
        emit onChanged(on);
    }
    int writes = 0;
signals:
    void onChanged(bool on);

private:
    bool m_on = false;
};

class TestPopover : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void boundBothWays();
    void escapeCloses();
    void opensOnlyForShownWindow();
    void placedAtAnchor_data();
    void placedAtAnchor();
    void tallColumnScrolls_data();
    void tallColumnScrolls();
    void keepsClear();
    void maskedWithoutCompositor();

private:
    QWidget *m_host = nullptr;
    QWidget *m_button = nullptr;
    Popover *m_popover = nullptr;
    Flag *m_flag = nullptr;
};

void TestPopover::init()
{
    m_host = new QWidget(nullptr, Qt::FramelessWindowHint);
    m_host->setGeometry(100, 100, 400, 300);
    m_button = new QWidget(m_host);
    m_button->setGeometry(40, 40, 28, 22);
    m_flag = new Flag;
    m_popover = new Popover(m_host, 210);
    m_popover->setAnchor(m_button);
    auto *row = new QLabel(QStringLiteral("Pen"));
    row->setFixedHeight(24);
    m_popover->addWidget(row);
    m_popover->addWidget(new QLabel(QStringLiteral("Eraser")));
    m_popover->bind(m_flag, &Flag::on, &Flag::setOn, &Flag::onChanged);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host));
}

void TestPopover::cleanup()
{
    delete m_host; // owns the popover
    delete m_flag;
}

void TestPopover::boundBothWays()
{
    QSignalSpy opened(m_popover, &Popover::opened);
    m_flag->setOn(true);
    QVERIFY(m_popover->isVisible());
    QCOMPARE(m_popover->width(), 210);
    QCOMPARE(m_popover->column()->itemAt(0)->widget()->x(), Popover::kPadding);
    const WId window = m_popover->winId();

    m_flag->setOn(true); // the same value again opens nothing more
    QCOMPARE(opened.count(), 1);

    m_flag->setOn(false);
    QVERIFY(!m_popover->isVisible());

    // Any close of its own clears the flag, with one write; the same window comes back.
    m_flag->setOn(true);
    const int writes = m_flag->writes;
    m_popover->close();
    QVERIFY(!m_flag->on());
    QCOMPARE(m_flag->writes, writes + 1);
    m_flag->setOn(true);
    QVERIFY(m_popover->isVisible());
    QCOMPARE(m_popover->winId(), window);
}

void TestPopover::escapeCloses()
{
    m_flag->setOn(true);
    QVERIFY(m_popover->isVisible());
    QTest::keyClick(m_popover, Qt::Key_A);
    QVERIFY(m_popover->isVisible());
    QTest::keyClick(m_popover, Qt::Key_Escape);
    QVERIFY(!m_popover->isVisible());
    QVERIFY(!m_flag->on());
}

void TestPopover::opensOnlyForShownWindow()
{
    // The window hides while the popover is open: it closes and the flag clears.
    m_flag->setOn(true);
    QVERIFY(m_popover->isVisible());
    m_host->hide();
    QVERIFY(!m_popover->isVisible());
    QVERIFY(!m_flag->on());

    // Set while the window is hidden: refused, the flag goes back to false.
    m_flag->setOn(true);
    QVERIFY(!m_popover->isVisible());
    QVERIFY(!m_flag->on());

    // Shown again, but the extra condition says no (the window is shrinking away).
    m_host->show();
    bool shrinking = true;
    m_popover->setAllowed([&] { return !shrinking; });
    m_flag->setOn(true);
    QVERIFY(!m_popover->isVisible());
    QVERIFY(!m_flag->on());
    shrinking = false;
    m_flag->setOn(true);
    QVERIFY(m_popover->isVisible());

    // Every popover of a window closes at once.
    Flag other;
    auto *second = new Popover(m_host, 220);
    second->setAnchor(m_button);
    second->bind(&other, &Flag::on, &Flag::setOn, &Flag::onChanged);
    other.setOn(true);
    Popover::closeAll(m_host);
    QVERIFY(!m_flag->on());
    QVERIFY(!other.on());
    QVERIFY(!m_popover->isVisible() && !second->isVisible());
}

void TestPopover::placedAtAnchor_data()
{
    QTest::addColumn<int>("where"); // 0 top left, 1 bottom middle, 2 right edge, 3 top middle
    QTest::addColumn<bool>("above");
    QTest::newRow("room below") << 3 << false;
    QTest::newRow("no room below") << 1 << true;
    QTest::newRow("at the left edge") << 0 << false;
    QTest::newRow("at the right edge") << 2 << false;
}

void TestPopover::placedAtAnchor()
{
    QFETCH(int, where);
    QFETCH(bool, above);
    const QRect area = m_host->screen()->availableGeometry();
    const QSize hostSize(400, 300);
    QPoint hostAt;
    switch (where) {
    case 0: hostAt = area.topLeft(); break;
    case 1: hostAt = QPoint(area.center().x() - 200, area.bottom() + 1 - hostSize.height()); break;
    case 2: hostAt = QPoint(area.right() + 1 - hostSize.width(), area.top() + 20); break;
    default: hostAt = QPoint(area.center().x() - 200, area.top() + 20); break;
    }
    m_host->setGeometry(QRect(hostAt, hostSize));
    // The button at the host's edge that faces the case.
    const int bx = where == 0 ? 8 : where == 2 ? hostSize.width() - 36 : 186;
    const int by = where == 1 ? hostSize.height() - 24 : 4;
    m_button->move(bx, by);
    QTRY_COMPARE(m_host->pos(), hostAt);

    m_flag->setOn(true);
    QVERIFY(m_popover->isVisible());
    QCOMPARE(m_popover->side() == Popover::Side::Above, above);
    const QRect button(m_button->mapToGlobal(QPoint(0, 0)), m_button->size());
    const QPoint tip = m_popover->arrowTip();
    QCOMPARE(tip.y(), above ? button.top() : button.bottom() + 1);
    QVERIFY(area.contains(m_popover->frameGeometry()));
    // The arrow points at the button's middle; at a screen edge the body moves, not the tip.
    QVERIFY2(qAbs(tip.x() - button.center().x()) <= 1,
             qPrintable(QStringLiteral("tip %1, button middle %2").arg(tip.x()).arg(button.center().x())));
}

void TestPopover::tallColumnScrolls_data()
{
    QTest::addColumn<int>("hostTop"); // from the work area's top
    QTest::addColumn<bool>("above");
    QTest::newRow("more room below") << 40 << false;
    QTest::newRow("more room above") << -1 << true; // the host at the bottom
}

void TestPopover::tallColumnScrolls()
{
    QFETCH(int, hostTop);
    QFETCH(bool, above);
    const QRect area = m_host->screen()->availableGeometry();
    auto *tall = new QLabel(QStringLiteral("Tall"));
    tall->setFixedHeight(area.height()); // with the rest, more than the screen holds
    m_popover->addWidget(tall);
    const QPoint hostAt(area.center().x() - 200, hostTop >= 0 ? area.top() + hostTop : area.bottom() + 1 - 300);
    m_host->setGeometry(QRect(hostAt, QSize(400, 300)));
    m_button->move(186, above ? 270 : 4);
    QTRY_COMPARE(m_host->pos(), hostAt);

    m_flag->setOn(true);
    QVERIFY(m_popover->isVisible());
    QVERIFY(m_popover->scrolls());
    QVERIFY2(area.contains(m_popover->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(m_popover->y()).arg(m_popover->x()).arg(m_popover->width()).arg(m_popover->height())));
    QCOMPARE(m_popover->side() == Popover::Side::Above, above);
    const QRect button(m_button->mapToGlobal(QPoint(0, 0)), m_button->size());
    QCOMPARE(m_popover->arrowTip().y(), above ? button.top() : button.bottom() + 1);
    // Its rows keep their width and padding.
    QCOMPARE(m_popover->column()->itemAt(0)->widget()->x(), Popover::kPadding);
    QCOMPARE(m_popover->column()->itemAt(0)->widget()->width(), 210 - 2 * Popover::kPadding);
}

void TestPopover::keepsClear()
{
    const QRect area = m_host->screen()->availableGeometry();
    const QPoint hostAt(area.center().x() - 200, area.top() + 20);
    m_host->setGeometry(QRect(hostAt, QSize(400, 300)));
    m_button->move(360, 4); // near the host's right edge
    QTRY_COMPARE(m_host->pos(), hostAt);
    const QRect button(m_button->mapToGlobal(QPoint(0, 0)), m_button->size());
    // The face, just right of the host, where a centred popover would reach.
    const QRect face(hostAt.x() + 410, hostAt.y() + 30, 56, 56);
    Popover::setKeepClear([face] { return face; });
    m_flag->setOn(true);
    Popover::setKeepClear({});
    QVERIFY(m_popover->isVisible());
    QVERIFY(!m_popover->frameGeometry().intersects(face));
    QVERIFY(qAbs(m_popover->arrowTip().x() - button.center().x()) <= 1);
}

void TestPopover::maskedWithoutCompositor()
{
    m_flag->setOn(true);
    QVERIFY(m_popover->isMasked()); // the offscreen platform has no compositor
    const QRegion mask = m_popover->mask();
    QVERIFY(!mask.isEmpty());
    const int bodyTop = Popover::kArrowHeight;
    QVERIFY(!mask.contains(QPoint(0, bodyTop)));                    // a rounded corner
    QVERIFY(mask.contains(QPoint(Popover::kPadding + 4, bodyTop + 12)));
    QVERIFY(!mask.contains(QPoint(2, 1)));                            // beside the arrow
    QVERIFY(mask.contains(m_popover->mapFromGlobal(m_popover->arrowTip()) + QPoint(0, 2)));
}

QTEST_MAIN(TestPopover)
#include "tst_popover.moc"
