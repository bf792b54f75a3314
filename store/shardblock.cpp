/*
 * Builds the ShardBlock of one instant: the block start from shardStartTime, a batch name
 * formatted from that start and its last millisecond (start + shardBlockMs - 1), and the span of
 * instants sharing the block, so callers can test contains() instead of recomputing each sample.
 */
#include "store/shardblock.h"

#include "store/storekeys.h"

#include <QDateTime>
#include <QDebug>

ShardBlock ShardBlock::of(qint64 ms)
{
    ShardBlock block;
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();
    const qint64 midnight = localMidnightMs(date);
    qint64 start = shardStartTime(ms);
    const QDate startDate = QDateTime::fromMSecsSinceEpoch(start).date();
    if (startDate != date) {
        qCritical() << "严重错误：分片日期与数据日期不一致！" << "数据日期:" << date.toString(QStringLiteral("yyyy-MM-dd"))
                    << "分片日期:" << startDate.toString(QStringLiteral("yyyy-MM-dd")) << "强制使用数据日期创建分片";
        start = midnight;
    }
    block.m_start = start;
    block.m_batchName = QStringLiteral("batch_%1_%2").arg(batchTimeText(start), batchTimeText(start + 21599999));

    // Instants of the same local date whose elapsed offset falls in the same block.
    const qint64 nextMidnight = localMidnightMs(date.addDays(1));
    // k is the block index since midnight: 13:00 local gives k = 2, start = midnight + 12 h,
    // members up to 18:00.
    const qint64 k = (ms - midnight) / shardBlockMs;
    if (start == midnight + k * shardBlockMs) {
        block.m_memberFrom = start;
        // The day's last block is cut at the next midnight, so on a 25-hour day its block ends
        // there.
        block.m_memberTo = qMin(start + shardBlockMs, nextMidnight);
        block.m_nextStart = block.m_memberTo;
    } else {
        // nextStart stays -1 here.
        block.m_memberFrom = ms;  // fallback block: do not reuse it for other instants
        block.m_memberTo = ms + 1;
    }
    return block;
}
