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
    // The first instant after this block's members; another block of the same local
    // day starts there unless the block is the day's last.
    qint64 membersEnd() const { return m_memberTo; }
    bool lastOfDay() const { return m_lastOfDay; }

private:
    qint64 m_start = 0;
    qint64 m_memberFrom = 0;
    qint64 m_memberTo = 0;  // exclusive; empty span until computed
    bool m_lastOfDay = true;
    QString m_batchName;
};
