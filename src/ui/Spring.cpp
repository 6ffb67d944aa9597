/*
 * Moves values towards targets with a closed-form damped spring, and drives several such springs
 * from one timer. Retargeting starts the timer if it is idle; each tick measures the elapsed time
 * and passes it to the stepping code, which evaluates every moving channel and signals. A
 * channel's moving flag decides whether it is stepped, and the timer stops once no flag is left
 * set.
 */
#include "ui/Spring.h"

#include <cmath>
#include <numbers>

namespace corkle {

void Spring::animateTo(double target, SpringParams params)
{
    m_target = target;
    m_params = params;
    // Written as a negation so that a NaN response also jumps. A target that is not finite leaves
    // the value where it stands.
    if (!(params.response > 0) || !std::isfinite(target))
        jumpTo(std::isfinite(target) ? target : m_value);
}

void Spring::jumpTo(double value)
{
    m_value = value;
    m_target = value;
    m_velocity = 0;
}

void Spring::step(double dt)
{
    if (!(dt > 0))
        return;
    if (!(m_params.response > 0)) {
        finish();
        return;
    }
    const double w0 = 2 * std::numbers::pi / m_params.response;
    const double zeta = std::max(0.0, m_params.dampingFraction);
    const double x0 = m_value - m_target;
    const double v0 = m_velocity;
    double x, v;
    // Near 1 the other two branches would divide by a root close to zero. Example: from 0 to 1
    // with response 0.5 and damping 1, 0.1 s gives a value of about 0.36.
    if (std::abs(zeta - 1) < 1e-6) {
        const double b = v0 + w0 * x0;
        const double e = std::exp(-w0 * dt);
        x = (x0 + b * dt) * e;
        v = (b - w0 * (x0 + b * dt)) * e;
    } else if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double a = x0;
        // Chosen so that the velocity at dt = 0 equals v0.
        const double b = (v0 + zeta * w0 * x0) / wd;
        const double e = std::exp(-zeta * w0 * dt);
        const double c = std::cos(wd * dt), s = std::sin(wd * dt);
        x = e * (a * c + b * s);
        v = e * ((-zeta * w0 * a + wd * b) * c + (-zeta * w0 * b - wd * a) * s);
    } else {
        const double root = std::sqrt(zeta * zeta - 1);
        const double r1 = -w0 * (zeta - root);
        const double r2 = -w0 * (zeta + root);
        // Solves c1 + c2 = x0 and c1 * r1 + c2 * r2 = v0.
        const double c2 = (v0 - r1 * x0) / (r2 - r1);
        const double c1 = x0 - c2;
        const double e1 = std::exp(r1 * dt), e2 = std::exp(r2 * dt);
        x = c1 * e1 + c2 * e2;
        v = c1 * r1 * e1 + c2 * r2 * e2;
    }
    m_value = m_target + x;
    m_velocity = v;
}

bool Spring::atRest(double precision) const
{
    // The speed test keeps an overshooting spring from stopping as it crosses its target.
    return std::abs(m_value - m_target) <= precision && std::abs(m_velocity) <= 10 * precision;
}

SpringAnimator::SpringAnimator(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SpringAnimator::tick);
}

int SpringAnimator::addChannel(double value, double precision)
{
    m_channels.push_back({Spring(value), precision, false});
    return int(m_channels.size() - 1);
}

void SpringAnimator::animateTo(int channel, double target, SpringParams params)
{
    Channel &c = m_channels[size_t(channel)];
    if (!c.moving && c.spring.value() == target) {
        c.spring.jumpTo(target);
        return;
    }
    c.spring.animateTo(target, params);
    // A zero tolerance keeps a channel moving when it sits on the target but still has speed.
    c.moving = !c.spring.atRest(0) || c.spring.value() != target;
    if (c.moving)
        start();
}

void SpringAnimator::jumpTo(int channel, double value)
{
    Channel &c = m_channels[size_t(channel)];
    c.spring.jumpTo(value);
    c.moving = false;
}

bool SpringAnimator::isMoving(int channel) const
{
    return m_channels[size_t(channel)].moving;
}

void SpringAnimator::start()
{
    // Restarting the clock here would drop the time since the last tick.
    if (m_timer.isActive())
        return;
    m_clock.start();
    m_lastNs = 0;
    m_timer.start();
}

void SpringAnimator::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const double dt = double(now - m_lastNs) / 1e9;
    m_lastNs = now;
    advance(dt);
}

void SpringAnimator::advance(double dt)
{
    bool was = false, any = false;
    for (Channel &c : m_channels) {
        if (!c.moving)
            continue;
        was = true;
        c.spring.step(dt);
        if (c.spring.atRest(c.precision)) {
            // Landing exactly on the target lets animateTo() compare with ==.
            c.spring.finish();
            c.moving = false;
        } else {
            any = true;
        }
    }
    // Stopped before the signals, so a handler that calls animateTo() can start it again.
    if (!any)
        m_timer.stop();
    emit stepped();
    if (was && !any)
        emit finished();
}

void SpringAnimator::stop()
{
    for (Channel &c : m_channels) {
        c.spring.jumpTo(c.spring.value());
        c.moving = false;
    }
    m_timer.stop();
}

void SpringAnimator::finish()
{
    bool any = false;
    for (Channel &c : m_channels) {
        any = any || c.moving;
        c.spring.finish();
        c.moving = false;
    }
    m_timer.stop();
    emit stepped();
    if (any)
        emit finished();
}

} // namespace corkle
