#pragma once

// Helpers for tests that drive the real main window against the simulator.

#include "app/mainwidget.h"
#include "instrument/cdevicevisa.h"
#include "instrument/sharedstate.h"
#include "support/simulatedinstrument.h"

#include <QStringList>
#include <QtDebug>

#include <algorithm>
#include <memory>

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

// Starts the simulator and builds the real window connected to it, as the
// program does at start. False when either failed.
inline bool openWindow(const SimulatedInstrument::Options &options, std::unique_ptr<SimulatedInstrument> *sim,
                       std::unique_ptr<MainWidget> *window)
{
    *sim = std::make_unique<SimulatedInstrument>(options);
    if (!(*sim)->start()) {
        qWarning().noquote() << (*sim)->errorString();
        return false;
    }
    instrumentResource = (*sim)->resource();
    *window = std::make_unique<MainWidget>();
    return instrumentConnected;
}

inline void closeWindow(std::unique_ptr<SimulatedInstrument> *sim, std::unique_ptr<MainWidget> *window)
{
    window->reset();
    visaDevice->close();
    sim->reset();
}

// Lines the program's own session sent since *seen (which moves on), without
// the given lines. A query on that session, then one on the control
// connection: every line the program sent before is in the log by then.
inline QStringList sessionLinesSince(SimulatedInstrument &sim, int *seen, const QStringList &dropped = {})
{
    visaDevice->sendCommand(QStringLiteral("SIM:SYNC?"), 5000);
    sim.control(QStringLiteral("SIM:SYNC"));
    const QStringList all = sim.received();
    QStringList out = all.mid(*seen);
    *seen = int(all.size());
    out.removeAll(QStringLiteral("SIM:SYNC?"));
    for (const QString &line : dropped)
        out.removeAll(line);
    return out;
}
