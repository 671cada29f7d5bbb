/*
 * Times the gaps between ticks of a 4 ms timer and reports those that come more than a frame late.
 * Activity objects record what is running through enter() and leave(), and tick() takes the names
 * for its report from that record. The lists have no locking, so everything here belongs to the UI
 * thread.
 */
#include "stall_meter.h"

#include <cstdio>

#include <QDebug>
#include <QTimer>

namespace {
constexpr int kTickMs = 4;
}

StallMeter& StallMeter::instance() {
    // Never deleted, so an Activity that ends during shutdown still finds it.
    static StallMeter* meter = new StallMeter();
    return *meter;
}

void StallMeter::startFromEnvironment() {
    if (qEnvironmentVariableIntValue("ZORV_STALL_LOG") == 1)
        start();
}

void StallMeter::start() {
    if (m_running)
        return;
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(kTickMs);
        connect(m_timer, &QTimer::timeout, this, &StallMeter::tick);
    }
    m_running = true;
    m_clock.start();
    m_lastNs = 0;
    m_sinceLastTick = m_active;
    // The clock has restarted from zero, so end times taken from the old run would mean nothing.
    m_recent.clear();
    m_timer->start();
}

void StallMeter::stop() {
    m_running = false;
    if (m_timer)
        m_timer->stop();
}

void StallMeter::resetFigures() {
    m_longestMs = 0;
    m_stalls = 0;
}

void StallMeter::tick() {
    const qint64 now = m_clock.nsecsElapsed();
    // Ticks 30 ms apart give 30 - 4 = 26 ms, which is above 16 and counts as a stall.
    const double gapMs = double(now - m_lastNs) / 1e6 - kTickMs;
    m_longestMs = std::max(m_longestMs, gapMs); // the longest gap, a stall or not
    const qint64 gapStartNs = m_lastNs;
    m_lastNs = now;
    if (gapMs > frameMs) {
        ++m_stalls;
        QStringList names = m_sinceLastTick;
        // Adds finished activities whose linger time reached into the gap, skipping names already
        // listed.
        for (const auto& [name, until] : std::as_const(m_recent))
            if (until >= gapStartNs && !names.contains(name))
                names << name;
        const QString what = names.isEmpty() ? QStringLiteral("idle") : names.join(QStringLiteral(", "));
        const QString line = QStringLiteral("ui-stall %1 ms during %2").arg(qRound(gapMs)).arg(what);
        if (m_sink)
            m_sink(line);
        else // asked for with ZORV_STALL_LOG, so written whatever the diagnostics setting
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    // Activities still running carry over into the next gap; finished ones now count only through
    // m_recent.
    m_sinceLastTick = m_active;
    m_recent.removeIf([now](const QPair<QString, qint64>& entry) { return entry.second < now; });
}

void StallMeter::enter(const QString& what) {
    m_active << what;
    if (!m_sinceLastTick.contains(what))
        m_sinceLastTick << what;
}

void StallMeter::leave(const QString& what) {
    // Removes one entry only, since activities with the same name may overlap.
    m_active.removeOne(what);
    if (m_running)
        m_recent.append({what, m_clock.nsecsElapsed() + qint64(lingerMs) * 1000000});
}

StallMeter::Activity::Activity(QString what)
    : m_counted(StallMeter::instance().m_running)
    , m_what(std::move(what)) {
    if (m_counted)
        StallMeter::instance().enter(m_what);
}

StallMeter::Activity::~Activity() {
    if (m_counted)
        StallMeter::instance().leave(m_what);
}
