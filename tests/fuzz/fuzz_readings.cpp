// "R?" replies: whatever the instrument (or a broken line) sends, the parser
// returns only valid records, at most one per nine fields.
#include "instrument/readdata.h"
#include "quiet.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    silenceQtLog();
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QList<MeasurementData> readings = ReadData::parseReadings(reply);
    if (readings.size() > reply.count(QLatin1Char(',')) / 8 + 1)
        std::abort();
    for (const MeasurementData &reading : readings) {
        if (!reading.valid || !reading.timestamp.isValid())
            std::abort();
    }
    return 0;
}
