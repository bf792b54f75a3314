/*
 * Runs a QThread loop that polls the instrument and parses what it reports. run() first passes
 * beginRun, which cancels the loop when stop() came between QThread::start and run(). While the
 * shared acquisitionRunning flag is set, each pass asks DATA:POIN? for the waiting count and
 * fetches that many with R?. It splits the reply into nine-field records and emits them as one
 * batch. It also ends the scan when STAT:OPER:COND? reports it finished. Every pass then checks
 * STAT:OPER:EVEN? for loss of the instrument. All waits go through pause() on m_waitMutex and
 * m_wake, so stop() cuts any of them short.
 */
#include "instrument/readdata.h"

#include "instrument/cdevicevisa.h"
#include "instrument/sharedstate.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QTime>
#include <QVector>

// Created lazily by instance(); the destructor clears it again.
ReadData *ReadData::s_instance = nullptr;

namespace {

// Field order, as parseFields reads it: value and unit, year, month, day, hour, minute, seconds,
// channel, alarm.
const int kFieldsPerReading = 9;

// Removes an IEEE 488.2 block header: '#', one digit d, then d digits of
// length ("#0" is the indefinite form). Anything else is left to the parser,
// so a reading that happens to start with digits keeps them.
QStringRef withoutBlockHeader(const QString &reply)
{
    QStringRef body(&reply);
    if (body.size() < 2 || body.at(0) != QLatin1Char('#') || !body.at(1).isDigit())
        return body;
    const int digits = body.at(1).digitValue();
    if (digits <= 0)
        return body.mid(2);
    if (body.size() < 2 + digits)
        return body;
    // The length digits are only checked, not used to cut the body. For example, "#3012abc" gives
    // "abc", and "#3ab" keeps the whole reply.
    for (int i = 2; i < 2 + digits; ++i) {
        if (!body.at(i).isDigit())
            return body;
    }
    return body.mid(2 + digits);
}

// Base-10 integer; a text that does not convert counts as 0.
int toIntOrZero(const QStringRef &text)
{
    bool ok = false;
    // Base 10 makes "08" read as 8 rather than fail as octal.
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// The first three digits of a fraction, padded on the right with '0'.
int fractionToMs(const QStringRef &fraction)
{
    int ms = 0;
    for (int i = 0; i < 3; ++i) {
        // Example: "5" is padded to "500" and gives 500; "123456" gives 123; "1a" gives 0.
        const QChar c = i < fraction.size() ? fraction.at(i) : QLatin1Char('0');
        if (!c.isDigit())
            return 0;
        ms = ms * 10 + c.digitValue();
    }
    return ms;
}

} // namespace

ReadData::ReadData()
{
    // Batches cross to the GUI thread queued; unregistered, they would be dropped.
    qRegisterMetaType<MeasurementData>("MeasurementData");
    qRegisterMetaType<QList<MeasurementData>>("QList<MeasurementData>");
    // Direct, so the slot runs in whichever thread emits; it only counts and logs and uses no
    // member state.
    connect(visaDevice, &CDeviceVisa::replyDropped, this, &ReadData::reportDroppedReply, Qt::DirectConnection);
}

ReadData::~ReadData()
{
    // Stop first, then wait, so that wait() does not block for a whole pass and the thread leaves
    // run() before the object goes.
    stop();
    wait();
    if (s_instance == this)
        s_instance = nullptr;
}

ReadData *ReadData::instance()
{
    if (!s_instance)
        s_instance = new ReadData();
    return s_instance;
}

void ReadData::stop()
{
    {
        QMutexLocker lock(&m_waitMutex);
        // Cleared under the mutex, so a pause() between its check of m_running and its wait cannot
        // miss the wakeup.
        m_running.store(false);
        // Started but not yet in run(): the loop must not begin.
        if (!m_inRun && isRunning())
            m_stopBeforeRun = true;
    }
    m_wake.wakeAll();
}

// Every start, whichever way it is made (through ReadData, a QThread pointer
// or a connection to QThread::start), arrives here.
bool ReadData::beginRun()
{
    QMutexLocker lock(&m_waitMutex);
    // The flag is consumed, so the next start runs normally.
    if (m_stopBeforeRun) {
        m_stopBeforeRun = false;
        return false;
    }
    m_inRun = true;
    m_running.store(true);
    return true;
}

void ReadData::setTiming(const Timing &timing)
{
    m_timing = timing;
}

bool ReadData::pause(int ms)
{
    QMutexLocker lock(&m_waitMutex);
    // The deadline is fixed before the loop, so repeated wakes do not extend the total sleep. A
    // negative ms never expires and waits until stop(); 0 expires at once.
    const QDeadlineTimer deadline(ms);
    while (m_running.load()) {
        if (!m_wake.wait(&m_waitMutex, deadline))
            break;
    }
    return m_running.load();
}

QString ReadData::query(const QString &command) const
{
    return visaDevice->sendCommand(command, m_timing.queryTimeoutMs);
}

QList<MeasurementData> ReadData::fetch(int count)
{
    // For example, a count of 12 sends "R? 12".
    const QString command = QStringLiteral("R? %1").arg(count);
    QList<MeasurementData> readings = parseReadings(query(command));
    // Retries only while nothing parsed. With the defaults, up to six more tries 100 ms apart. A
    // stop during a pause returns the empty list.
    for (int i = 0; readings.isEmpty() && i < m_timing.fetchRetries; ++i) {
        if (!pause(m_timing.fetchRetryDelayMs))
            break;
        readings = parseReadings(query(command));
    }
    return readings;
}

void ReadData::reportDroppedReply(const QString &command, const QString &reply)
{
    // Readings come only with "R?"; a line nobody asked for may be a late one.
    if (!command.isEmpty() && !command.startsWith(QLatin1String("R?")))
        return;
    // Only counted, not parsed, since these readings cannot be delivered anyway.
    const int readings = countReadings(reply);
    if (readings > 0)
        qWarning().noquote() << QStringLiteral("迟到的回复 (%1) 被丢弃: %2 个读数丢失")
                                    .arg(command.isEmpty() ? QStringLiteral("无人询问") : command)
                                    .arg(readings);
}

void ReadData::loseInstrument()
{
    // Cleared before the signal, so that a restart made in answer to it holds.
    {
        QMutexLocker lock(&m_waitMutex);
        m_running.store(false);
    }
    qWarning() << "仪器连接丢失";
    emit sigUseInst();
}

void ReadData::run()
{
    // false means stop() came before the loop began.
    if (!beginRun())
        return;
    poll();
    QMutexLocker lock(&m_waitMutex);
    // Reset under the lock, so that a later stop() sees the thread outside run(). A stale
    // m_stopBeforeRun must not cancel the next start.
    m_inRun = false;
    m_stopBeforeRun = false;
}

void ReadData::poll()
{
    if (!pause(m_timing.startDelayMs))
        return;

    while (m_running.load()) {
        if (acquisitionRunning.load()) {
            // Only a real count of 0 may end the scan: a failed query says
            // nothing about what is still waiting in the instrument.
            bool counted = false;
            const QString points = query(QStringLiteral("DATA:POIN?"));
            // A leading '+', as in "+5", still converts; a negative count counts as a failure
            // below.
            const int waiting = points.toInt(&counted);
            counted = counted && waiting >= 0;
            // Checked after each query, since a query can block up to queryTimeoutMs and stop()
            // may come meanwhile.
            if (!m_running.load())
                break;
            if (!counted)
                qWarning().noquote() << "读取数据点数失败:" << (points.isEmpty() ? visaDevice->lastError() : points);

            if (counted && waiting > 0) {
                const QList<MeasurementData> readings = fetch(waiting);
                if (readings.isEmpty())
                    qWarning().noquote() << "读取测量数据失败:" << visaDevice->lastError();
                else
                    emit sigSendMeasure(readings);
                if (!pause(m_timing.afterFetchDelayMs))
                    break;
            }

            const QString condition = query(QStringLiteral("STAT:OPER:COND?"));
            if (!m_running.load())
                break;
            // The scan ends only when the condition is exactly "+256" and this pass counted 0
            // waiting. With "+256" and 3 waiting, this pass fetches, and a later pass that counts
            // 0 ends it.
            if (condition == QLatin1String("+256") && counted && waiting == 0) {
                acquisitionRunning.store(false);
                emit sigStopScan();
            }
            if (!pause(m_timing.afterConditionDelayMs))
                break;
        }

        // Asked on every pass, scanning or not. A non-empty reply other than "+2048" is ignored.
        const QString event = query(QStringLiteral("STAT:OPER:EVEN?"));
        if (!m_running.load())
            break;
        if (event == QLatin1String("+2048")) {
            loseInstrument();
        } else if (event.isEmpty()) {
            // Only an answer is looked for now, whatever it says.
            bool answered = false;
            // With the defaults, six retries 3000 ms apart, so about 18 s plus timeouts pass
            // before the loss is declared. return leaves poll() at once.
            for (int i = 0; !answered && i < m_timing.eventRetries; ++i) {
                if (!pause(m_timing.eventRetryDelayMs))
                    return;
                answered = !query(QStringLiteral("STAT:OPER:EVEN?")).isEmpty();
                if (!m_running.load())
                    return;
            }
            if (!answered)
                loseInstrument();
        }

        // The result is ignored; the loop condition rechecks m_running.
        pause(m_timing.passDelayMs);
    }
}

QList<MeasurementData> ReadData::parseReadings(const QString &reply)
{
    // SkipEmptyParts drops the field after a doubled or trailing comma, so later fields shift
    // rather than one coming up empty.
    const QVector<QStringRef> fields =
        withoutBlockHeader(reply).split(QLatin1Char(','), Qt::SkipEmptyParts);

    QList<MeasurementData> readings;
    readings.reserve(fields.size() / kFieldsPerReading);
    // Whole records only. Twenty fields give two readings, and the last two fields are reported as
    // incomplete.
    for (int offset = 0; offset + kFieldsPerReading <= fields.size(); offset += kFieldsPerReading) {
        MeasurementData reading = parseFields(fields.constData() + offset, kFieldsPerReading);
        // An invalid record still uses up its nine fields, so the records after it stay aligned.
        if (reading.valid)
            readings.append(std::move(reading));
        else
            qWarning() << "无效的数据记录，跳过解析";
    }
    if (fields.size() % kFieldsPerReading != 0)
        qWarning() << "存在不完整的数据记录，已忽略";
    return readings;
}

int ReadData::countReadings(const QString &reply)
{
    // Split exactly as in parseReadings, so the two counts agree.
    return withoutBlockHeader(reply).split(QLatin1Char(','), Qt::SkipEmptyParts).size() / kFieldsPerReading;
}

MeasurementData ReadData::parseMeasurement(const QStringList &fields)
{
    QVector<QStringRef> refs;
    refs.reserve(fields.size());
    // The refs point into fields, which outlives the call.
    for (const QString &field : fields)
        refs.append(QStringRef(&field));
    return parseFields(refs.constData(), refs.size());
}

MeasurementData ReadData::parseFields(const QStringRef *fields, int count)
{
    // Any exception while parsing gives a default, invalid reading instead of leaving the
    // function.
    try {
        if (count != kFieldsPerReading) {
            qWarning().noquote() << QStringLiteral("字段数量不正确，预期9个，实际%1个").arg(count);
            return MeasurementData();
        }

        const QStringRef first = fields[0].trimmed();
        // Value and unit are split at the last space. "+1.5E+00 VDC" gives 1.5 and "VDC"; a
        // leading space or no unit is rejected.
        const int blank = first.lastIndexOf(QLatin1Char(' '));
        bool isNumber = false;
        const double value = blank > 0 ? first.left(blank).toDouble(&isNumber) : 0.0;
        if (blank <= 0 || blank + 1 >= first.size() || !isNumber) {
            qWarning().noquote() << "Invalid voltage format:" << fields[0].toString();
            return MeasurementData();
        }

        const QStringRef seconds = fields[6];
        const int dot = seconds.indexOf(QLatin1Char('.'));
        // "12.5" gives 12 s and 500 ms; "12" gives 0 ms.
        const int sec = toIntOrZero(dot < 0 ? seconds : seconds.left(dot));
        const int ms = dot < 0 ? 0 : fractionToMs(seconds.mid(dot + 1));

        // A field that fails to convert becomes 0, and a year, month or day of 0 makes the date
        // invalid.
        const QDate date(toIntOrZero(fields[1]), toIntOrZero(fields[2]), toIntOrZero(fields[3]));
        const QTime time(toIntOrZero(fields[4]), toIntOrZero(fields[5]), sec, ms);
        // An invalid time would silently become midnight of a valid date.
        const QDateTime timestamp = date.isValid() && time.isValid()
            ? QDateTime(date, time, Qt::LocalTime) : QDateTime();
        if (!timestamp.isValid()) {
            qWarning() << "无效的日期时间格式";
            return MeasurementData();
        }

        MeasurementData reading;
        reading.value = value;
        reading.unit = first.mid(blank + 1).toString();
        reading.timestamp = timestamp;
        // Channel and alarm are not checked; a non-numeric text becomes 0.
        reading.channel = toIntOrZero(fields[7]);
        reading.alarm = toIntOrZero(fields[8]);
        reading.valid = true;
        return reading;
    } catch (...) {
        qWarning() << "解析数据时发生错误";
        return MeasurementData();
    }
}
