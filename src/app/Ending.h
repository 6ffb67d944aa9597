#pragma once
// Every ending reaches the application as its Quit event: QCoreApplication::quit() (the
// updater's relaunch among others), the session manager's end of the session. Qt would first ask
// every window to close and drop the ending when one refuses, as a popover does (it hides
// instead, to keep its native window). Installed on the application, this ends the event loop
// at once instead: an ending does not depend on the windows agreeing, and the saves run on
// aboutToQuit as before.

#include <QObject>

namespace corkle {

class EndingFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace corkle
