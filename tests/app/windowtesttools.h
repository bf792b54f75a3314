#pragma once

// Helpers for tests that drive the real main window against the simulator.

#include "support/simulatedinstrument.h"

#include <QStringList>

// Lines the program sent to the simulator since `from` (a count of
// received() lines), without the acquisition thread's own polling.
inline QStringList programLinesSince(SimulatedInstrument &sim, int from)
{
    sim.control(QStringLiteral("SIM:SYNC?"));
    QStringList lines = sim.received().mid(from);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &line) {
                                   return line.startsWith(QLatin1String("STAT:OPER:"))
                                       || line.startsWith(QLatin1String("DATA:POIN?"));
                               }),
                lines.end());
    return lines;
}

inline int receivedCount(SimulatedInstrument &sim)
{
    sim.control(QStringLiteral("SIM:SYNC?"));
    return sim.received().size();
}
