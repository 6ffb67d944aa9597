#pragma once
// Springs for everything that moves: a damped spring described by its response (the period
// of the undamped oscillation, in seconds) and its damping fraction (1 = critically damped,
// below 1 it overshoots and rings, above 1 it creeps). Retargeting a moving spring keeps its
// velocity, so interrupted motions stay smooth.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <vector>

namespace corkle {

struct SpringParams
{
    double response = 0.55;        // seconds
    double dampingFraction = 0.825;
};

// One value pulled towards its target by a spring of unit mass with stiffness (2π / response)²
// and damping 4π × dampingFraction / response. Steps are solved exactly, so any step length is stable.
class Spring
{
public:
    explicit Spring(double value = 0) : m_value(value), m_target(value) {}

    double value() const { return m_value; }
    double target() const { return m_target; }
    double velocity() const { return m_velocity; }
    SpringParams params() const { return m_params; }

    // Heads for `target` with this spring from the current value and velocity.
    void animateTo(double target, SpringParams params);
    // Puts value and target at `value`, at rest.
    void jumpTo(double value);
    // Advances the motion by dt seconds.
    void step(double dt);
    // Close enough to the target, and slow enough, to stop: both within `precision`
    // (value units, and value units per second divided by 10).
    bool atRest(double precision) const;
    // Ends the motion at the target.
    void finish() { jumpTo(m_target); }

private:
    double m_value = 0;
    double m_target = 0;
    double m_velocity = 0;
    SpringParams m_params;
};

// A set of springs (channels) driven by one ~60 Hz frame timer that runs only while a channel
// moves. Usage: add channels once, call animateTo() when a target changes, read value() in
// the `stepped` handler (e.g. to move a window or repaint); `finished` follows the step that
// brought the last channel to rest. Timing comes from a monotonic clock, so late frames do not
// slow the motion down.
//
//     SpringAnimator grow;                          // e.g. a panel growing out of the icon
//     const int t = grow.addChannel(0, 0.001);      // 0 hidden … 1 shown
//     connect(&grow, &SpringAnimator::stepped, panel, [&] { applyGrowth(grow.value(t)); });
//     grow.animateTo(t, 1, {0.35, 0.85});           // response 0.35 s, damping 0.85
class SpringAnimator : public QObject
{
    Q_OBJECT
public:
    explicit SpringAnimator(QObject *parent = nullptr);

    // A new channel at rest at `value`; `precision` is how close to the target counts as
    // arrived, in the channel's units. Returns the channel's index.
    int addChannel(double value = 0, double precision = 0.001);

    double value(int channel) const { return m_channels[size_t(channel)].spring.value(); }
    double target(int channel) const { return m_channels[size_t(channel)].spring.target(); }
    double velocity(int channel) const { return m_channels[size_t(channel)].spring.velocity(); }
    SpringParams params(int channel) const { return m_channels[size_t(channel)].spring.params(); }

    // Starts (or redirects) the channel towards `target`; nothing happens when it is at rest
    // there already.
    void animateTo(int channel, double target, SpringParams params);
    // Sets the channel at once, without motion.
    void jumpTo(int channel, double value);

    bool isRunning() const { return m_timer.isActive(); }
    bool isMoving(int channel) const;

    // Every channel stays where it is, at rest; no signal.
    void stop();
    // Every channel to its target at once; emits `stepped` and, when something was moving, `finished`.
    void finish();
    // Advances every moving channel by dt seconds, emits `stepped`, and stops the timer
    // (emitting `finished`) once all are at rest. The frame timer calls this; tests may too.
    void advance(double dt);

signals:
    void stepped();
    void finished();

private:
    struct Channel
    {
        Spring spring;
        double precision;
        bool moving;
    };
    void tick();
    void start();

    std::vector<Channel> m_channels;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
};

} // namespace corkle
