/*
 * Queues notices and shows the one at the front as a rounded strip with its title, text and two
 * buttons. add(), open() and dismiss() change the queue and then call refresh(), which alone fills
 * the labels and shows or hides the widget. Both buttons act on the front notice, and open() also
 * hands its key to onOpen.
 */
#include "app/NoticeLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace corkle {

NoticeLine::NoticeLine(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(8);
    m_title = new QLabel(this);
    m_body = new QLabel(this);
    m_more = new QLabel(this);
    for (QLabel *label : {m_title, m_body, m_more}) {
        // Note text and board titles are the user's text, never markup.
        label->setTextFormat(Qt::PlainText);
        QFont font = label->font();
        font.setPixelSize(13);
        label->setFont(font);
    }
    // Dark ink on the accent, whatever the window's colours.
    QPalette ink = palette();
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        ink.setColor(role, QColor(0x1E, 0x2A, 0x27));
    // Its buttons light, so that the dark ink reads on them in a dark window too.
    ink.setColor(QPalette::Button, QColor(0xF3, 0xF0, 0xE6));
    setPalette(ink);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    // An ignored width hint lets a long text be cut off instead of widening the row; the stretch
    // of 1 below gives it the space the others leave.
    m_body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_open = new QPushButton(QStringLiteral("Open"), this);
    m_close = new QPushButton(QStringLiteral("✕"), this);
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setFlat(true);
    m_close->setFixedWidth(28);
    row->addWidget(m_title);
    row->addWidget(m_body, 1);
    row->addWidget(m_more);
    row->addWidget(m_open);
    row->addWidget(m_close);
    connect(m_open, &QPushButton::clicked, this, &NoticeLine::open);
    connect(m_close, &QPushButton::clicked, this, &NoticeLine::dismiss);
    hide();
}

void NoticeLine::add(const Notice &notice)
{
    m_queue.append(notice);
    refresh();
}

void NoticeLine::open()
{
    if (m_queue.isEmpty())
        return;
    // The key is taken out and the queue moved on before the callback, so onOpen may itself call
    // add() or open() and finds the next notice already in front.
    const QString key = m_queue.takeFirst().key;
    refresh();
    if (onOpen)
        onOpen(key);
}

void NoticeLine::dismiss()
{
    if (m_queue.isEmpty())
        return;
    m_queue.removeFirst();
    refresh();
}

void NoticeLine::refresh()
{
    if (m_queue.isEmpty()) {
        hide();
        return;
    }
    const Notice &first = m_queue.first();
    m_title->setText(first.title);
    // One line: the text's line breaks become spaces.
    QString body = first.body;
    body.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_body->setText(body);
    // Counts the notices behind the shown one: three queued give "+2", a single one gives an
    // empty, hidden label.
    m_more->setText(m_queue.size() > 1 ? QStringLiteral("+%1").arg(m_queue.size() - 1) : QString());
    m_more->setVisible(m_queue.size() > 1);
    show();
    raise();
}

void NoticeLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -2), 8, 8);
    p.fillPath(path, QColor(0xF5, 0xC8, 0x4C)); // the accent
}

} // namespace corkle
