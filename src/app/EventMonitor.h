#pragma once
// An application-wide look at some kinds of events before they reach their window: installed
// once on the application and never removed. The handler answers true to consume an event;
// without a handler every event passes.

#include <QEvent>
#include <QObject>
#include <QSet>

#include <functional>

namespace corkle {

class EventMonitor : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(QObject *target, QEvent *event)>;

    EventMonitor(QSet<QEvent::Type> types, QObject *parent = nullptr);

    const QSet<QEvent::Type> &types() const { return m_types; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // While this answers true, every event passes unchanged, whatever the handler would do
    // (the key monitor while the board title is edited).
    void setPassWhile(std::function<bool()> pass) { m_pass = std::move(pass); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSet<QEvent::Type> m_types;
    Handler m_handler;
    std::function<bool()> m_pass;
};

} // namespace corkle
