#pragma once
// The alerts of dictation: "Corkle can't hear you yet" when no microphone can be reached, and
// "Dictation isn't available" when dictation cannot run here. Shown like the accessibility
// question: on top (above the board window, as its child, while that shows), on every
// workspace, centred and activated, one at a time.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMessageBox;

namespace corkle {

class VoiceInput;

class DictationAlerts : public QObject
{
    Q_OBJECT
public:
    struct Program
    {
        QString program;
        QStringList arguments;
    };
    // Starts a program with its arguments (never through a shell); false when it did not start.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

    explicit DictationAlerts(QObject *parent = nullptr);

    // Shows the alerts of the application's dictation object for as long as `owner` lives.
    static DictationAlerts *install(QObject *owner);

    // The desktop's sound settings: the first installed of the GNOME sound panel and the
    // PulseAudio volume control.
    static std::optional<Program> findSoundSettings();

    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
    void setSoundSettings(std::optional<Program> program) { m_settings = std::move(program); }

    void connectTo(VoiceInput &voice);
    void showMicrophoneAlert();
    void showUnavailableAlert(const QString &cause);

    // The alert on screen, if any.
    QMessageBox *current() const;

    static QString microphoneMessage();
    static QString microphoneInformation();
    static QString unavailableMessage();

private:
    void present(QMessageBox *box);

    Launcher m_launcher;
    std::optional<Program> m_settings;
    QPointer<QMessageBox> m_box;
};

} // namespace corkle
