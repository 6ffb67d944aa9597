// Reading the clipboard for a paste on a private X11 display: another program's content comes
// from the worker, nothing when no one owns the clipboard or its owner never answers (by the
// deadline, the event loop turning meanwhile), a picture as its owner encoded it; Corkle's own
// content is handed over at once.
// Text fields and views paste the text, or nothing, and never crash.

#include "app/ClipboardPaste.h"
#include "harness/DesktopTestMain.h"
#include "harness/LargePicture.h"
#include "harness/TestClipboardOwner.h"
#include "model/ItemClipboard.h"
#include "platform/linux/X11Selections.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>

using namespace corkle;

namespace {

enum class Owner { None, Answers, Hangs, Picture, SlowPicture };

struct Result
{
    bool done = false;
    bool read = false; // content came
    QStringList formats;
    QString text;
    QByteArray png;
};

// A small picture as another program puts it on the clipboard.
QByteArray smallPng()
{
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    return test::pngBytes(picture);
}

// A 40 MB picture, which its owner hands over in pieces over 3 s.
const QByteArray &bulkyPng()
{
    static const QByteArray bytes = test::bulkyPng(40 * 1000 * 1000);
    return bytes;
}

} // namespace

class TestClipboardPaste : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Each case starts with a clipboard no one owns.
        m_owner.reset();
        QGuiApplication::clipboard()->clear();
        QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard());
    }
    void otherProgramsContent_data();
    void otherProgramsContent();
    void ownContentAtOnce();
    void editorsPaste();
    void editorsKeepTheirTextWithoutContent();
    void aPasteIsOneUndoStep_data();
    void aPasteIsOneUndoStep();
    void canvasEditorsMenuIsAWindow();

private:
    void take(Owner owner)
    {
        if (owner == Owner::None)
            return;
        m_owner = std::make_unique<test::TestClipboardOwner>();
        QVERIFY(m_owner->isValid());
        if (owner == Owner::Answers)
            m_owner->setText(QStringLiteral("from elsewhere"));
        else if (owner == Owner::Picture)
            m_owner->setPicture(smallPng());
        else if (owner == Owner::SlowPicture) {
            m_owner->setPace(256 * 1024, 3000);
            m_owner->setPicture(bulkyPng());
        }
        else
            m_owner->hang();
    }

    X11Selections m_selections;
    std::unique_ptr<test::TestClipboardOwner> m_owner;
};

void TestClipboardPaste::otherProgramsContent_data()
{
    QTest::addColumn<Owner>("owner");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("text");
    QTest::newRow("no owner") << Owner::None << true << QString();
    QTest::newRow("an owner that answers") << Owner::Answers << true << QStringLiteral("from elsewhere");
    QTest::newRow("an owner that never answers") << Owner::Hangs << false << QString();
    // Handed over as it was encoded: the worker that stores it reads it, not the main thread.
    QTest::newRow("an owner with a picture") << Owner::Picture << true << QString();
    // Bounded by the owner's silence, not by the transfer's length.
    QTest::newRow("a slow owner with a 40 MB picture") << Owner::SlowPicture << true << QString();
}

void TestClipboardPaste::otherProgramsContent()
{
    QFETCH(Owner, owner);
    QFETCH(bool, read);
    QFETCH(QString, text);
    take(owner);

    // The event loop keeps turning while the content is read.
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
    ticker.start(50);

    Result result;
    QElapsedTimer clock;
    clock.start();
    ClipboardPaste::read(m_selections, QClipboard::Clipboard, ClipboardPaste::Use::Board, this,
                         [&](const QMimeData *mime) {
                             result.done = true;
                             result.read = mime != nullptr;
                             if (mime) {
                                 result.formats = mime->formats();
                                 result.text = mime->text();
                                 result.png = mime->data(QStringLiteral("image/png"));
                             }
                         });
    QVERIFY(!result.done);
    QTRY_VERIFY_WITH_TIMEOUT(result.done, 30000);
    QCOMPARE(result.read, read);
    QCOMPARE(result.text, text);
    QCOMPARE(result.formats.isEmpty(), owner == Owner::None || owner == Owner::Hangs);
    if (owner == Owner::Picture || owner == Owner::SlowPicture) {
        QCOMPARE(result.formats, QStringList{QStringLiteral("image/png")});
        QVERIFY(result.png == (owner == Owner::Picture ? smallPng() : bulkyPng()));
    }
    if (owner == Owner::Hangs) {
        QVERIFY(m_owner->asked() > 0);
        // Ended by the read's deadline, with a second for the hand-back on a busy machine; the
        // toolkit's own wait for the owner would take 5 s.
        QVERIFY2(clock.elapsed() < SelectionSource::kPasteTimeoutMs + 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(turns >= 5);
    }
}

void TestClipboardPaste::ownContentAtOnce()
{
    // Copied items: the private format and the text beside it, handed over before read() returns.
    auto *copied = new QMimeData;
    copied->setData(ItemClipboard::itemType, "[]");
    copied->setText(QStringLiteral("copied"));
    QGuiApplication::clipboard()->setMimeData(copied);
    QVERIFY(QGuiApplication::clipboard()->ownsClipboard());
    Result result;
    ClipboardPaste::read(m_selections, QClipboard::Clipboard, ClipboardPaste::Use::Board, this,
                         [&](const QMimeData *mime) {
                             result.done = true;
                             result.read = mime && mime->hasFormat(ItemClipboard::itemType);
                             result.text = mime ? mime->text() : QString();
                         });
    QVERIFY(result.done);
    QVERIFY(result.read);
    QCOMPARE(result.text, QStringLiteral("copied"));
}

namespace {

// A line field, a text view and a plain text view holding "ab", each with its cursor after "a".
struct Inputs
{
    QWidget window;
    QLineEdit *line = new QLineEdit(QStringLiteral("ab"), &window);
    QTextEdit *edit = new QTextEdit(&window);
    QPlainTextEdit *plain = new QPlainTextEdit(QStringLiteral("ab"), &window);

    Inputs()
    {
        edit->setAcceptRichText(false);
        edit->setPlainText(QStringLiteral("ab"));
        line->setCursorPosition(1);
        QTextCursor c = edit->textCursor();
        c.setPosition(1);
        edit->setTextCursor(c);
        c = plain->textCursor();
        c.setPosition(1);
        plain->setTextCursor(c);
    }
    QList<QObject *> all() const { return {line, edit, plain}; }
    QStringList texts() const { return {line->text(), edit->toPlainText(), plain->toPlainText()}; }
};

} // namespace

// The filter takes Ctrl+V from each kind of text input and pastes the text at its cursor.
void TestClipboardPaste::editorsPaste()
{
    take(Owner::Answers);
    Inputs inputs;
    ClipboardPaste::EditorPasteFilter filter(m_selections);
    qApp->installEventFilter(&filter);
    for (QObject *input : inputs.all())
        QTest::keyClick(static_cast<QWidget *>(input), Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(inputs.texts(), QStringList(3, QStringLiteral("afrom elsewhereb")));

    // The edit menu offers Paste without asking the owner first, and pastes the same way.
    inputs.line->setCursorPosition(0);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QVERIFY(QCoreApplication::sendEvent(inputs.line, &menuEvent));
    // A popup window of its own, not a child of the field.
    QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QVERIFY(menu->isWindow());
    QAction *paste = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("&Paste"))
            paste = action;
    }
    QVERIFY(paste && paste->isEnabled());
    paste->trigger();
    menu->close();
    QTRY_COMPARE(inputs.line->text(), QStringLiteral("from elsewhereafrom elsewhereb"));
    qApp->removeEventFilter(&filter);
}

// Content without text (an empty clipboard, nothing read in time) changes no input.
void TestClipboardPaste::editorsKeepTheirTextWithoutContent()
{
    Inputs inputs;
    const QMimeData empty;
    for (QObject *input : inputs.all()) {
        ClipboardPaste::insertText(input, nullptr);
        ClipboardPaste::insertText(input, &empty);
    }
    QCOMPARE(inputs.texts(), QStringList(3, QStringLiteral("ab")));
}

void TestClipboardPaste::aPasteIsOneUndoStep_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("selectLeft"); // characters selected with Shift+Left before the paste
    QTest::addColumn<QString>("pasted");
    QTest::newRow("field") << "line" << 0 << "Title abcfrom elsewhere";
    QTest::newRow("field, over a selection") << "line" << 3 << "Title from elsewhere";
    QTest::newRow("text view") << "edit" << 0 << "Title abcfrom elsewhere";
    QTest::newRow("plain text view") << "plain" << 0 << "Title abcfrom elsewhere";
}

// Typed text, then a paste: one undo takes back the paste alone, the next one the typing.
void TestClipboardPaste::aPasteIsOneUndoStep()
{
    QFETCH(QString, kind);
    QFETCH(int, selectLeft);
    QFETCH(QString, pasted);
    take(Owner::Answers);
    QWidget window;
    QWidget *input = kind == QLatin1String("line")   ? static_cast<QWidget *>(new QLineEdit(&window))
                     : kind == QLatin1String("edit") ? static_cast<QWidget *>(new QTextEdit(&window))
                                                     : new QPlainTextEdit(&window);
    const auto text = [input] {
        if (auto *line = qobject_cast<QLineEdit *>(input))
            return line->text();
        if (auto *edit = qobject_cast<QTextEdit *>(input))
            return edit->toPlainText();
        return static_cast<QPlainTextEdit *>(input)->toPlainText();
    };
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ClipboardPaste::EditorPasteFilter filter(m_selections);
    qApp->installEventFilter(&filter);

    QTest::keyClicks(input, QStringLiteral("Title abc"));
    for (int i = 0; i < selectLeft; ++i)
        QTest::keyClick(input, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(text(), pasted);
    QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text(), QStringLiteral("Title abc"));
    QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text(), QString());
    qApp->removeEventFilter(&filter);
}

// A text view embedded in a graphics scene, as a note's editor on the canvas: its edit menu is
// a window of its own over the view's window (a menu parented inside the scene is painted among
// the items, with the editor's colours).
void TestClipboardPaste::canvasEditorsMenuIsAWindow()
{
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    view.resize(400, 300);
    auto *edit = new QTextEdit;
    edit->setPlainText(QStringLiteral("abc"));
    edit->resize(200, 100);
    scene.addWidget(edit)->setPos(20, 20);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ClipboardPaste::EditorPasteFilter filter(m_selections);
    qApp->installEventFilter(&filter);

    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), edit->viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(edit->viewport(), &menuEvent);
    QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QVERIFY(!menu->graphicsProxyWidget());
    QCOMPARE(menu->parentWidget(), view.window());
    menu->close();
    QTRY_VERIFY(!menu);
    qApp->removeEventFilter(&filter);
}

CORKLE_DESKTOP_TEST_MAIN(TestClipboardPaste, QApplication, corkle::test::TestDesktop::Display, false)
#include "tst_clipboardpaste.moc"
