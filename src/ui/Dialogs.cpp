#include "ui/Dialogs.h"

#include <QPointer>
#include <QWidget>

namespace corkle {

namespace {

QPointer<QWidget> &host()
{
    static QPointer<QWidget> board;
    return board;
}

} // namespace

void setDialogHost(QWidget *board)
{
    host() = board;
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
