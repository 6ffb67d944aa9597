#include "ui/Dialogs.h"

#include "platform/WindowHints.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace corkle {

namespace {

QPointer<QWidget> &host()
{
    static QPointer<QWidget> board;
    return board;
}

// Every dialog that is open, child window of the board or free-standing (made while the board
// was hidden).
void keepDialogsAbove(QWidget *board)
{
    if (!board || !board->isVisible() || !board->windowHandle())
        return;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w == board || !w->isVisible() || w->windowType() != Qt::Dialog || !w->windowHandle())
            continue;
        if (w->parentWidget() && w->parentWidget()->window() != board)
            continue;
        setTransientFor(w->windowHandle(), board->windowHandle());
        w->raise();
    }
}

// Watches the board window show.
class Keeper final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == host().data()) {
            // After the show has asked for the window on the screen, so that the window
            // manager knows the board when it hears whose the dialogs are.
            QPointer<QWidget> board = host().data();
            QMetaObject::invokeMethod(this, [board] { keepDialogsAbove(board); }, Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

void setDialogHost(QWidget *board)
{
    static Keeper *keeper = nullptr;
    if (host())
        host()->removeEventFilter(keeper);
    host() = board;
    if (!board)
        return;
    if (!keeper)
        keeper = new Keeper(qApp);
    board->installEventFilter(keeper);
}

QWidget *dialogParent()
{
    QWidget *board = host().data();
    return board && board->isVisible() ? board : nullptr;
}

void adoptDialog(QWidget *dialog)
{
    QWidget *parent = dialogParent();
    Qt::WindowFlags flags = dialog->windowFlags() | Qt::WindowStaysOnTopHint;
    if (!(flags & Qt::Window))
        flags |= Qt::Dialog;
    if (dialog->parentWidget() != parent)
        dialog->setParent(parent, flags);
    else
        dialog->setWindowFlags(flags);
}

void raiseDialog(QWidget *dialog)
{
    dialog->raise();
    dialog->activateWindow();
}

} // namespace corkle
