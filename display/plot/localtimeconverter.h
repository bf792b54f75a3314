#pragma once

#include <QDateTime>

// Milliseconds since the epoch of local date-times, as QDateTime::toMSecsSinceEpoch
// gives them, for a stream of nearby instants such as a scan's readings. The C
// library's conversion behind QDateTime checks the zone file with a system call each
// time; here the zone's offset is worked out once per half hour of local time and
// used for the readings in it. Within three hours of a change of offset (the hours
// that repeat or do not exist) every reading goes through QDateTime as before.
class LocalTimeConverter
{
public:
    qint64 msecsSinceEpoch(const QDateTime &time);

private:
    void settle(qint64 slot);

    qint64 m_slot = 0;
    bool m_hasSlot = false;
    bool m_steady = false;
    qint64 m_offsetMs = 0;  // local wall-clock ms minus epoch ms, all through m_slot
};
