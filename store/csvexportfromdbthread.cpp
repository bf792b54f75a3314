/*
 * Exports the selected curves from the store to one or more CSV files on its own thread.
 * exportRows opens one cursor per curve over the requested range, then walks them in step: each
 * row holds a row number, the time of the first curve's sample and one value per curve, formatted
 * into a byte buffer written out every 1000 rows. After 1,000,000 rows a new part file is opened
 * with its own header. run releases the cursors, closes this thread's pooled connections, deletes
 * every part on failure and reports the result and the kept files through exportFinished.
 */
#include "store/csvexportfromdbthread.h"

#include "store/connectionpool.h"
#include "store/curvedatacursor.h"
#include "store/curvedatadb.h"
#include "store/storeclock.h"
#include "store/storekeys.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

namespace {
// Used only when a minute's text cannot be cached.
const char csvTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
// Rows per output file; the next row starts a new part with a fresh header.
constexpr qint64 partRowLimit = 1000000;
constexpr qint64 flushEveryRows = 1000;
constexpr qint64 progressEveryRows = 100;
const char lineEnd[] = "\r\n";
const char byteOrderMark[] = "\xEF\xBB\xBF";
// Characters of the data fields (row number, time, values in 'E' notation).
const QString dataFieldCharacters = QStringLiteral("0123456789+-.: EINFA");

// A range given in seconds covers its last second up to its .999.
qint64 throughEndOfSecond(qint64 ms)
{
    // Saturates instead of overflowing when ms is within 999 of the largest value.
    if (ms > std::numeric_limits<qint64>::max() - 999)
        return std::numeric_limits<qint64>::max();
    // The double modulo keeps negative instants right: 1500 gives 1999, and -1500 gives -1001, the
    // last ms of its second.
    const qint64 intoSecond = ((ms % 1000) + 1000) % 1000;
    return ms + (999 - intoSecond);
}

// Follows CSV quoting: a"b becomes "a""b", and a field holding the separator or a line break is
// wrapped in quotes.
QString quoteField(const QString &field, const QString &separator)
{
    const bool special = (!separator.isEmpty() && field.contains(separator)) || field.contains(QLatin1Char('"'))
        || field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'));
    if (!special)
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Quotes the field that starts at from when the separator occurs in it (data fields
// hold no quote or line break).
void quoteDataField(QByteArray &out, int from, const QByteArray &separator)
{
    // The field must be the last text in out, since the closing quote is appended at its end.
    if (out.indexOf(separator, from) >= 0) {
        out.insert(from, '"');
        out += '"';
    }
}

void appendInteger(QByteArray &out, qint64 n)
{
    // 24 bytes hold any qint64, whose longest form is 20 characters with its sign.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, static_cast<int>(r.ptr - buf));
}

// An exact tie at 16 significant digits: v = odd / 2^k holds exactly the 17
// significant digits odd * 5^k, the last one a 5. Gives those digits and the
// decimal exponent of the first, or false when v is no such tie.
bool exactTie(double v, quint64 *digits, int *decimalExponent)
{
    // pow5[k] is 5^k for k from 0 to 24; any larger k is rejected below.
    static const quint64 pow5[] = {1ull, 5ull, 25ull, 125ull, 625ull, 3125ull, 15625ull, 78125ull, 390625ull,
                                   1953125ull, 9765625ull, 48828125ull, 244140625ull, 1220703125ull,
                                   6103515625ull, 30517578125ull, 152587890625ull, 762939453125ull,
                                   3814697265625ull, 19073486328125ull, 95367431640625ull, 476837158203125ull,
                                   2384185791015625ull, 11920928955078125ull, 59604644775390625ull};
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    // Decodes the IEEE double: biased exponent 0 is subnormal, without the implicit leading 1 bit.
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    quint64 mantissa = bits & ((1ull << 52) - 1);
    int exponent = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0)
        mantissa |= 1ull << 52;
    if (mantissa == 0)
        return false;
    // Trailing zero bits are shifted out so the mantissa is odd and v = mantissa * 2^exponent
    // stays exact.
    const int zeros = __builtin_ctzll(mantissa);
    mantissa >>= zeros;
    exponent += zeros;
    // Whole numbers of 17 digits ending in 5 lie beyond 2^53: never a tie.
    const int k = -exponent;
    if (k <= 0 || k >= static_cast<int>(sizeof pow5 / sizeof pow5[0]))
        return false;
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * pow5[k];
    // Only a product of exactly 17 digits is a tie at 16 significant digits. Example: v = 2^-24
    // gives mantissa 1, k = 24, product 59604644775390625 and decimal exponent -8.
    if (product < 10000000000000000ull || product >= 100000000000000000ull)
        return false;
    *digits = static_cast<quint64>(product);
    *decimalExponent = 16 - k;
    return true;
}

// QString::number(v, 'E', 15), several times faster. Qt rounds an exact half away
// from zero where std::to_chars rounds it to even; ties are rounded here by hand.
void appendValue(QByteArray &out, double v)
{
    if (std::isnan(v)) {
        out += "NAN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-INF" : "INF";
        return;
    }
    // -0.0 equals 0, so this turns a negative zero into a positive one.
    if (v == 0)
        v = 0.0;  // Qt writes no sign for a negative zero
    quint64 tie = 0;
    int decimalExponent = 0;
    if (!exactTie(v, &tie, &decimalExponent)) {
        char buf[40];
        // Precision 15 after the point gives the 16 significant digits of Qt's 'E', 15 form.
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 15);
        for (char *p = buf; p != r.ptr; ++p) {
            if (*p == 'e')
                *p = 'E';
        }
        out.append(buf, static_cast<int>(r.ptr - buf));
        return;
    }
    // Dropping the final 5 and adding one rounds away from zero: 59604644775390625 becomes
    // 5960464477539063, written 5.960464477539063E-08.
    quint64 rounded = tie / 10 + 1;
    // When all 16 digits are nines the carry adds a digit, so one is dropped and the exponent
    // grows by one.
    if (rounded == 10000000000000000ull) {
        rounded /= 10;
        ++decimalExponent;
    }
    char digits[16];
    std::to_chars(digits, digits + sizeof digits, rounded);
    if (v < 0)
        out += '-';
    out += digits[0];
    out += '.';
    out.append(digits + 1, 15);
    out += 'E';
    out += decimalExponent < 0 ? '-' : '+';
    const int magnitude = std::abs(decimalExponent);
    // Exponents below 10 get two digits, as in E-08 or E+05.
    if (magnitude < 10)
        out += '0';
    appendInteger(out, magnitude);
}

} // namespace

// Local "yyyy-MM-dd hh:mm:ss" of an instant; the text up to the minute is kept
// for the rest of its minute unless the clock changes inside it.
class CsvExportFromDBThread::LocalTimeText
{
public:
    void append(QByteArray &out, qint64 ms)
    {
        // The cache starts empty (m_from == m_to), so the first call always formats in full.
        if (ms < m_from || ms >= m_to) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
            const QTime time = at.time();
            const qint64 minuteStart = ms - (time.second() * 1000 + time.msec());
            // A UTC offset change inside the minute, such as a daylight-saving switch, makes the
            // cached prefix unusable, so every call in that minute formats in full.
            const bool steady = QDateTime::fromMSecsSinceEpoch(minuteStart).offsetFromUtc()
                == QDateTime::fromMSecsSinceEpoch(minuteStart + 59999).offsetFromUtc();
            if (!at.isValid() || !steady) {
                out += at.toString(QString::fromLatin1(csvTimeFormat)).toLatin1();
                return;
            }
            m_prefix = at.toString(QStringLiteral("yyyy-MM-dd hh:mm:")).toLatin1();
            m_from = minuteStart;
            m_to = minuteStart + 60000;
        }
        // An instant 37.4 s into the cached minute writes the prefix followed by "37".
        const int second = static_cast<int>((ms - m_from) / 1000);
        out += m_prefix;
        out += static_cast<char>('0' + second / 10);
        out += static_cast<char>('0' + second % 10);
    }

private:
    qint64 m_from = 0;
    qint64 m_to = 0;
    QByteArray m_prefix;
};

CsvExportFromDBThread::CsvExportFromDBThread(CurveDataDB *curveStore, const QList<int> &ids, const QString &path,
                                             const QString &fieldSeparator, const QMap<QString, QString> &header,
                                             qint64 start, qint64 end, QObject *parent)
    : QThread(parent)
    , store(curveStore)
    , curveIds(ids)
    , csvPath(path)
    , separator(fieldSeparator)
    , headerValues(header)
    , startMs(start)
    , endMs(end)
{
    // exportFinished crosses threads; a queued connection needs the type registered.
    qRegisterMetaType<ExportResult>("ExportResult");
}

// run checks the stop flag once per row, so wait() returns after at most one more row plus the
// cleanup and exportFinished.
CsvExportFromDBThread::~CsvExportFromDBThread()
{
    stopExport();
    wait();
}

void CsvExportFromDBThread::startExport()
{
    QMutexLocker lock(&mutex);
    // isRunning covers the moment after start() before run has set running.
    if (running || isRunning()) {
        qWarning() << "[导出线程] 已在运行中，无需重复启动";
        return;
    }
    stopRequested = false;
    start();
}

void CsvExportFromDBThread::stopExport()
{
    QMutexLocker lock(&mutex);
    stopRequested = true;
}

bool CsvExportFromDBThread::isExporting() const
{
    QMutexLocker lock(&mutex);
    return running;
}

bool CsvExportFromDBThread::stopRequestedNow() const
{
    QMutexLocker lock(&mutex);
    return stopRequested;
}

// For basePath out.csv and n = 2 this gives out_<yyyyMMddhhmmss>_2.csv in the same folder, the
// stamp taken from the store clock at each call.
QString CsvExportFromDBThread::csvPartPath(const QString &basePath, int n)
{
    const QFileInfo base(basePath);
    const QString name = QStringLiteral("%1_%2_%3.%4")
                             .arg(base.completeBaseName(),
                                  StoreClock::now().toString(QStringLiteral("yyyyMMddhhmmss")), QString::number(n),
                                  base.suffix());
    return QFileInfo(base.dir(), name).absoluteFilePath();
}

QString CsvExportFromDBThread::dayKeyOfFile(const QString &path)
{
    const QString base = QFileInfo(path).completeBaseName();
    return isDayKey(base) ? base : QString();
}

// The order follows the curve map's ascending ids, not the order of curveIds, and sets the column
// order.
QList<int> CsvExportFromDBThread::filterSelectedCurves(const QMap<int, QString> &curves) const
{
    QList<int> ids;
    for (auto it = curves.cbegin(); it != curves.cend(); ++it) {
        if (curveIds.contains(it.key()))
            ids << it.key();
    }
    return ids;
}

void CsvExportFromDBThread::run()
{
    {
        QMutexLocker lock(&mutex);
        running = true;
    }
    QStringList files;
    ExportResult result = ExportNoData;
    QSet<QString> dbFiles;
    {
        QFile file;
        // Declared here so the cursors and the file are released after every return path of
        // exportRows.
        Cursors cursors;
        result = exportRows(cursors, file, files);
        if (file.isOpen())
            file.close();
        for (const auto &cursor : cursors) {
            dbFiles += cursor->filesUsed();
            cursor->release();
        }
    }
    // This thread's connections close now rather than when the thread ends, which is
    // after exportFinished, when the receiver may already be deleting this object.
    for (const QString &path : qAsConst(dbFiles))
        ConnectionPool::instance()->removeConnection(path);

    // Any result but success removes every part written so far and reports an empty file list.
    if (result != ExportSuccess) {
        for (const QString &path : qAsConst(files)) {
            if (QFile::exists(path) && !QFile::remove(path))
                qWarning() << "[导出线程] 删除临时文件失败：" << path;
        }
        files.clear();
    }
    {
        QMutexLocker lock(&mutex);
        // running is cleared before the signal, so a receiver that checks isExporting or restarts
        // the export sees it finished.
        running = false;
    }
    emit exportFinished(result, files);
}

ExportResult CsvExportFromDBThread::exportRows(Cursors &cursors, QFile &file, QStringList &files)
{
    if (!store) {
        qCritical() << "[导出线程] CurveDataDB实例为空";
        return ExportDbError;
    }
    if (curveIds.isEmpty()) {
        qCritical() << "[导出线程] 未选中任何曲线";
        return ExportNoData;
    }
    const QMap<int, QString> known = store->curveMap();
    if (known.isEmpty()) {
        qCritical() << "[导出线程] CurveDataDB中无任何曲线";
        return ExportNoData;
    }
    const QList<int> ids = filterSelectedCurves(known);
    if (ids.isEmpty()) {
        qCritical() << "[导出线程] 选中的曲线在CurveDataDB中不存在";
        return ExportNoData;
    }
    m_names.clear();
    for (const int id : ids)
        m_names.insert(id, known.value(id));

    // The end is widened to the last ms of its second so samples inside that second are included.
    const qint64 end = throughEndOfSecond(endMs);
    // One listing of the day files for all the curves.
    const QStringList dayKeys = CurveDataCursor::listDayFiles(store, startMs, end);
    bool anyValid = false;
    for (const int id : ids) {
        cursors.push_back(std::make_unique<CurveDataCursor>(id, store, startMs, end, dayKeys));
        // One failing cursor aborts the whole export; a cursor that is merely empty only leaves
        // its column blank.
        if (cursors.back()->failed()) {
            qCritical() << "[导出线程] 读取曲线数据失败，导出中止：曲线" << id;
            return ExportDbError;
        }
        anyValid = anyValid || cursors.back()->isValid();
    }
    if (!anyValid) {
        qCritical() << "[导出线程] 所有选中曲线均无有效数据（游标初始化失败）";
        return ExportNoData;
    }

    m_separator = separator.toUtf8();
    // Data fields need scanning only when every separator character can occur in them: "." is
    // checked, "," is not.
    m_checkDataFields = !separator.isEmpty();
    for (const QChar c : separator)
        m_checkDataFields = m_checkDataFields && dataFieldCharacters.contains(c);

    int part = 1;
    ExportResult opened = openCsvPart(part, file, files);
    if (opened != ExportSuccess) {
        qCritical() << "[导出线程] 创建CSV文件失败：" << file.fileName();
        return opened;
    }
    QByteArray buffer;
    // Sized for one flush of rows: 48 bytes for number and time plus 24 per value.
    buffer.reserve(static_cast<int>(flushEveryRows * (48 + 24 * cursors.size())));
    LocalTimeText times;
    qint64 rowsInPart = 0;
    for (qint64 row = 1;; ++row) {
        if (stopRequestedNow()) {
            qDebug() << "[导出线程] 收到停止信号，终止导出";
            return ExportCancelled;
        }
        bool more = false;
        for (const auto &cursor : cursors)
            more = more || cursor->isValid();
        if (!more)
            break;
        if (!writeCsvRow(buffer, row, cursors, times)) {
            qCritical() << "[导出线程] 写入CSV行失败";
            return ExportWriteError;
        }
        for (const auto &cursor : cursors) {
            // fetchNext returning false without failed() means the cursor is exhausted and its
            // column stays empty from then on.
            if (cursor->isValid() && !cursor->fetchNext() && cursor->failed()) {
                qCritical() << "[导出线程] 读取曲线数据失败，导出中止：曲线" << cursor->id();
                return ExportDbError;
            }
        }
        ++rowsInPart;
        // Progress is emitted at rows 99, 199, 299 and so on, with -1 as the total.
        if ((row + 1) % progressEveryRows == 0)
            emit exportProgress(row, -1);
        if (rowsInPart % flushEveryRows == 0 && !writeOut(file, buffer))
            return ExportWriteError;
        // The buffer is already written out here, since 1,000,000 is a multiple of 1000.
        if (rowsInPart >= partRowLimit) {
            if (!closePart(file))
                return ExportWriteError;
            opened = openCsvPart(++part, file, files);
            if (opened != ExportSuccess) {
                qCritical() << "[导出线程] 创建CSV分片失败：" << file.fileName();
                return opened;
            }
            rowsInPart = 0;
        }
    }
    // Writes the rows left since the last flush before closing the final part.
    if (!writeOut(file, buffer) || !closePart(file))
        return ExportWriteError;
    qDebug() << "[导出线程] 所有曲线数据导出完成";
    return ExportSuccess;
}

ExportResult CsvExportFromDBThread::openCsvPart(int n, QFile &file, QStringList &files)
{
    if (file.isOpen() && !closePart(file))
        return ExportWriteError;
    const QString path = csvPartPath(csvPath, n);
    file.setFileName(path);
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir(dir).exists() && !QDir().mkpath(dir)) {
        qWarning() << "无法创建目标目录:" << dir;
        return ExportFileError;
    }
    // Unbuffered because rows are already gathered in the export's own buffer.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qWarning() << "无法创建CSV文件:" << path << file.errorString();
        return ExportFileError;
    }
    files << path;

    // Each pair is the Chinese label written to the file and the key looked up in headerValues; a
    // missing key gives an empty value.
    static const char *const labels[][2] = {{"地址", "address"},
                                             {"型号", "instrumentModel"},
                                             {"序列号：", "instrumentNum"},
                                             {"开始时间", "startTime"},
                                             {"结束时间", "endTime"}};
    const QString lineEndText = QString::fromLatin1(lineEnd);
    QString text;
    for (const auto &label : labels) {
        text += quoteField(QString::fromUtf8(label[0]), separator) + separator
            + quoteField(headerValues.value(QString::fromLatin1(label[1])), separator) + lineEndText;
    }
    // Every column title, including the last curve name, is followed by the separator before the
    // line end.
    text += quoteField(QStringLiteral("编号"), separator) + separator + quoteField(QStringLiteral("时间"), separator)
        + separator;
    for (const QString &name : qAsConst(m_names))
        text += quoteField(name, separator) + separator;
    text += lineEndText;
    QByteArray header(byteOrderMark);
    header += text.toUtf8();
    return writeOut(file, header) ? ExportSuccess : ExportWriteError;
}

bool CsvExportFromDBThread::writeCsvRow(QByteArray &out, qint64 rowNumber, const Cursors &cursors,
                                        LocalTimeText &times)
{
    try {
        int from = out.size();
        appendInteger(out, rowNumber);
        if (m_checkDataFields)
            quoteDataField(out, from, m_separator);
        out += m_separator;
        // The time column comes only from the first curve; once it is exhausted that column stays
        // empty.
        const CurveDataCursor *first = cursors.empty() ? nullptr : cursors.front().get();
        if (first && first->isValid()) {
            from = out.size();
            times.append(out, first->sampleTime());
            if (m_checkDataFields)
                quoteDataField(out, from, m_separator);
        }
        for (const auto &cursor : cursors) {
            out += m_separator;
            if (!cursor->isValid())
                continue;
            from = out.size();
            appendValue(out, cursor->sampleValue());
            if (m_checkDataFields)
                quoteDataField(out, from, m_separator);
        }
        out += lineEnd;
        return true;
    } catch (const std::exception &e) {
        qWarning() << "[写入CSV] 失败：" << e.what();
        return false;
    }
}

bool CsvExportFromDBThread::writeOut(QFile &file, QByteArray &buffer)
{
    if (buffer.isEmpty())
        return true;
    // A short write counts as failure; the buffer is kept when it fails.
    if (file.write(buffer) != buffer.size()) {
        qCritical() << "[导出线程] 写入CSV文件失败：" << file.fileName() << file.errorString();
        return false;
    }
    buffer.resize(0);
    return true;
}

bool CsvExportFromDBThread::closePart(QFile &file)
{
    // The flush result is kept before close so a failed final write still makes the part fail.
    const bool flushed = file.flush();
    file.close();
    if (flushed && file.error() == QFileDevice::NoError)
        return true;
    qCritical() << "[导出线程] 关闭CSV文件失败：" << file.fileName() << file.errorString();
    return false;
}
