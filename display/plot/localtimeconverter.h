#pragma once

#include <QDateTime>
#include <QHash>

// Epoch milliseconds of the readings' local date-times, which the instrument sends
// without an offset. In the hour that a zone repeats when it leaves summer time the
// same text stands for two instants: a channel's reading gets the one that keeps the
// channel's readings in order, nearest its last one; a channel's first reading gets
// the one nearest the computer's clock.
//
// The C library's conversion behind QDateTime checks the zone file with a system call
// each time; here the zone's offsets are worked out once per half hour of local time
// and used for the readings in it.
class LocalTimeConverter
{
public:
    // A reading of `channel`; readings of one channel come in time order.
    qint64 readingMsecs(int channel, const QDateTime &time);
    // Every channel's next reading is placed by the clock again (a new run).
    void forgetReadings() { m_lastMs.clear(); }

    // A local time alone: in the repeated hour, the instant nearest nearMs.
    qint64 msecsSinceEpoch(const QDateTime &time, qint64 nearMs);

private:
    enum class Pick { Nearest, NotBefore };
    qint64 resolve(const QDateTime &time, qint64 referenceMs, Pick pick);
    void settle(qint64 slot);

    qint64 m_slot = 0;
    bool m_hasSlot = false;
    // Offsets (local wall-clock ms minus epoch ms) before and after the change of
    // offset near m_slot, and the instant of that change; equal offsets: no change.
    qint64 m_offsetBefore = 0;
    qint64 m_offsetAfter = 0;
    qint64 m_changeMs = 0;
    QHash<int, qint64> m_lastMs;  // each channel's last reading
};
