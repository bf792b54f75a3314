/*
 * Turns epoch milliseconds into the local-time keys and names that the store uses for day files,
 * hour and minute keys, and shard blocks. It also checks names read back from the directory or the
 * catalogue against those formats. Block starts are counted in elapsed milliseconds from local
 * midnight, not in wall-clock hours, and dates are bounded so a range scan stays finite.
 */
#include "store/storekeys.h"

#include "store/storeclock.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QSet>

QString dayKey(qint64 ms)
{
    const qint64 now = StoreClock::nowMs();
    return QDateTime::fromMSecsSinceEpoch(qMin(now, ms)).date().toString(QStringLiteral("yyyyMMdd"));
}

QString batchTimeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

qint64 localMidnightMs(const QDate &date)
{
    return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
}

qint64 shardStartTime(qint64 ms)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();
    const qint64 midnight = localMidnightMs(date);
    // Integer division rounds down to a whole block: with midnight M and ms = M + 7 h, (7 h) / 6 h
    // = 1, so the start is M + 6 h.
    const qint64 start = midnight + (ms - midnight) / shardBlockMs * shardBlockMs;
    const QDate startDate = QDateTime::fromMSecsSinceEpoch(start).date();
    if (startDate == date)
        return start;
    qWarning() << "分片日期与数据日期不匹配！数据日期:" << date.toString(QStringLiteral("yyyy-MM-dd"))
               << "分片日期:" << startDate.toString(QStringLiteral("yyyy-MM-dd")) << "强制对齐到数据日期";
    return midnight;
}

QString hourKey(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyyMMddHH"));
}

QString minuteKey(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyyMMddHHmm"));
}

bool isShardTableName(const QString &name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(
        QStringLiteral("curve_\\d{1,18}_batch_\\d{8}_\\d{6}_\\d{8}_\\d{6}")));
    return pattern.match(name).hasMatch();
}

bool isDayKey(const QString &name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("\\d{8}")));
    // The size check runs first and turns away any other length before the regex runs.
    return name.size() == 8 && pattern.match(name).hasMatch();
}

QStringList dayFileKeys(const QString &dir)
{
    QStringList keys;
    const QStringList names = QDir(dir).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        // chopped(3) strips ".db"; names whose remaining stem is not eight digits are skipped.
        const QString key = name.chopped(3);
        if (isDayKey(key))
            keys << key;
    }
    return keys;
}

QStringList absentDayKeys(const QStringList &present, qint64 fromMs, qint64 toMs)
{
    QStringList absent;
    // A reversed range yields an empty list.
    if (toMs < fromMs)
        return absent;
    const QDate today = StoreClock::now().date();
    const auto dateOf = [](qint64 ms) {
        // beyond what a date can hold, the range is cut by the limits below anyway
        constexpr qint64 lastMs = 253402214400000LL; // 9999-12-31
        // Instants before the epoch count as its date.
        return QDateTime::fromMSecsSinceEpoch(qBound<qint64>(0, ms, lastMs)).date();
    };
    const QDate last = qMin(dateOf(toMs), today);
    // first lies at most 3660 days before last, which bounds the loop to about ten years of dates
    // even for huge ranges.
    const QDate first = qMax(dateOf(fromMs), last.addDays(-3660));
    const QSet<QString> files(present.cbegin(), present.cend());
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        const QString key = d.toString(QStringLiteral("yyyyMMdd"));
        if (!files.contains(key))
            absent << key;
    }
    return absent;
}
