#pragma once
// Lines across the top of the board window for notifications the desktop could not show: the
// title, the text, "Open" and a close button. Several wait in order; the first one shows.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace corkle {

class NoticeLine : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeLine(QWidget *parent = nullptr);

    struct Notice
    {
        QString title;
        QString body;
        QString key;
    };

    // Queues a notice; the line shows while any is waiting.
    void add(const Notice &notice);
    int count() const { return int(m_queue.size()); }
    const QList<Notice> &notices() const { return m_queue; }

    // "Open" on the first notice: called with its key, then the notice goes.
    std::function<void(const QString &key)> onOpen;

    // Simulated clicks for tests.
    void open();
    void dismiss();

    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QList<Notice> m_queue;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QLabel *m_more = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace corkle
