/*
 * Turns the application's own Quit event into an exit with code 0 and lets other events pass.
 */
#include "app/Ending.h"

#include <QCoreApplication>
#include <QEvent>

namespace corkle {

bool EndingFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        QCoreApplication::exit(0);
        return true;
    }
    return false;
}

} // namespace corkle
