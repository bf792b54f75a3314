#pragma once

#include <QString>

// The six-hour block of one instant, with the span of instants that share it, so a
// run of samples formats the local-time block name once per block, not per sample.
class ShardBlock
{
public:
    static ShardBlock of(qint64 ms);

    bool contains(qint64 ms) const { return ms >= m_memberFrom && ms < m_memberTo; }
    qint64 start() const { return m_start; }
    qint64 end() const { return m_start + 21599999; }
    const QString &batchName() const { return m_batchName; }
    // The first instant after this block's members, where the next block starts (the
    // next day's first after the day's last block); -1 for a block forced to its
    // day's midnight, whose successor is not known.
    qint64 nextStart() const { return m_nextStart; }

private:
    qint64 m_start = 0;
    qint64 m_memberFrom = 0;
    qint64 m_memberTo = 0;  // exclusive; empty span until computed
    qint64 m_nextStart = -1;
    QString m_batchName;
};
