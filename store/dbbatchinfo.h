#pragma once

#include <QMetaType>
#include <QString>

// One shard table of one curve: a batch_metadata row without its row number and curve id.
struct DBBatchInfo
{
    qint64 batchStart = 0;  // block start, ms since the epoch
    qint64 batchEnd = 0;    // block end, ms, inclusive
    QString tableName;
};

Q_DECLARE_METATYPE(DBBatchInfo)
