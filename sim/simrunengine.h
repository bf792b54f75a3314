#ifndef SIMRUNENGINE_H
#define SIMRUNENGINE_H

#include "sim/simreadingmodel.h"

#include <QElapsedTimer>
#include <QString>
#include <QVector>

#include <deque>

// The scan of the simulated instrument. Readings are due at fixed offsets from
// the run's start (sweep start + channel index x channel time) and are
// generated when someone looks, so the memory always holds exactly what a real
// instrument would have measured by now.
class SimRunEngine
{
public:
    enum class Source { Immediate, Timer, External, Bus, Alarm };

    struct Reading
    {
        qint64 clockMs = 0;   // instrument clock, ms since the epoch (local time)
        double relativeMs = 0; // since the start of the run
        double value = 0;
        qint64 sweep = 0;
        int channel = 0;
        int alarm = 0;
        QString unit;
    };

    struct Plan
    {
        QVector<int> channels;               // ascending
        QVector<SimChannelConfig> configs;   // one per channel
        Source source = Source::Immediate;
        int alarmNumber = 0;                 // Source::Alarm
        double intervalMs = 1000;            // Source::Timer
        qint64 count = 1;                    // sweeps; -1 without end
    };

    explicit SimRunEngine(quint32 seed);

    // False, and nothing changes, unless 0 <= ms <= kMaxChannelTimeMs.
    bool setChannelTimeMs(double ms);
    static constexpr double kMaxChannelTimeMs = 60000.0;
    double channelTimeMs() const { return m_channelTimeMs; }
    void setCapacity(int readings);
    quint32 seed() const { return m_seed; }

    // Clears the memory and starts sweeping (or waits for the first trigger).
    void start(const Plan &plan, qint64 clockMs);
    void abort();
    void catchUp();
    bool isRunning();
    // A trigger event; true when it starts a sweep of the running scan.
    bool trigger(Source source, int alarmNumber = 0);

    int points();
    QVector<Reading> take(int count);
    QVector<Reading> peek();
    void clearMemory();

    qint64 startClockMs() const { return m_startClockMs; }
    qint64 sweepsCompleted();
    qint64 generated() const { return m_next; }
    qint64 overwritten() const { return m_overwritten; }

private:
    double nowMs() const;
    double sweepStart(qint64 sweep) const;
    qint64 totalReadings() const;
    qint64 periodicDueBy(double now) const;
    void generate(qint64 index);

    quint32 m_seed;
    double m_channelTimeMs = 20.0;
    int m_capacity = 100000;

    Plan m_plan;
    QVector<QString> m_units;
    bool m_running = false;
    QElapsedTimer m_timer;
    qint64 m_startClockMs = 0;
    qint64 m_next = 0;              // index of the next reading to generate
    qint64 m_overwritten = 0;
    QVector<double> m_triggeredStarts; // sweep starts of a triggered scan
    std::deque<Reading> m_memory;
};

#endif // SIMRUNENGINE_H
