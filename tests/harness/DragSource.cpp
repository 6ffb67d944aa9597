/*
 * Offers a file's bytes for dragging from a second process, so that a drop comes from another
 * program. DragSource starts the test's own executable again with a flag; there runIfDragSource(),
 * which has to run before main() makes its application object, shows a window that starts a drag
 * when pressed. The child reports each stage as a line on standard output, and the parent collects
 * these in m_output and waits for the one it needs.
 */
#include "harness/DragSource.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace corkle::test {

namespace {

constexpr char kFlag[] = "--corkle-drag-source";

class SourceWindow : public QWidget
{
public:
    // Bypassing the window manager keeps the window unframed and exactly at DragSource::frame(),
    // where a test can aim.
    SourceWindow(QByteArray bytes, QByteArray type)
        : QWidget(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint),
          m_bytes(std::move(bytes)), m_type(std::move(type))
    {
        setGeometry(DragSource::frame());
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0x33, 0x66, 0xcc)); }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        std::puts("shown");
        // Standard output is a pipe here and would be buffered; without the flush the parent would
        // wait in vain.
        std::fflush(stdout);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(m_type), m_bytes);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        std::puts("dragging");
        std::fflush(stdout);
        // Blocks in its own event loop until the drag ends, so the result line comes after the
        // drop.
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::puts(action == Qt::IgnoreAction ? "not dropped" : "dropped");
        std::fflush(stdout);
    }

private:
    QByteArray m_bytes;
    QByteArray m_type;
};

} // namespace

int runIfDragSource(int argc, char **argv)
{
    // -1 tells main() to go on as a normal test; any other result is the child's exit code.
    if (argc < 4 || std::strcmp(argv[1], kFlag) != 0)
        return -1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    SourceWindow window(file.readAll(), QByteArray(argv[3]));
    window.show();
    return app.exec();
}

DragSource::~DragSource()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The child runs until it is stopped, and it must be gone before QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool DragSource::start(const QString &file, const QByteArray &mimeType)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kFlag), file, QString::fromLatin1(mimeType)});
    QDeadlineTimer deadline(20000);
    while (!m_output.contains("shown\n")) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        m_output += m_process.readAllStandardOutput();
    }
    return true;
}

bool DragSource::waitForDrop(int ms)
{
    return waitForLine("dropped", ms);
}

bool DragSource::waitForLine(const QByteArray &line, int ms)
{
    QDeadlineTimer deadline(ms);
    // The leading newline demands a whole line, so "not dropped" does not pass for "dropped". It
    // also means the very first line, "shown", cannot be found this way. Output read earlier is
    // kept, so a line that came before the call counts.
    while (!m_output.contains('\n' + line + '\n')) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        m_output += m_process.readAllStandardOutput();
    }
    return true;
}

} // namespace corkle::test
