// Throughput of the reading parser on a typical batch and on a very large
// reply; the cost per reading must not grow with the size of the reply.
#include "instrument/readdata.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// Builds a reply of the given number of readings, each a run of comma-separated fields: a signed
// value with its unit, the date and time parts, a channel cycling 101 to 120, and a closing 0.
QString makeReply(int readings)
{
    const QDateTime start(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::LocalTime);
    QString body;
    body.reserve(readings * 56);
    for (int i = 0; i < readings; ++i) {
        // Readings are 37 ms apart, so the milliseconds, seconds and minutes all roll over within
        // a large reply.
        const QDateTime t = start.addMSecs(qint64(i) * 37);
        if (i > 0)
            body += QLatin1Char(',');
        body += QStringLiteral("%1 VDC,%2,%3,%4,%5,%6,%7.%8,%9,0")
                    .arg(QString::number(1.0 + i * 1e-4, 'E', 9).prepend(QLatin1Char('+')))
                    .arg(t.date().year())
                    .arg(t.date().month(), 2, 10, QLatin1Char('0'))
                    .arg(t.date().day(), 2, 10, QLatin1Char('0'))
                    .arg(t.time().hour(), 2, 10, QLatin1Char('0'))
                    .arg(t.time().minute(), 2, 10, QLatin1Char('0'))
                    .arg(t.time().second(), 2, 10, QLatin1Char('0'))
                    .arg(t.time().msec(), 3, 10, QLatin1Char('0'))
                    .arg(101 + i % 20);
    }
    // The header counts UTF-8 bytes of the body.
    const QString length = QString::number(body.toUtf8().size());
    // A 4-digit length such as 1234 gives the prefix "#41234": the digit count comes first, then
    // the length.
    return QStringLiteral("#%1%2").arg(length.size()).arg(length) + body;
}

// Best rate over repeated runs of at least minMs in total.
double readingsPerSecond(const QString &reply, int readings, qint64 minMs)
{
    // Keeps the best single run, not the mean, so that scheduling noise does not lower the figure;
    // the loop always runs at least once.
    double best = 0.0;
    QElapsedTimer total;
    total.start();
    do {
        QElapsedTimer t;
        t.start();
        const int parsed = ReadData::parseReadings(reply).size();
        // Clamped to 1 ns so that a run too quick for the timer cannot divide by zero.
        const qint64 ns = std::max<qint64>(t.nsecsElapsed(), 1);
        if (parsed != readings) {
            std::fprintf(stderr, "parsed %d of %d readings\n", parsed, readings);
            // A wrong count returns 0, which makes main exit with 1.
            return 0.0;
        }
        best = std::max(best, readings * 1e9 / double(ns));
    } while (total.elapsed() < minMs);
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    const int small = 800;
    const int large = 100000;
    const QString smallReply = makeReply(small);
    const QString largeReply = makeReply(large);

    const double smallRate = readingsPerSecond(smallReply, small, 1500);
    const double largeRate = readingsPerSecond(largeReply, large, 3000);
    if (smallRate <= 0.0 || largeRate <= 0.0)
        return 1;

    out << "reply of " << small << " readings (" << smallReply.toUtf8().size() << " bytes): "
        << qRound64(smallRate) << " readings/s\n";
    out << "reply of " << large << " readings (" << largeReply.toUtf8().size() << " bytes): "
        << qRound64(largeRate) << " readings/s\n";
    // If the small reply parses at 2.0M readings/s and the large one at 1.0M, the ratio is 2.00:
    // each reading of the large reply costs twice as much.
    out << "cost per reading, large vs small: " << QString::number(smallRate / largeRate, 'f', 2)
        << " (1.00 is linear)\n";
    // The slower of the two, so the figure holds for both sizes.
    out << "parse_bench readings_per_s=" << qRound64(std::min(smallRate, largeRate)) << "\n";
    return 0;
}
