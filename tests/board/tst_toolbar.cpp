// The toolbar on a board view: tools and their sliding highlight, the draw, insert and more
// menus, the actions behind them (picking files, dictation, fit mode, settings), and the two
// faults mended: popovers of a hidden window, and dictated text reaching the wrong note.

#include "assistant/CorkleAI.h"
#include "board/BoardView.h"
#include "board/NoteDictation.h"
#include "board/Toolbar.h"
#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "model/SettingsWriter.h"
#include "notes/AllNotesModel.h"
#include "speech/DictationFakes.h"
#include "speech/VoiceInput.h"
#include "text/RichNotes.h"
#include "ui/Popover.h"
#include "ui/Spring.h"
#include "ui/ToolButtonStyle.h"
#include "update/Updater.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace corkle;

namespace {

BoardItem note(const QString &text, double x = 40, double y = 40)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = BoardItem::Kind::Note;
    item.x = x;
    item.y = y;
    item.w = 150;
    item.h = 120;
    item.text = text;
    item.color = QStringLiteral("F5C84C");
    return item;
}

// Dictation on fakes: the test hands in what was "heard".
struct FakeVoice
{
    std::shared_ptr<test::FakeRecognizers> recognizers =
        std::make_shared<test::FakeRecognizers>(QStringList{QStringLiteral("en")});
    std::shared_ptr<test::FakeAudioLog> audio = std::make_shared<test::FakeAudioLog>();
    std::unique_ptr<VoiceInput> voice;
    // How the microphone answers; NoDevice: there is none.
    static inline AudioEngine::StartResult microphone = AudioEngine::StartResult::Started;
    FakeVoice()
    {
        VoiceInput::Services s;
        s.recognizers = recognizers;
        s.audio = [log = audio, result = microphone] { return std::make_unique<test::FakeAudio>(log, result); };
        s.timers = std::make_shared<test::FakeTimers>();
        s.languages = [] { return QStringList{QStringLiteral("en-US")}; };
        s.systemLocale = [] { return QStringLiteral("en_US"); };
        voice = std::make_unique<VoiceInput>(std::move(s));
    }
    void hear(const QString &text)
    {
        recognizers->log->tasks.back()->handler(text, false);
        QCoreApplication::processEvents();
    }
};

// A board view with the toolbar along its top, on a temporary home.
struct Rig
{
    test::TempHome home;
    BoardStore store;
    AppState state{store};
    BoardUI ui;
    CorkleAI ai;
    FakeVoice voice;
    QStringList calls; // what the neighbours were asked, with the popover flags at that time
    std::unique_ptr<BoardView> view;
    Toolbar *bar = nullptr;

    Rig()
    {
        auto &n = ToolbarNeighbours::shared();
        n = ToolbarNeighbours();
        n.voice = voice.voice.get();
        const auto record = [this](const QString &what) {
            return [this, what](AppState &) {
                calls << QStringLiteral("%1 more=%2 settings=%3")
                             .arg(what, ui.showMore() ? "on" : "off", ui.showSettings() ? "on" : "off");
            };
        };
        n.copyBoard = record(QStringLiteral("copy"));
        n.saveBoard = record(QStringLiteral("save"));
        n.saveAll = record(QStringLiteral("saveAll"));
        n.makeSettings = [](BoardUI &, const SettingsActions &, QWidget *parent) {
            auto *panel = new QLabel(QStringLiteral("Settings panel"), parent);
            panel->setFixedSize(310, 200);
            return panel;
        };
        view = std::make_unique<BoardView>(state, ui, ai, Updater::shared());
        bar = view->toolbar();
        view->resize(540, 420);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qWarning("board view not exposed");
        ToolbarNeighbours::shared() = ToolbarNeighbours();
    }
    QUuid addNote(const QString &text = QString())
    {
        const BoardItem item = note(text, 40 + 30 * state.board().items.size());
        state.updateBoard([&](Board &b) { b.items.append(item); });
        return item.id;
    }
    QRect highlightGoal() const
    {
        QWidget *t = bar->highlightTarget();
        return QRect(t->mapTo(bar, QPoint(0, 0)), t->size());
    }
};

} // namespace

class TestToolbar : public QObject
{
    Q_OBJECT
private slots:
    void toolsAndHighlight();
    void drawToolsLightOnlyTheDrawButton();
    void windowInk();
    void drawMenu();
    void assistantHooks();
    void dictateNote_data();
    void dictateNote();
    void failedDictationTakesItsNoteAway();
    void pickFiles();
    void toggleFit_data();
    void toggleFit();
    void undoAndRedo();
    void moreMenu();
    void settingsPanelActions();
    void popoverOfHiddenWindow();
    void dictationStaysOnItsNote();
};

void TestToolbar::toolsAndHighlight()
{
    Rig rig;
    const QUuid a = rig.addNote(QStringLiteral("a"));
    const QUuid b = rig.addNote(QStringLiteral("b"));
    rig.ui.setTool(Tool::Note);
    rig.bar->finishHighlight();
    QCOMPARE(rig.bar->toolHighlight()->geometry(), rig.highlightGoal());
    QCOMPARE(rig.bar->highlightTarget(), rig.bar->toolButton(Tool::Note));
    rig.ui.setSelected(a);
    rig.ui.setEditing(a);
    rig.ui.setMulti({a, b});
    const QRect from = rig.bar->toolHighlight()->geometry();

    // Select keeps editing and selection.
    QTest::mouseClick(rig.bar->toolButton(Tool::Select), Qt::LeftButton);
    QCOMPARE(rig.ui.tool(), Tool::Select);
    QCOMPARE(rig.ui.editing(), a);
    QCOMPARE(rig.ui.selected(), a);
    rig.ui.setTool(Tool::Note);
    rig.bar->finishHighlight();

    // Text ends editing, clears the selection, keeps the multi-selection; the highlight slides.
    QTest::mouseClick(rig.bar->toolButton(Tool::Text), Qt::LeftButton);
    QCOMPARE(rig.ui.tool(), Tool::Text);
    QVERIFY(rig.ui.editing().isNull());
    QVERIFY(rig.ui.selected().isNull());
    QCOMPARE(rig.ui.multi(), (QSet<QUuid>{a, b}));
    QVERIFY(rig.bar->highlightSpring().isRunning());
    QCOMPARE(rig.bar->highlightSpring().params(0).response, 0.32);
    QCOMPARE(rig.bar->highlightSpring().params(0).dampingFraction, 0.72);
    rig.bar->highlightSpring().advance(0.05);
    const QRect mid = rig.bar->toolHighlight()->geometry();
    QVERIFY(mid.x() > from.x() && mid.x() < rig.highlightGoal().x());
    QTRY_VERIFY(!rig.bar->highlightSpring().isRunning()); // the spring stops on arrival
    QCOMPARE(rig.bar->toolHighlight()->geometry(), rig.highlightGoal());
    QCOMPARE(rig.highlightGoal().size(), QSize(28, 22));
}

void TestToolbar::drawToolsLightOnlyTheDrawButton()
{
    Rig rig;
    const QColor ink = rig.bar->ink();
    for (Tool tool : {Tool::Pen, Tool::Eraser, Tool::Shape}) {
        rig.ui.setTool(tool);
        QCOMPARE(rig.bar->highlightTarget(), rig.bar->drawButton());
        for (Tool t : {Tool::Select, Tool::Note, Tool::Text})
            QCOMPARE(rig.bar->toolColor(t), ink);
    }
    rig.bar->finishHighlight();
    QCOMPARE(rig.bar->toolHighlight()->size(), QSize(34, 22));

    // The insert button is lit while its popover is open; the draw button never is.
    rig.ui.setShowInsert(true);
    QVERIFY(rig.bar->insertButton()->look().on);
    rig.ui.setShowInsert(false);
    QVERIFY(!rig.bar->insertButton()->look().on);
    QTest::mouseClick(rig.bar->drawButton(), Qt::LeftButton);
    QVERIFY(rig.ui.showDraw());
    QVERIFY(rig.bar->drawPopover()->isVisible());
    QVERIFY(!rig.bar->drawButton()->look().on);
}

void TestToolbar::windowInk()
{
    Rig rig;
    rig.ui.setWindowColor(QStringLiteral("F4F1E8")); // light
    QCOMPARE(hexOf(rig.bar->toolColor(Tool::Note)), QStringLiteral("1E2A27"));
    QCOMPARE(hexOf(rig.bar->undoButton()->look().fg), QStringLiteral("1E2A27"));
    rig.ui.setWindowColor(QStringLiteral("151D1B")); // dark
    QCOMPARE(hexOf(rig.bar->toolColor(Tool::Note)), QStringLiteral("F3F0E6"));
    QCOMPARE(hexOf(rig.bar->moreGroup()->look().fg), QStringLiteral("F3F0E6"));
    // The active tool's symbol is dark on the accent either way.
    QCOMPARE(hexOf(rig.bar->toolColor(Tool::Select)), QStringLiteral("1E2A27"));
}

void TestToolbar::drawMenu()
{
    Rig rig;
    const QUuid a = rig.addNote();
    const QUuid b = rig.addNote();
    rig.ui.setTool(Tool::Pen);
    rig.ui.setSelected(a);
    rig.ui.setMulti({a, b});
    rig.ui.setShowDraw(true);
    GroupRow *circle = rig.bar->row(QStringLiteral("Circle"));
    QVERIFY(circle);
    QVERIFY(rig.bar->row(QStringLiteral("Pen"))->isOn());
    // The whole row takes the click, also the empty part right of its title.
    QTest::mouseClick(circle, Qt::LeftButton, {}, QPoint(circle->width() - 4, circle->height() / 2));
    QCOMPARE(rig.ui.shapeKind(), ShapeKind::Oval);
    QCOMPARE(rig.ui.tool(), Tool::Shape);
    QVERIFY(!rig.ui.showDraw());
    QVERIFY(!rig.bar->drawPopover()->isVisible());
    QVERIFY(rig.ui.selected().isNull());
    QVERIFY(rig.ui.multi().isEmpty());
    QCOMPARE(rig.bar->drawSymbol(), QStringLiteral("circle"));

    // Arrows: only the Arrow row is lit, at accent 0.35; the others at ink 0.05.
    rig.bar->pickShape(ShapeKind::Arrow);
    for (const char *title : {"Pen", "Eraser (pen strokes)", "Square", "Circle"}) {
        GroupRow *row = rig.bar->row(QString::fromLatin1(title));
        QVERIFY2(!row->isOn(), title);
        QVERIFY(qAbs(row->fill().alphaF() - 0.05) < 0.002);
    }
    GroupRow *arrow = rig.bar->row(QStringLiteral("Arrow"));
    QVERIFY(arrow->isOn());
    QCOMPARE(hexOf(arrow->fill()), QStringLiteral("F5C84C"));
    QVERIFY(qAbs(arrow->fill().alphaF() - 0.35) < 0.002);
}

void TestToolbar::assistantHooks()
{
    Rig rig;
    rig.state.updateBoard([](Board &b) {
        b.refW = 800.0;
        b.refH = 500.0;
    });
    rig.ui.setFit(true);
    rig.ui.lastBoardSize = QSizeF(600, 400);
    QCOMPARE(rig.bar->boardWidth(), 800.0);
    rig.ui.setFit(false);
    QCOMPARE(rig.bar->boardWidth(), 600.0);

    // Before the all-notes model exists nothing changes, not even showAll.
    QSignalSpy showAll(&rig.ui, &BoardUI::showAllChanged);
    rig.bar->openBoardFromAI(QStringLiteral("app:editor"));
    QCOMPARE(showAll.count(), 0);
    QVERIFY(!rig.ui.showAll());

    AllNotesModel model(rig.store, rig.state);
    model.setSearch(QStringLiteral("milk"));
    rig.ui.allNotes = &model;
    rig.bar->openBoardFromAI(QStringLiteral("app:editor"));
    QVERIFY(rig.ui.showAll());
    QVERIFY(model.search().isEmpty());
    QVERIFY(!model.kind());
    rig.ui.allNotes = nullptr;
}

void TestToolbar::dictateNote_data()
{
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QPointF>("at"); // of the new note
    QTest::newRow("small board") << QSizeF(150, 100) << false << QPointF(20, 20);
    QTest::newRow("large board") << QSizeF(1000, 600) << false << QPointF(420, 240);
    QTest::newRow("a note is edited") << QSizeF(1000, 600) << true << QPointF();
}

void TestToolbar::failedDictationTakesItsNoteAway()
{
    FakeVoice::microphone = AudioEngine::StartResult::NoDevice;
    auto reset = qScopeGuard([] { FakeVoice::microphone = AudioEngine::StartResult::Started; });
    Rig rig;
    QSignalSpy alerts(rig.voice.voice.get(), &VoiceInput::microphoneAlertRequested);
    const QUuid kept = rig.addNote(QStringLiteral("Keep me"));
    rig.bar->dictate();
    QCOMPARE(rig.state.board().items.size(), 2);
    QTRY_COMPARE(alerts.count(), 1);
    // The note made for the dictation goes; the other stays.
    QTRY_COMPARE(rig.state.board().items.size(), 1);
    QCOMPARE(rig.state.board().items.first().id, kept);
    QVERIFY(!rig.bar->dictation()->active());

    // Dictating into a note being edited keeps the note when the microphone is missing.
    rig.ui.setSelected(kept);
    rig.ui.setEditing(kept);
    rig.bar->dictate();
    QTRY_COMPARE(alerts.count(), 2);
    QCOMPARE(rig.state.board().items.size(), 1);
}

void TestToolbar::dictateNote()
{
    QFETCH(QSizeF, area);
    QFETCH(bool, editing);
    QFETCH(QPointF, at);
    Rig rig;
    QUuid edited;
    if (editing) {
        edited = rig.addNote(QStringLiteral("Buy"));
        rig.ui.setSelected(edited);
        rig.ui.setEditing(edited);
    }
    const int before = int(rig.state.board().items.size());
    rig.ui.lastBoardSize = area;
    rig.bar->dictate();
    QCOMPARE(int(rig.state.board().items.size()), before + (editing ? 0 : 1));
    if (!editing) {
        const BoardItem &item = rig.state.board().items.last();
        QCOMPARE(QPointF(item.x, item.y), at);
        QCOMPARE(QSizeF(item.w, item.h), QSizeF(170, 130));
        QCOMPARE(rig.ui.selected(), item.id);
        edited = item.id;
    }
    // Dictation starts into the edited item once the delay has passed.
    QTRY_VERIFY(rig.bar->dictation()->active());
    QCOMPARE(rig.bar->dictation()->item(), edited);
}

void TestToolbar::pickFiles()
{
    Rig rig;
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        urls << QUrl::fromLocalFile(f.fileName());
    }
    // A cancelled dialog adds nothing; the tool is select already.
    rig.ui.setTool(Tool::Pen);
    rig.bar->pickImage();
    QCOMPARE(rig.ui.tool(), Tool::Select);
    QFileDialog *dialog = rig.bar->fileDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose images or files to add to the board"));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
    QVERIFY(dialog->isVisible()); // open() returned at once, nothing waits for the dialog
    QVERIFY(dialog->windowModality() != Qt::ApplicationModal);
    QCOMPARE(dialog->parentWidget(), rig.bar->window());
    dialog->reject();
    QTest::qWait(20);
    QVERIFY(rig.state.board().items.isEmpty());

    // It opens where the user's pictures are, else at home; never in the working folder.
    rig.bar->pickImage();
    dialog = rig.bar->fileDialog();
    QCOMPARE(dialog->directory().absolutePath(), QDir::homePath());
    dialog->reject();
    QTRY_VERIFY(!rig.bar->fileDialog());
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
    rig.bar->pickImage();
    dialog = rig.bar->fileDialog();
    QCOMPARE(dialog->directory().absolutePath(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    dialog->reject();
    QTRY_VERIFY(!rig.bar->fileDialog());

    // Three files typed into the dialog's own file name field and accepted, as a user does:
    // three items, cascaded, the last one selected.
    rig.bar->pickImage();
    dialog = rig.bar->fileDialog();
    dialog->setDirectory(dir.path());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(QStringLiteral("\"a.txt\" \"b.txt\" \"c.txt\""));
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, as the Open button calls it
    QTRY_COMPARE(rig.state.board().items.size(), 3);
    const auto &items = rig.state.board().items;
    QCOMPARE(items[1].x - items[0].x, 24.0);
    QCOMPARE(items[2].y - items[1].y, 24.0);
    QCOMPARE(rig.ui.selected(), items[2].id);
}

void TestToolbar::toggleFit_data()
{
    QTest::addColumn<bool>("fitOn");
    QTest::addColumn<QSizeF>("ref");
    QTest::addColumn<double>("scale");
    QTest::newRow("off, reference 800 x 600") << true << QSizeF(800, 600) << 2.0 / 3.0;
    QTest::newRow("off, reference 5000 x 5000") << true << QSizeF(5000, 5000) << 0.2;
    QTest::newRow("on") << false << QSizeF(800, 600) << 1.0;
}

void TestToolbar::toggleFit()
{
    QFETCH(bool, fitOn);
    QFETCH(QSizeF, ref);
    QFETCH(double, scale);
    Rig rig;
    rig.addNote();
    rig.ui.setFit(fitOn);
    rig.state.updateBoard([&](Board &b) {
        b.refW = ref.width();
        b.refH = ref.height();
    });
    rig.ui.lastBoardSize = QSizeF(600, 400);
    QSignalSpy fitSet(&rig.ui, &BoardUI::fitChanged);
    std::optional<double> refWhenFitSet;
    connect(&rig.ui, &BoardUI::fitChanged, this, [&] { refWhenFitSet = rig.state.board().refW; });
    rig.bar->toggleFit();
    QCOMPARE(rig.ui.fit(), !fitOn);
    flushSettings();
    QCOMPARE(test::SettingsOnDisk().value("fitMode").toBool(), !fitOn);
    QVERIFY(qAbs(rig.state.board().items[0].w - 150 * scale) < 1e-9);
    // The area becomes the reference; switching on records it before fit mode starts.
    QCOMPARE(*rig.state.board().refW, 600.0);
    QCOMPARE(*rig.state.board().refH, 400.0);
    QCOMPARE(fitSet.count(), 1);
    QCOMPARE(*refWhenFitSet, fitOn ? ref.width() : 600.0);
}

void TestToolbar::undoAndRedo()
{
    Rig rig;
    const QUuid a = rig.addNote(QStringLiteral("Buy"));
    rig.state.commit();
    rig.ui.setSelected(a);
    rig.ui.setEditing(a);
    QTRY_VERIFY(RichNotes::shared().textView(a));
    QTextEdit *editor = RichNotes::shared().textView(a);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" milk"));
    QCOMPARE(rig.state.board().items[0].text, QStringLiteral("Buy milk"));

    // The restored text shows in the editor, and the editor's old text is not written back.
    QTest::mouseClick(rig.bar->undoButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(rig.state.board().items[0].text, QStringLiteral("Buy"));
    QCOMPARE(rig.ui.editing(), a);
    QTRY_COMPARE(RichNotes::shared().textView(a)->toPlainText(), QStringLiteral("Buy"));
    QCOMPARE(rig.state.board().items[0].text, QStringLiteral("Buy"));
    QTest::mouseClick(rig.bar->redoButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(rig.state.board().items[0].text, QStringLiteral("Buy milk"));
    QTRY_COMPARE(RichNotes::shared().textView(a)->toPlainText(), QStringLiteral("Buy milk"));
    QCOMPARE(rig.state.board().items[0].text, QStringLiteral("Buy milk"));
    QCOMPARE(rig.bar->undoButton()->toolTip(), QStringLiteral("Undo (Ctrl+Z)"));
    QCOMPARE(rig.bar->redoButton()->toolTip(), QStringLiteral("Redo (Ctrl+Shift+Z)"));
}

void TestToolbar::moreMenu()
{
    Rig rig;
    // Today's row.
    GroupRow *today = rig.bar->morePopover()->findChild<GroupRow *>(QStringLiteral("todayRow"));
    QCOMPARE(today->text(), QStringLiteral("Today's board"));
    QVERIFY(!today->isOn());
    rig.state.toggleToday();
    QCOMPARE(today->text(), QStringLiteral("Back to this page's board"));
    QVERIFY(today->isOn());
    const QUuid a = rig.addNote();
    rig.ui.setSelected(a);
    rig.ui.setShowMore(true);
    QTest::mouseClick(today, Qt::LeftButton);
    QVERIFY(!rig.state.today());
    QVERIFY(!rig.ui.showMore());
    QVERIFY(rig.ui.selected().isNull());

    // Copying from the menu closes it first.
    rig.ui.setShowMore(true);
    QTest::mouseClick(rig.bar->row(QStringLiteral("Copy this board")), Qt::LeftButton);
    QCOMPARE(rig.calls, QStringList{QStringLiteral("copy more=off settings=off")});

    // "Settings…" closes the menu at once and opens the settings 0.25 s later; the more
    // button is unlit in between.
    rig.ui.setShowMore(true);
    QVERIFY(rig.bar->moreGroup()->look().on);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(rig.bar->row(QStringLiteral("Settings…")), Qt::LeftButton);
    QVERIFY(!rig.ui.showMore());
    QVERIFY(!rig.ui.showSettings());
    QVERIFY(!rig.bar->moreGroup()->look().on);
    QTest::qWait(120);
    if (clock.elapsed() < 240) // a busy machine may have let the step run already
        QVERIFY(!rig.ui.showSettings());
    QTRY_VERIFY(rig.ui.showSettings());
    QVERIFY(clock.elapsed() >= 250);
    QVERIFY(rig.bar->settingsPopover()->isVisible());
    QVERIFY(rig.bar->moreGroup()->look().on);
}

void TestToolbar::settingsPanelActions()
{
    Rig rig;
    SettingsActions actions = rig.bar->settingsActions();
    // The fit binding set to the value it has calls nothing.
    QSignalSpy fit(&rig.ui, &BoardUI::fitChanged);
    actions.setFit(rig.ui.fit());
    QCOMPARE(fit.count(), 0);
    rig.ui.lastBoardSize = QSizeF(600, 400);
    actions.setFit(!rig.ui.fit());
    QCOMPARE(fit.count(), 1);

    // The panel's copy closes its popover after copying; the exports before saving.
    rig.ui.setShowSettings(true);
    actions.onCopyMarkdown();
    QVERIFY(!rig.ui.showSettings());
    rig.ui.setShowSettings(true);
    actions.onExport();
    QCOMPARE(rig.calls, (QStringList{QStringLiteral("copy more=off settings=on"),
                                     QStringLiteral("save more=off settings=off")}));

    // Clear ends editing and selection and closes the popover before the board empties.
    const QUuid a = rig.addNote();
    rig.ui.setSelected(a);
    rig.ui.setEditing(a);
    rig.ui.setShowSettings(true);
    bool closedFirst = false;
    connect(&rig.state, &AppState::boardChanged, this, [&] {
        closedFirst = !rig.ui.showSettings() && rig.ui.editing().isNull() && rig.ui.selected().isNull();
    });
    actions.onClear();
    QVERIFY(rig.state.board().items.isEmpty());
    QVERIFY(closedFirst);
}

void TestToolbar::popoverOfHiddenWindow()
{
    Rig rig;
    // Hiding the window closes every popover and clears its flag.
    rig.ui.setShowDraw(true);
    QVERIFY(rig.bar->drawPopover()->isVisible());
    rig.view->hide();
    QVERIFY(!rig.bar->drawPopover()->isVisible());
    QVERIFY(!rig.ui.showDraw());
    // A flag set while hidden is refused.
    rig.ui.setShowMore(true);
    QVERIFY(!rig.ui.showMore());
    QVERIFY(!rig.bar->morePopover()->isVisible());

    // "Settings…" and then the window hides: the late step does nothing, also once shown again.
    rig.view->show();
    rig.ui.setShowMore(true);
    rig.bar->openSettingsLater();
    rig.view->hide();
    rig.view->show();
    QTest::qWait(400);
    QVERIFY(!rig.ui.showSettings());
    QVERIFY(!rig.bar->settingsPopover()->isVisible());

    // Shrinking into the icon closes it; while shrunk none opens.
    rig.ui.setShowInsert(true);
    QVERIFY(rig.bar->insertPopover()->isVisible());
    rig.ui.setShown(false);
    QVERIFY(!rig.bar->insertPopover()->isVisible());
    QVERIFY(!rig.ui.showInsert());
    rig.ui.setShowInsert(true);
    QVERIFY(!rig.ui.showInsert());
}

void TestToolbar::dictationStaysOnItsNote()
{
    Rig rig;
    NoteDictation &dictation = *rig.bar->dictation();
    const auto textOf = [&](const QUuid &id) {
        for (const BoardItem &i : rig.state.board().items)
            if (i.id == id)
                return i.text;
        return QString();
    };
    const auto start = [&](const QUuid &id) {
        rig.ui.setSelected(id);
        rig.ui.setEditing(id);
        QVERIFY(dictation.start(id));
        QCoreApplication::processEvents();
        QVERIFY(rig.voice.voice->listening());
    };

    // Results replace the item's text, after its own text.
    const QUuid a = rig.addNote(QStringLiteral("Buy"));
    const QUuid b = rig.addNote(QStringLiteral("Call"));
    start(a);
    rig.voice.hear(QStringLiteral("milk"));
    QCOMPARE(textOf(a), QStringLiteral("Buy milk"));
    QTRY_VERIFY(RichNotes::shared().textView(a));
    QTRY_COMPARE(RichNotes::shared().textView(a)->toPlainText(), QStringLiteral("Buy milk"));
    rig.voice.hear(QStringLiteral("and bread"));
    QVERIFY(dictation.active()); // the editor showing the result is not the user typing
    QTRY_COMPARE(RichNotes::shared().textView(a)->toPlainText(), QStringLiteral("Buy and bread"));
    QCOMPARE(textOf(a), QStringLiteral("Buy and bread"));

    // Editing moves to another note: the dictation stops; later results change nothing.
    rig.ui.setEditing(b);
    QVERIFY(!dictation.active());
    QVERIFY(!rig.voice.voice->listening());
    QCOMPARE(textOf(b), QStringLiteral("Call"));

    // The user types into the note: stopped, the typing stays.
    start(a);
    rig.state.updateBoard([&](Board &bd) { bd.items[0].text = QStringLiteral("Buy milk and"); });
    QVERIFY(!dictation.active());
    QCOMPARE(textOf(a), QStringLiteral("Buy milk and"));

    // The note is removed: stopped.
    start(b);
    rig.state.removeItem(b);
    QVERIFY(!dictation.active());

    // Another board opens: stopped, and that board's items stay as they were.
    start(a);
    rig.state.switchTo({QStringLiteral("app:editor"), QStringLiteral("Editor"), {}, {}, {}});
    QVERIFY(!dictation.active());
    QVERIFY(!rig.voice.voice->listening());
}

QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
