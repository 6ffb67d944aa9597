// Undo, redo and the debounced commit and save of the open board.
#include "AppStateFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace corkle;
using namespace corkle::test;

namespace {

void type(AppState &s, const QString &text)
{
    s.updateBoard([&](Board &b) { b.items[0].text += text; });
}

QString firstText(const AppState &s)
{
    return s.board().items.value(0).text;
}

} // namespace

class TestAppStateHistory : public QObject
{
    Q_OBJECT
private slots:
    // Edits less than 450 ms apart make one undo step and one write, after the pause.
    void burstIsOneStepAndOneWrite()
    {
        StateFixture f;
        AppState &s = f.state();
        QCOMPARE(s.saveDelay(), 450);
        s.switchTo(app("a"));
        QVERIFY(!QFile::exists(f.store().file())); // nothing stored yet
        QElapsedTimer burst;
        burst.start();
        s.setBoard(boardWith({""}));
        for (const char *c : {"h", "e", "l", "l", "o"}) {
            QTest::qWait(40);
            type(s, c);
        }
        QVERIFY(s.savePending());
        // (A machine that took the longest wait for these keys has saved them already.)
        if (burst.elapsed() < AppState::kLongestSaveWaitMs)
            QVERIFY(!QFile::exists(f.store().file()));
        QCOMPARE(s.undoCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!s.savePending(), 3000);
        QCOMPARE(s.undoCount(), 1);
        QCOMPARE(texts(f.store().board("app:a")), QStringList{"hello"});
        QVERIFY(f.store().flush()); // the write itself runs on the store's thread
        QVERIFY(QFile::exists(f.store().file()));

        s.undo();
        QVERIFY(s.board().items.isEmpty());
    }

    // Typing that never pauses (a key every 65 ms for 5 s) is still saved, each key within 2 s
    // of itself, while it stays one undo step until the pause.
    void continualTypingIsSavedWithoutAStep()
    {
        StateFixture f;
        f.store().set(boardWith({""}), "app:a");
        AppState &s = f.state();
        s.switchTo(app("a"));
        QTRY_VERIFY(!s.savePending());
        QCOMPARE(s.undoCount(), 0);

        QElapsedTimer clock;
        QList<qint64> typedAt; // when each key was typed
        qint64 worstLag = 0;   // of a key from its typing to its save
        int stepsWhileTyping = 0;
        const auto stored = [&] { return f.store().board("app:a").items.value(0).text.size(); };
        qsizetype seen = 0;
        const auto look = [&] {
            for (const qsizetype now = stored(); seen < now; ++seen)
                worstLag = std::max(worstLag, clock.elapsed() - typedAt[seen]);
            // A key not saved yet counts from its typing until now.
            if (seen < typedAt.size())
                worstLag = std::max(worstLag, clock.elapsed() - typedAt[seen]);
        };
        QTimer keys;
        keys.setTimerType(Qt::PreciseTimer);
        keys.setInterval(65);
        connect(&keys, &QTimer::timeout, this, [&] {
            look();
            if (clock.elapsed() >= 5000) {
                keys.stop();
                return;
            }
            typedAt << clock.elapsed();
            type(s, QString(QChar(char16_t(u'a' + typedAt.size() % 26))));
            stepsWhileTyping = std::max(stepsWhileTyping, s.undoCount());
        });
        clock.start();
        keys.start();
        QTRY_VERIFY_WITH_TIMEOUT(!keys.isActive(), 60000);
        qInfo("%lld keys; the longest a key waited for its save: %lld ms",
              static_cast<long long>(typedAt.size()), static_cast<long long>(worstLag));
        QVERIFY2(seen > 0, "nothing was saved while the typing went on");
        QVERIFY2(worstLag <= 2000, qPrintable(QString::number(worstLag)));
        QCOMPARE(stepsWhileTyping, 0);

        // The pause: the whole run of typing is one step, and one undo takes it all back.
        QTRY_VERIFY_WITH_TIMEOUT(!s.savePending(), 3000);
        QCOMPARE(stored(), typedAt.size());
        QCOMPARE(s.undoCount(), 1);
        s.undo();
        QCOMPARE(firstText(s), QString());
    }

    // Typing and pressing undo within the quiet period takes the typing back in one undo.
    void undoWithinQuietPeriod()
    {
        StateFixture f;
        AppState &s = f.state();
        s.switchTo(app("a"));
        s.setBoard(boardWith({"note"}));
        s.commit();
        type(s, " one");
        type(s, " two");
        s.undo();
        QCOMPARE(firstText(s), QString("note"));
        QCOMPARE(s.redoCount(), 1);
        s.redo();
        QCOMPARE(firstText(s), QString("note one two"));
        s.redo(); // end of the history
        QCOMPARE(firstText(s), QString("note one two"));
        s.undo();
        s.undo();
        QVERIFY(s.board().items.isEmpty());
        QSignalSpy spy(&s, &AppState::boardChanged);
        s.undo(); // start of the history
        QCOMPARE(spy.count(), 0);
        QVERIFY(s.board().items.isEmpty());
    }

    void emptyHistoryUndoChangesNothing()
    {
        StateFixture f;
        AppState &s = f.state();
        QSignalSpy spy(&s, &AppState::boardChanged);
        s.undo();
        s.redo();
        QCOMPARE(spy.count(), 0);
    }

    // A new change after an undo empties redo once it is committed; a redo before that still
    // applies and keeps the pending change as an undo step.
    void redoAfterNewChange()
    {
        StateFixture f;
        AppState &s = f.state();
        s.setBoard(boardWith({"a"}));
        s.commit();
        type(s, "b");
        s.commit();
        s.undo();
        QCOMPARE(firstText(s), QString("a"));

        type(s, "x"); // pending
        s.redo();
        QCOMPARE(firstText(s), QString("ab"));
        s.undo();
        QCOMPARE(firstText(s), QString("ax"));

        type(s, "y");
        s.commit();
        QCOMPARE(s.redoCount(), 0);
        s.redo();
        QCOMPARE(firstText(s), QString("axy"));
    }

    // A change on its way (a paste being read, its picture stored) is an undo step from the
    // moment it is asked for. Actions: A, E add the note "A" or "E" as a step of their own; P
    // asks for the change; L lands it (the note "B"); N lands nothing; Z undoes; Y redoes.
    void changeOnItsWay_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("texts");
        QTest::addColumn<int>("undoSteps");
        QTest::newRow("landed, undone") << "APLZ" << "A" << 1;
        QTest::newRow("landed, undone, redone") << "APLZY" << "A B" << 2;
        // The undo meant for the change takes it back, not A; it lands where redo finds it.
        QTest::newRow("undone on its way") << "APZL" << "A" << 1;
        QTest::newRow("undone on its way, redone") << "APZLY" << "A B" << 2;
        QTest::newRow("redone before it lands") << "APZYL" << "A B" << 2;
        QTest::newRow("two undos on its way, two redos") << "APZZLYY" << "A B" << 2;
        // An edit made meanwhile stays a step after it.
        QTest::newRow("an edit meanwhile") << "APELZ" << "A B" << 2;
        QTest::newRow("an edit meanwhile, two undos") << "APELZZ" << "A" << 1;
        // Taken back, then a new step: the redo history goes, and the change with it.
        QTest::newRow("undone, then a new edit") << "APZEL" << "A E" << 2;
        QTest::newRow("undone, then a new edit, undone") << "APZELZY" << "A E" << 2;
        // Nothing came: no step is left behind, and the next undo takes back A.
        QTest::newRow("nothing came") << "APN" << "A" << 1;
        QTest::newRow("nothing came, undone") << "APNZ" << "" << 0;
        QTest::newRow("nothing came after its undo") << "APZNY" << "A" << 1;
        // A paste that finds nothing keeps the redo history it met.
        QTest::newRow("undone, then nothing came, redone") << "AEZPNY" << "A E" << 2;
        QTest::newRow("two on their way, the first lands late") << "APPZLY" << "A B" << 2;
    }
    void changeOnItsWay()
    {
        QFETCH(QString, actions);
        QFETCH(QString, texts);
        QFETCH(int, undoSteps);
        StateFixture f;
        AppState &s = f.state();
        QList<quint64> steps;
        for (const QChar action : actions) {
            switch (action.unicode()) {
            case 'A':
            case 'E':
                s.updateBoard([&](Board &b) { b.items.append(noteItem(QString(action))); });
                s.commit();
                break;
            case 'P':
                steps.append(s.beginPendingStep());
                break;
            case 'L': {
                QMimeData mime;
                mime.setText(QStringLiteral("B"));
                s.paste(&mime, QPointF(100, 100), steps.takeFirst());
                break;
            }
            case 'N':
                s.paste(nullptr, QPointF(), steps.takeFirst());
                break;
            case 'Z':
                s.undo();
                break;
            case 'Y':
                s.redo();
                break;
            }
        }
        for (const quint64 step : std::as_const(steps))
            s.paste(nullptr, QPointF(), step);
        s.commit();
        QCOMPARE(corkle::test::texts(s.board()).join(u' '), texts);
        QCOMPARE(s.undoCount(), undoSteps);
    }

    void historyIsCapped()
    {
        StateFixture f;
        AppState &s = f.state();
        s.setBoard(boardWith({"0"}));
        s.commit(); // first step: empty -> "0"
        for (int i = 1; i <= 150; ++i) {
            s.updateBoard([&](Board &b) { b.items[0].text = QString::number(i); });
            s.commit();
        }
        QCOMPARE(s.undoCount(), 150);
        for (int i = 0; i < 150; ++i)
            s.undo();
        QCOMPARE(firstText(s), QString("0"));
        s.undo();
        QCOMPARE(firstText(s), QString("0"));
        QCOMPARE(s.redoCount(), 150);
        for (int i = 0; i < 150; ++i)
            s.redo();
        QCOMPARE(firstText(s), QString("150"));
        QCOMPARE(s.undoCount(), 150);
    }

    // The fit reference size and the automatic title are never steps and survive undo.
    void referenceSizeAndTitle()
    {
        StateFixture f;
        AppState &s = f.state();
        s.setBoard(boardWith({"a"}));
        s.commit();
        type(s, "b");
        s.commit();
        QCOMPARE(s.undoCount(), 2);

        s.updateBoard([](Board &b) {
            b.refW = 800;
            b.refH = 600;
            b.title = "anything";
        });
        s.commit();
        QCOMPARE(s.undoCount(), 2);
        s.undo();
        QCOMPARE(firstText(s), QString("a"));
        QCOMPARE(s.board().refW, std::optional<double>(800));
        QCOMPARE(s.board().refH, std::optional<double>(600));

        s.updateBoard([](Board &b) { b.customTitle = "Mine"; });
        s.commit();
        QCOMPARE(s.redoCount(), 0);
        s.undo();
        QVERIFY(!s.board().customTitle);
    }

    // The stored title is the context's title at the save; saving needs no pause.
    void saveAtOnce()
    {
        StateFixture f;
        AppState &s = f.state();
        s.switchTo(page("example.org", "/a", "First"));
        s.setBoard(boardWith({"x"}));
        s.updateBoard([](Board &b) { b.title = "stale"; });
        s.save();
        QCOMPARE(texts(f.store().board("web:example.org/a")), QStringList{"x"});
        QCOMPARE(f.store().board("web:example.org/a").title, QString("First"));
        QCOMPARE(s.board().title, QString("stale"));

        s.switchTo(page("example.org", "/a", "Second"));
        s.setSaveDelay(10);
        s.updateBoard([](Board &) {});
        QTRY_VERIFY(!s.savePending());
        QCOMPARE(f.store().board("web:example.org/a").title, QString("Second"));
        QCOMPARE(s.undoCount(), 1); // the content change only
    }

    // A board that is loaded makes no undo step and no undo reaches the previous board.
    void historyBelongsToTheOpenBoard()
    {
        StateFixture f;
        f.store().set(boardWith({"b"}), "app:b");
        AppState &s = f.state();
        s.setSaveDelay(10);
        s.switchTo(app("a"));
        s.setBoard(boardWith({"a"}));
        s.switchTo(app("b"));
        QTRY_VERIFY(!s.savePending());
        QCOMPARE(s.undoCount(), 0);
        s.undo();
        QCOMPARE(texts(s.board()), QStringList{"b"});
        QCOMPARE(texts(f.store().board("app:a")), QStringList{"a"});
    }

    void everyAssignmentIsPublished()
    {
        StateFixture f;
        AppState &s = f.state();
        QSignalSpy board(&s, &AppState::boardChanged);
        QSignalSpy visiting(&s, &AppState::visitingChanged);
        s.setBoard(s.board());
        s.setBoard(s.board());
        s.setVisiting(false);
        QCOMPARE(board.count(), 2);
        QCOMPARE(visiting.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAppStateHistory)
#include "tst_appstate_history.moc"
