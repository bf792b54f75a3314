#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// Time keys and names of the day files and shard tables, all in local time.

constexpr qint64 shardBlockMs = 21600000;  // six hours of elapsed time

// "yyyyMMdd" of the earlier of the instant and now: a future instant belongs to today.
QString dayKey(qint64 ms);
// "yyyyMMdd_HHmmss" of the instant.
QString batchTimeText(qint64 ms);
// Start of the instant's six-hour block, counted in elapsed ms from its local midnight.
qint64 shardStartTime(qint64 ms);
QString hourKey(qint64 ms);
QString minuteKey(qint64 ms);

qint64 localMidnightMs(const QDate &date);
// "curve_<id>_batch_<yyyyMMdd_HHmmss>_<yyyyMMdd_HHmmss>": the only table names the
// store ever puts into SQL text.
bool isShardTableName(const QString &name);
// True when name is exactly eight digits (a day file's base name).
bool isDayKey(const QString &name);
// The day keys of the day files in dir, ascending: one listing of the directory.
QStringList dayFileKeys(const QString &dir);
// Day keys of the local dates of [fromMs, toMs] that are not in present (a listing of
// dayFileKeys); dates after today and more than ten years before the last date are
// not looked at.
QStringList absentDayKeys(const QStringList &present, qint64 fromMs, qint64 toMs);
