// End to end: the acquisition thread fetching from the simulated instrument
// while it produces readings at a steady rate. Every reading must arrive,
// in order, with its exact value.
#include "instrument/cdevicevisa.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "support/simulatedinstrument.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

// Runs a timed scan on the simulated instrument through the real acquisition thread and checks
// each reading's channel and value against the simulator's formula.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Length of the scan."),
                                        QStringLiteral("s"), QStringLiteral("30"));
    const QCommandLineOption rateOpt(QStringLiteral("rate"), QStringLiteral("Readings per second (multiple of 100)."),
                                     QStringLiteral("n"), QStringLiteral("3000"));
    parser.addHelpOption();
    parser.addOptions({secondsOpt, rateOpt});
    parser.process(app);
    QTextStream out(stdout);

    // 100 sweeps a second over as many channels as the rate needs.
    const int seconds = std::max(1, parser.value(secondsOpt).toInt());
    // Each sweep reads every channel once and there are 100 sweeps a second, so --rate 3000 gives
    // 30 channels; the channel count is clamped to 1..80.
    const int channelCount = std::clamp(parser.value(rateOpt).toInt() / 100, 1, 80);
    const int sweeps = seconds * 100;
    QVector<int> channels;
    QStringList list;
    for (int i = 0; i < channelCount; ++i) {
        // The first 40 channels are 101–140, and the rest start at 201 (i = 40 gives 201).
        channels << (i < 40 ? 101 + i : 161 + i);
        list << QString::number(channels.last());
    }

    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:8,2:8");
    options.channelTimeMs = 0.1;
    SimulatedInstrument sim(options);
    if (!sim.start()) {
        out << "cannot start the simulated instrument: " << sim.errorString() << "\n";
        return 1;
    }
    // The acquisition path talks to the simulator through the global visaDevice, opened on the
    // simulator's resource.
    if (!visaDevice->open(sim.resource())) {
        out << "cannot open " << sim.resource() << ": " << visaDevice->lastError() << "\n";
        return 1;
    }
    // The scan is configured on the simulator directly: a 0.01 s timer gives the 100 sweeps a
    // second, TRIG:COUN sets the total, and every reading format field is switched on.
    for (const QString &line : {QStringLiteral("ROUT:SCAN (@%1)").arg(list.join(QLatin1Char(','))),
                                QStringLiteral("TRIG:SOUR TIM"), QStringLiteral("TRIG:TIM 0.01"),
                                QStringLiteral("TRIG:COUN %1").arg(sweeps), QStringLiteral("FORM:READ:ALAR ON"),
                                QStringLiteral("FORM:READ:CHAN ON"), QStringLiteral("FORM:READ:TIME ON"),
                                QStringLiteral("FORM:READ:TIME:TYPE ABS"), QStringLiteral("FORM:READ:UNIT ON"),
                                QStringLiteral("INIT")})
        sim.control(line);

    // The shipped timing: one pass about every second.
    ReadData *reader = ReadData::instance();
    qint64 received = 0;
    qint64 batches = 0;
    int largest = 0;
    bool inOrder = true;
    QEventLoop loop;
    // Readings arrive in channel-major order. With 30 channels, reading 65 should be channel index
    // 5 (106) of sweep 2.
    QObject::connect(reader, &ReadData::sigSendMeasure, &loop, [&](const QList<MeasurementData> &batch) {
        ++batches;
        largest = std::max(largest, int(batch.size()));
        for (const MeasurementData &m : batch) {
            const int channel = channels.at(int(received % channelCount));
            const qint64 sweep = received / channelCount;
            // The inOrder guard means only the first mismatch is printed, and later readings are
            // only counted.
            if (inOrder && (m.channel != channel || m.value != SimulatedInstrument::expectedValue(channel, sweep))) {
                out << "reading " << received << ": channel " << m.channel << " value " << m.value
                    << ", expected channel " << channel << " value "
                    << SimulatedInstrument::expectedValue(channel, sweep) << "\n";
                inOrder = false;
            }
            ++received;
        }
    });
    bool ended = false;
    // sigStopScan marks the scan as ended normally, and sigUseInst is treated as losing the
    // instrument; either one leaves the loop.
    QObject::connect(reader, &ReadData::sigStopScan, &loop, [&]() { ended = true; loop.quit(); });
    bool lost = false;
    QObject::connect(reader, &ReadData::sigUseInst, &loop, [&]() { lost = true; loop.quit(); });
    // The time-out allows 30 s beyond the scan's own length.
    QTimer::singleShot((seconds + 30) * 1000, &loop, &QEventLoop::quit);

    QElapsedTimer elapsed;
    elapsed.start();
    // The running flag is raised before the reader thread is started.
    acquisitionRunning.store(true);
    reader->start();
    loop.exec();
    const double runS = elapsed.elapsed() / 1000.0;
    // The reader is deleted only after the loop has returned.
    delete reader;

    // The simulator's count of readings generated is the figure that received must match.
    const qint64 produced = sim.control(QStringLiteral("SIM:GENERATED?")).toLongLong();
    out << "scan: " << channelCount << " channels, " << sweeps << " sweeps at 100/s (" << channelCount * 100
        << " readings/s for " << seconds << " s)\n";
    out << "run ended by " << (ended ? "end of scan" : lost ? "loss of the instrument" : "time-out") << " after "
        << QString::number(runS, 'f', 1) << " s\n";
    out << "batches: " << batches << ", largest " << largest << " readings, mean "
        << (batches ? received / batches : 0) << "\n";
    out << "acquisition_bench produced=" << produced << " received=" << received
        << " in_order=" << (inOrder ? "yes" : "no") << "\n";
    // Success needs all three: the scan ended normally, every reading arrived, and all were in
    // order.
    return ended && received == produced && inOrder ? 0 : 1;
}
