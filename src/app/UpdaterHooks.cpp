#include "app/UpdaterHooks.h"

#include "app/Notifier.h"
#include "platform/Notifications.h"
#include "ui/Dialogs.h"
#include "update/Updater.h"

#include <QMessageBox>

namespace corkle {

void connectUpdater(Updater &updater)
{
    // Free-standing, above other windows, never modal to the event loop: the check that asked
    // stays under way until the alert is closed.
    updater.setAlert([](const QString &text, const QString &info, std::function<void()> closed) {
        auto *box = new QMessageBox(QMessageBox::NoIcon, text, text, QMessageBox::Ok, dialogParent());
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(info);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)] { closed(); });
        box->open();
        raiseDialog(box);
    });
    updater.setNotify([](const QString &title, const QString &body, const QString &key) {
        Notifier::shared().show(title, body, key);
    });
}

} // namespace corkle
