/*
 * Turns two requests of the voice input into message boxes, with no more than one open at a time.
 * install() connects a new object to the shared voice input; from then on each signal reaches its
 * show method, which either brings the open box to the front or builds one and hands it to
 * present(). m_box links these steps: present() sets it, and it becomes null by itself once the
 * box is deleted.
 */
#include "app/DictationAlerts.h"

#include "platform/WindowHints.h"
#include "speech/VoiceInput.h"
#include "ui/Dialogs.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

namespace corkle {

DictationAlerts::DictationAlerts(QObject *parent)
    : QObject(parent),
      m_launcher([](const QString &program, const QStringList &arguments) {
          return QProcess::startDetached(program, arguments);
      }),
      m_settings(findSoundSettings())
{
}

DictationAlerts *DictationAlerts::install(QObject *owner)
{
    auto *alerts = new DictationAlerts(owner);
    alerts->connectTo(VoiceInput::shared());
    return alerts;
}

std::optional<DictationAlerts::Program> DictationAlerts::findSoundSettings()
{
    // The order is the preference, and the first program found on the search path wins. With only
    // pavucontrol installed, the first lookup gives an empty path and the result is pavucontrol's
    // full path with no arguments.
    const Program candidates[] = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
        {QStringLiteral("pavucontrol"), {}},
    };
    for (const Program &candidate : candidates) {
        const QString path = QStandardPaths::findExecutable(candidate.program);
        if (!path.isEmpty())
            return Program{path, candidate.arguments};
    }
    return std::nullopt;
}

QString DictationAlerts::microphoneMessage()
{
    return QStringLiteral("Corkle can't hear you yet");
}

QString DictationAlerts::microphoneInformation()
{
    return QStringLiteral("Connect a microphone and make sure it isn't muted in your sound settings, "
                          "then press the mic again.");
}

QString DictationAlerts::unavailableMessage()
{
    return QStringLiteral("Dictation isn't available");
}

QMessageBox *DictationAlerts::current() const
{
    return m_box.data();
}

void DictationAlerts::connectTo(VoiceInput &voice)
{
    connect(&voice, &VoiceInput::microphoneAlertRequested, this, &DictationAlerts::showMicrophoneAlert);
    connect(&voice, &VoiceInput::unavailableAlertRequested, this, &DictationAlerts::showUnavailableAlert);
}

void DictationAlerts::showMicrophoneAlert()
{
    // An open box keeps its text, even if it shows the other alert.
    if (m_box) {
        m_box->raise();
        m_box->activateWindow();
        return;
    }
    auto *box = new QMessageBox(dialogParent());
    box->setIcon(QMessageBox::Warning);
    box->setText(microphoneMessage());
    box->setInformativeText(microphoneInformation());
    if (m_settings) {
        QPushButton *open = box->addButton(QStringLiteral("Open Settings"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        box->setDefaultButton(open);
        // The click handler works on this copy, so changing m_settings while the box is open does
        // not alter what its button starts.
        const Program settings = *m_settings;
        QPointer<DictationAlerts> self(this);
        connect(box, &QMessageBox::buttonClicked, this, [self, open, settings](QAbstractButton *button) {
            if (self && button == open && self->m_launcher)
                self->m_launcher(settings.program, settings.arguments);
        });
    } else {
        box->setDefaultButton(box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    }
    present(box);
}

void DictationAlerts::showUnavailableAlert(const QString &cause)
{
    // While a box is open, the new cause is not shown.
    if (m_box) {
        m_box->raise();
        m_box->activateWindow();
        return;
    }
    auto *box = new QMessageBox(dialogParent());
    box->setIcon(QMessageBox::Information);
    box->setText(unavailableMessage());
    box->setInformativeText(cause);
    box->setDefaultButton(box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    present(box);
}

void DictationAlerts::present(QMessageBox *box)
{
    // Closing deletes the box, which clears m_box and lets the next request build a new one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Corkle"));
    box->setWindowModality(Qt::ApplicationModal);
    m_box = box;
    // Asking for the id creates the native window; before that windowHandle() would be null, and
    // the workspace hint is to be set before the box first shows.
    box->winId();
    keepOnAllWorkspaces(box->windowHandle());
    box->show();
    // Centred after show(), when the layout has given the box its size. For an available area of
    // 1920 by 1040 at the origin and a box of 400 by 200, this is (959, 519) minus (199, 99), so
    // (760, 420).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        box->move(screen->availableGeometry().center() - box->rect().center());
    box->raise();
    box->activateWindow();
}

} // namespace corkle
