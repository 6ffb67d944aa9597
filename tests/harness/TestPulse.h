#pragma once
// A private PulseAudio server for audio tests: its own runtime folder, no modules but the native
// protocol and a fake microphone, a pipe source whose samples (16 kHz mono signed 16-bit) the test
// writes into a FIFO. While it runs, PULSE_SERVER of this process points at it; everything is
// stopped and the variable restored when it goes.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <thread>

namespace corkle::test {

class TestPulse
{
public:
    TestPulse();
    ~TestPulse();
    TestPulse(const TestPulse &) = delete;
    TestPulse &operator=(const TestPulse &) = delete;

    // False on failure; missingProgram() is "pulseaudio" when it is not installed.
    bool start();
    void stop();

    QString missingProgram() const { return m_missing; }
    QString errorString() const { return m_error; }
    QString serverAddress() const; // "unix:/…/native"

    // Writes samples into the fake microphone from a thread of its own (a FIFO write blocks
    // until the server reads).
    void speak(const QByteArray &samples);

    // Points PULSE_SERVER at a socket that does not exist, for the life of the object.
    class NoServer
    {
    public:
        NoServer();
        ~NoServer();

    private:
        QByteArray m_old;
        QTemporaryDir m_dir;
    };

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    std::thread m_writer;
    QString m_missing, m_error;
    QByteArray m_oldServer;
    bool m_running = false;
};

} // namespace corkle::test
