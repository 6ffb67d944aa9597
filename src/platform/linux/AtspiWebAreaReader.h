#pragma once
// The text of a browser's shown page over AT-SPI (QtDBus), read on the caller's thread.
//
// One blocking call into a browser costs a fraction of a millisecond, mostly waiting; a page has
// thousands of elements. So the reads of an element are sent together, and the reads of the
// next elements the walk will take are kept in flight (a bounded number), while their results
// are used strictly in the walk's order: what is read, and where the walk stops, is the same as
// one call after another.

#include "platform/WebAreaReader.h"
#include "platform/linux/AtspiBus.h"

#include <QDeadlineTimer>
#include <QHash>

#include <atomic>

namespace corkle {

class AtspiWebAreaReader final : public WebAreaReader
{
public:
    struct Limits
    {
        int inFlight = 32;       // elements whose reads may be under way at once
        int quarantineMs = 5000; // how long a peer that let a call run out is left alone
    };

    AtspiWebAreaReader();
    explicit AtspiWebAreaReader(Limits limits);
    ~AtspiWebAreaReader() override;

    std::optional<QString> read(qint64 pid, const FrontWindow &window, int limit,
                                const Clock &clock = {}) override;

    // Figures of the last read, for measurements.
    struct Stats
    {
        int calls = 0;    // calls sent into the browser (not counting the bus and the registry)
        int elements = 0; // elements of the page taken by the walk
    };
    Stats lastStats() const;

    class Session;

private:
    bool connectBus(Session &s);
    QString serviceForPid(Session &s, qint64 pid);

    Limits m_limits;
    atspi::A11yBus m_bus;
    atspi::Quarantine m_quarantine;
    std::atomic<int> m_lastCalls{0}, m_lastElements{0};
};

} // namespace corkle
