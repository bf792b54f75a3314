/*
 * Walks one curve's samples in time order across day files and their shard tables. The constructor
 * collects the curve's tables from every listed day file that can hold the range and sorts them by
 * block start. openNextTable then opens every table of one block together, and takeEarliest merges
 * their rows by smallest timestamp. fetchNext advances only the source that gave the current
 * sample and moves to the next block once the sources of this one are used up. Any failure sets
 * m_failed and releases every statement, so the cursor stays invalid from then on.
 */
#include "store/curvedatacursor.h"

#include "store/connectionpool.h"
#include "store/curvedatadb.h"
#include "store/storekeys.h"
#include "store/trackedsqlquery.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {
// Instants outside these years have no day file name of eight digits.
constexpr qint64 firstDayMs = 0;                    // 1970-01-01
constexpr qint64 lastDayMs = 253402214400000LL;     // 9999-12-31 00:00 UTC

QString dayKeyText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
}

void touch(const QString &path)
{
    ConnectionPool::instance()->touchConnection(path);
}
} // namespace

// The day files are listed for this one cursor, so any gaps in them are logged by this cursor too.
CurveDataCursor::CurveDataCursor(int id, CurveDataDB *curveStore, qint64 start, qint64 end)
    : CurveDataCursor(id, curveStore, start, end, listDayFiles(curveStore, start, end))
{
}

CurveDataCursor::CurveDataCursor(int id, CurveDataDB *curveStore, qint64 start, qint64 end,
                                 const QStringList &dayKeys)
    : curveId(id)
    , store(curveStore)
    , startTime(start)
    , endTime(end)
    , m_dayKeys(dayKeys)
{
    // With no store the cursor is failed from the start: isValid and fetchNext are false, and
    // failed is true.
    if (!store) {
        qWarning() << "[Cursor初始化] 曲线" << curveId << "没有可读的曲线存储";
        m_failed = true;
        return;
    }
    tables = collectTables();
    // collectTables sets m_failed when a file, its connection or its table list could not be read;
    // no table is opened then, even if other files gave tables.
    if (m_failed)
        return;
    // An empty range is not a fault: the cursor is simply invalid and not failed.
    if (tables.isEmpty()) {
        qWarning() << "[Cursor初始化] 曲线" << curveId << "未获取到任何分片表";
        return;
    }
    valid = openNextTable();
}

CurveDataCursor::~CurveDataCursor()
{
    release();
}

QSharedPointer<QSqlDatabase> CurveDataCursor::connectionFor(const QString &path)
{
    // The path is recorded before the request, so filesUsed also names a file whose connection
    // could not be had.
    m_filesUsed.insert(path);
    return store->getConnection(path);
}

QStringList CurveDataCursor::listDayFiles(const CurveDataDB *store, qint64 startTime, qint64 endTime)
{
    if (!store)
        return {};
    const QStringList keys = dayFileKeys(store->dataDirectory());
    if (keys.isEmpty())
        return keys;
    // Only a gap inside the stored days is worth a line: a range reaching years
    // before the first file (the whole store) would otherwise name every day of them.
    const auto midnightOf = [](const QString &key) {
        return localMidnightMs(QDate::fromString(key, QStringLiteral("yyyyMMdd")));
    };
    // Example: files 20240103 to 20240110 and a range starting in 2023 give from = midnight of
    // 20240103, so no day of 2023 is logged as absent.
    const qint64 from = qMax(startTime, midnightOf(keys.first()));
    const qint64 to = qMin(endTime, midnightOf(keys.last()));
    for (const QString &key : absentDayKeys(keys, from, to))
        qDebug() << "[获取分片表] 数据库不存在：" << store->dbFilePath(key);
    return keys;
}

QVector<CurveDataCursor::ShardTable> CurveDataCursor::collectTables()
{
    QVector<ShardTable> result;
    if (!store || startTime > endTime)
        return result;

    // Day files from the day before the start: a sample stamped ahead of the computer's
    // clock lies in the file of the day it was written, with its own table name.
    const QString lowKey = startTime <= firstDayMs
        ? QStringLiteral("00000000")
        : dayKeyText(QDateTime::fromMSecsSinceEpoch(qMin(startTime, lastDayMs)).date().addDays(-1));
    // Keys are eight-digit yyyyMMdd text, so comparing strings compares dates. Past either limit
    // the bound becomes all zeros or all nines, which takes in every key.
    const QString highKey = endTime >= lastDayMs
        ? QStringLiteral("99999999")
        : dayKeyText(QDateTime::fromMSecsSinceEpoch(qMax(endTime, firstDayMs)).date());
    QSet<QString> files;
    for (const QString &key : qAsConst(m_dayKeys)) {
        if (key >= lowKey && key <= highKey)
            files.insert(store->dbFilePath(key));
    }
    // A range reaching past now also covers today's file, which holds the future samples.
    for (const qint64 t : {startTime, endTime}) {
        const QString key = dayKey(t);
        if (m_dayKeys.contains(key))
            files.insert(store->dbFilePath(key));
    }
    if (files.isEmpty()) {
        qWarning() << "[获取分片表] 曲线" << curveId << "时间范围内无有效数据库文件";
        return result;
    }

    // A set has no fixed order; sorting makes files be opened and logged in the same order each
    // run.
    QStringList ordered = files.values();
    ordered.sort();
    for (const QString &path : qAsConst(ordered)) {
        const auto db = connectionFor(path);
        if (!db) {
            qWarning() << "[获取分片表] 曲线" << curveId << "打开数据库" << path << "失败（openDb返回空）";
            m_failed = true;
            // The loop goes on after a failure, so the remaining files are still opened and
            // logged.
            continue;
        }
        if (!db->isOpen()) {
            qWarning() << "[获取分片表] 曲线" << curveId << "数据库" << path << "未打开";
            m_failed = true;
            continue;
        }
        bool read = false;
        // When read is false the cursor is failed, but any batches returned are still appended.
        const QVector<DBBatchInfo> batches = store->queryBatches(curveId, startTime, endTime, *db, &read);
        if (!read) {
            qWarning() << "[获取分片表] 曲线" << curveId << "读取分片目录失败：" << path;
            m_failed = true;
        }
        for (const DBBatchInfo &batch : batches)
            result.append(ShardTable{path, batch.tableName, batch.batchStart});
        if (batches.isEmpty())
            qDebug() << "[获取分片表] 曲线" << curveId << "数据库" << path
                     << "中无匹配的分片表（时间范围/曲线ID不匹配）";
        touch(path);
    }
    // Ties on block start are ordered by name, then path. Tables of one block from different files
    // therefore sit next to each other, which openNextTable needs to group them.
    std::sort(result.begin(), result.end(), [](const ShardTable &a, const ShardTable &b) {
        if (a.blockStart != b.blockStart)
            return a.blockStart < b.blockStart;
        return a.name != b.name ? a.name < b.name : a.path < b.path;
    });
    return result;
}

bool CurveDataCursor::openNextTable()
{
    for (Source &source : m_sources)
        closeSource(source);
    m_sources.clear();
    valid = false;
    // A block in which no table has a row in range is closed and the next block is tried.
    while (!m_failed && tableIndex < tables.size()) {
        const qint64 block = tables.at(tableIndex).blockStart;
        // tableIndex moves past every table it opens, so a block is never opened twice.
        while (tableIndex < tables.size() && tables.at(tableIndex).blockStart == block) {
            Source source;
            source.table = tables.at(tableIndex++);
            const Step step = openSource(source, startTime);
            // A failed table fails the whole cursor: skipping it would leave a silent gap in the
            // samples.
            if (step == Step::Failed) {
                closeSource(source);
                fail();
                return false;
            }
            if (step == Step::Row)
                m_sources.push_back(std::move(source));
            else
                closeSource(source);
        }
        if (takeEarliest())
            return true;
    }
    if (!m_failed)
        qDebug() << "[初始化查询] 曲线" << curveId << "所有分片表已处理完毕";
    return false;
}

CurveDataCursor::Step CurveDataCursor::openSource(Source &source, qint64 from)
{
    const ShardTable &table = source.table;
    // The table came from this file's listing, so a missing file counts as failure, not as the end
    // of the table.
    if (!QFileInfo::exists(table.path)) {
        qWarning() << "[初始化查询] 未找到分片表" << table.name << "对应的数据库：" << table.path;
        return Step::Failed;
    }
    // Only the pool keeps the handle: a connection it closes is then gone at once.
    const auto db = connectionFor(table.path);
    if (!db || !db->isOpen()) {
        qWarning() << "[初始化查询] 打开数据库" << table.path << "失败";
        return Step::Failed;
    }
    source.query = std::make_unique<TrackedSqlQuery>(*db);
    QSqlQuery &q = source.query->query;
    q.setForwardOnly(true);
    // A table name cannot be a bound parameter, so it is put into the text. Both times are bound,
    // and BETWEEN includes both ends.
    const QString sql = QStringLiteral("SELECT timestamp, value FROM `%1` WHERE curve_id = %2 AND timestamp "
                                       "BETWEEN ? AND ? ORDER BY timestamp ASC")
                            .arg(table.name)
                            .arg(curveId);
    // The comma operator binds only after prepare succeeds, and exec runs only after both binds.
    if (!q.prepare(sql) || (q.addBindValue(from), q.addBindValue(endTime), !q.exec())) {
        qWarning() << "[初始化查询] SQL执行失败：" << table.path << table.name << q.lastError().text();
        touch(table.path);
        return Step::Failed;
    }
    if (q.next()) {
        source.timestamp = q.value(0).toLongLong();
        source.value = q.value(1).toDouble();
        return Step::Row;
    }
    touch(table.path);
    // next() is false both at the end of the rows and on a read error; lastError tells the two
    // apart.
    if (q.lastError().isValid()) {
        qWarning() << "[初始化查询] 读取分片表失败：" << table.path << table.name << q.lastError().text();
        return Step::Failed;
    }
    // Tables are made ahead of their block: one the run never reached is empty, no fault.
    if (from == startTime)
        qDebug() << "[初始化查询] 分片表" << table.name << "无匹配数据（时间范围/曲线ID过滤后为空）";
    return Step::End;
}

CurveDataCursor::Step CurveDataCursor::advance(Source &source)
{
    QSqlQuery &q = source.query->query;
    // An active statement with no further row and no error has reached the table's normal end.
    if (q.isActive() && q.next()) {
        source.timestamp = q.value(0).toLongLong();
        source.value = q.value(1).toDouble();
        return Step::Row;
    }
    if (q.isActive() && !q.lastError().isValid()) {
        touch(source.table.path);
        return Step::End;
    }
    // The statement ended early: the pool closed its connection (eviction, expiry) or
    // the read failed. Carry on after the last sample delivered; a table holds one
    // sample per millisecond at most.
    qDebug() << "[获取数据] 查询已失效，重新打开分片表" << source.table.name << q.lastError().text();
    // Example: with the last sample delivered at 1000, the table is reopened from 1001. At one
    // sample per millisecond at most, no row is repeated or skipped.
    const qint64 last = source.timestamp;
    closeSource(source);
    if (last >= endTime)
        return Step::End;
    return openSource(source, last + 1);
}

void CurveDataCursor::closeSource(Source &source)
{
    // A statement is finished by the reset; the touch happens only when one existed.
    if (source.query)
        touch(source.table.path);
    source.query.reset();
}

bool CurveDataCursor::takeEarliest()
{
    if (m_sources.empty())
        return false;
    // Equal timestamps keep the lower index, so the table earlier in sort order gives its row
    // first and the other one gives its row on the next call.
    std::size_t best = 0;
    for (std::size_t i = 1; i < m_sources.size(); ++i) {
        if (m_sources[i].timestamp < m_sources[best].timestamp)
            best = i;
    }
    m_current = best;
    timestamp = m_sources[best].timestamp;
    value = m_sources[best].value;
    valid = true;
    return true;
}

bool CurveDataCursor::fetchNext()
{
    if (!valid || m_failed)
        return false;
    // Only the source whose row was just delivered is advanced; the others still hold their unread
    // rows.
    if (m_current < m_sources.size()) {
        Source &source = m_sources[m_current];
        const Step step = advance(source);
        if (step == Step::Failed) {
            closeSource(source);
            fail();
            return false;
        }
        if (step == Step::End) {
            closeSource(source);
            // Erasing shifts the later sources, but takeEarliest picks m_current again.
            m_sources.erase(m_sources.begin() + static_cast<std::ptrdiff_t>(m_current));
        }
        if (takeEarliest())
            return true;
    }
    // The current block is used up, so the next block is opened; valid is false when no block is
    // left.
    valid = openNextTable();
    return valid;
}

void CurveDataCursor::fail()
{
    m_failed = true;
    // m_failed is set before release, so fetchNext and openNextTable refuse every later call.
    release();
}

void CurveDataCursor::release()
{
    for (Source &source : m_sources)
        closeSource(source);
    m_sources.clear();
    m_current = 0;
    valid = false;
}
