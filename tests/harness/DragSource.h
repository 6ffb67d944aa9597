#pragma once
// Another program a user drags a picture out of, for tests of drops on the real program: a
// small window in the top-left corner of the test's display; a press in it starts a drag (XDND,
// the toolkit's own) that carries the bytes of a file under one MIME type.
//
// It is the test executable itself, started again with a flag: the test's main() first calls
// runIfDragSource().

#include <QByteArray>
#include <QProcess>
#include <QRect>
#include <QString>

namespace corkle::test {

class DragSource
{
public:
    ~DragSource();

    // Starts the source on the test's display with the file's bytes as `mimeType` and waits
    // until its window is shown.
    bool start(const QString &file, const QByteArray &mimeType);
    // Where its window is on the screen.
    static QRect frame() { return {0, 0, 160, 160}; }
    // Waits until a drag ended with the drop taken by a target; false when none did by `ms`.
    bool waitForDrop(int ms = 15000);
    // Waits for a line of its output: "dragging" once a press has started a drag.
    bool waitForLine(const QByteArray &line, int ms = 15000);
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// When the program was started as a drag source: runs it and gives its exit code; else -1.
int runIfDragSource(int argc, char **argv);

} // namespace corkle::test
