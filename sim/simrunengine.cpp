/*
 * Simulates a scanning instrument's reading memory without a timer. Readings are computed in
 * catchUp from the time elapsed since start, and every public query calls catchUp first, so it
 * sees what would have been measured by now. start resets the plan, memory and counters. Immediate
 * and Timer scans get their due count arithmetically from periodicDueBy. Triggered scans keep one
 * start time per accepted trigger in m_triggeredStarts. generate maps a reading index to a sweep
 * and a channel slot, and the deque drops its oldest reading once m_capacity is exceeded, counting
 * it in m_overwritten.
 */
#include "sim/simrunengine.h"

#include <cmath>

SimRunEngine::SimRunEngine(quint32 seed)
    : m_seed(seed)
{
}

bool SimRunEngine::setChannelTimeMs(double ms)
{
    if (!(ms >= 0 && ms <= kMaxChannelTimeMs)) // NaN too
        return false;
    // a zero channel time would make an endless immediate scan infinitely fast
    m_channelTimeMs = std::max(ms, 0.001);
    return true;
}

void SimRunEngine::setCapacity(int readings)
{
    // Capacity is at least one, so generate always keeps the newest reading.
    m_capacity = std::max(readings, 1);
}

double SimRunEngine::nowMs() const
{
    return double(m_timer.nsecsElapsed()) / 1.0e6;
}

void SimRunEngine::start(const Plan &plan, qint64 clockMs)
{
    m_plan = plan;
    m_units.clear();
    for (const SimChannelConfig &c : plan.configs)
        m_units.append(SimReadingModel::unit(c));
    m_memory.clear();
    m_next = 0;
    m_overwritten = 0;
    m_triggeredStarts.clear();
    m_startClockMs = clockMs;
    // A plan with no channels or a zero count never runs, and catchUp then returns at once; a
    // negative count runs until abort.
    m_running = !plan.channels.isEmpty() && plan.count != 0;
    m_timer.start();
}

void SimRunEngine::abort()
{
    // Readings that fell due before the abort are still generated, so the memory matches the
    // moment the scan stopped.
    catchUp();
    m_running = false;
}

qint64 SimRunEngine::totalReadings() const
{
    // Example: count 5 over 3 channels gives 15 readings; -1 means the scan has no end.
    return m_plan.count < 0 ? -1 : m_plan.count * m_plan.channels.size();
}

double SimRunEngine::sweepStart(qint64 sweep) const
{
    const double sweepMs = m_plan.channels.size() * m_channelTimeMs;
    switch (m_plan.source) {
    case Source::Immediate:
        return sweep * sweepMs;
    case Source::Timer:
        return sweep * std::max(m_plan.intervalMs, sweepMs);
    default:
        // For triggered sources, a sweep whose trigger has not arrived yet gives -1; catchUp
        // checks the list size before it relies on this value.
        return sweep < m_triggeredStarts.size() ? m_triggeredStarts.at(int(sweep)) : -1;
    }
}

qint64 SimRunEngine::periodicDueBy(double now) const
{
    const qint64 n = m_plan.channels.size();
    const double sweepMs = n * m_channelTimeMs;
    const double period = m_plan.source == Source::Timer ? std::max(m_plan.intervalMs, sweepMs) : sweepMs;
    // The small epsilons make a reading whose time has exactly arrived count as due. Example: 3
    // channels at 20 ms, Immediate, now 130: period 60, k 2, into 10, inSweep 1, so 7 readings are
    // due.
    const qint64 k = qint64(std::floor(now / period + 1e-12));
    const double into = now - k * period;
    const qint64 inSweep = std::min<qint64>(n, qint64(std::floor(into / m_channelTimeMs + 1e-9)) + 1);
    return k * n + inSweep;
}

void SimRunEngine::generate(qint64 index)
{
    const int n = m_plan.channels.size();
    // Example: with 3 channels, index 7 is sweep 2, slot 1, taken 20 ms after that sweep's start.
    const qint64 sweep = index / n;
    const int i = int(index % n);
    Reading r;
    r.relativeMs = sweepStart(sweep) + i * m_channelTimeMs;
    r.clockMs = m_startClockMs + qint64(std::llround(r.relativeMs));
    r.sweep = sweep;
    r.channel = m_plan.channels.at(i);
    r.value = SimReadingModel::value(m_seed, r.channel, sweep, m_plan.configs.at(i));
    r.unit = m_units.at(i);
    m_memory.push_back(r);
    if (int(m_memory.size()) > m_capacity) {
        // like the real memory: the oldest readings give way
        m_memory.pop_front();
        ++m_overwritten;
    }
}

void SimRunEngine::catchUp()
{
    if (!m_running)
        return;
    const double now = nowMs();
    const qint64 total = totalReadings();
    const int n = m_plan.channels.size();
    if (m_plan.source == Source::Immediate || m_plan.source == Source::Timer) {
        qint64 due = periodicDueBy(now);
        if (total >= 0)
            due = std::min(due, total);
        // When more readings fell due than memory holds, only the newest m_capacity are generated.
        // Example: capacity 100, m_next 0, due 250: 150 are counted as overwritten, and readings
        // 150 to 249 are made.
        if (due - m_next > m_capacity) {
            m_overwritten += due - m_capacity - m_next;
            m_memory.clear();
            m_next = due - m_capacity;
        }
        while (m_next < due)
            generate(m_next++);
    } else {
        while (total < 0 || m_next < total) {
            const qint64 sweep = m_next / n;
            if (sweep >= m_triggeredStarts.size())
                break;
            // A triggered reading is due once its sweep start plus its slot offset has passed.
            if (sweepStart(sweep) + (m_next % n) * m_channelTimeMs > now)
                break;
            generate(m_next++);
        }
    }
    // A finite scan stops by itself once every reading has been generated.
    if (total >= 0 && m_next >= total)
        m_running = false;
}

bool SimRunEngine::isRunning()
{
    catchUp();
    return m_running;
}

bool SimRunEngine::trigger(Source source, int alarmNumber)
{
    catchUp();
    if (!m_running || source != m_plan.source)
        return false;
    if (source == Source::Alarm && alarmNumber != m_plan.alarmNumber)
        return false;
    if (source == Source::Immediate || source == Source::Timer)
        return false;
    if (m_plan.count >= 0 && m_triggeredStarts.size() >= m_plan.count)
        return false;
    const double sweepMs = m_plan.channels.size() * m_channelTimeMs;
    double start = nowMs();
    // A new sweep starts no earlier than the end of the previous one. Example: sweep length 60,
    // last start 100, trigger at 130, so the new sweep starts at 160.
    if (!m_triggeredStarts.isEmpty())
        start = std::max(start, m_triggeredStarts.last() + sweepMs);
    m_triggeredStarts.append(start);
    return true;
}

int SimRunEngine::points()
{
    catchUp();
    return int(m_memory.size());
}

QVector<SimRunEngine::Reading> SimRunEngine::take(int count)
{
    catchUp();
    // A negative count yields nothing, and a count above the stored number yields everything,
    // oldest first.
    const int n = std::min<int>(std::max(count, 0), int(m_memory.size()));
    QVector<Reading> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        out.append(std::move(m_memory.front()));
        m_memory.pop_front();
    }
    return out;
}

QVector<SimRunEngine::Reading> SimRunEngine::peek()
{
    catchUp();
    return QVector<Reading>(m_memory.begin(), m_memory.end());
}

void SimRunEngine::clearMemory()
{
    catchUp();
    m_memory.clear();
}

qint64 SimRunEngine::sweepsCompleted()
{
    catchUp();
    return m_plan.channels.isEmpty() ? 0 : m_next / m_plan.channels.size();
}
