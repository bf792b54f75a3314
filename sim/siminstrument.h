#ifndef SIMINSTRUMENT_H
#define SIMINSTRUMENT_H

#include "sim/simrunengine.h"
#include "sim/simsettings.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QPair>
#include <QQueue>
#include <QString>
#include <QVector>

// The simulated mainframe: identity, slots, settings, clock, error queue,
// stored states and the scan. It turns one received line into its reply.
class SimInstrument
{
public:
    struct Config
    {
        QString idn;
        QVector<int> slotModules; // module type per slot (index slot - 1), -1 when empty
        quint32 seed = 1;
        double channelTimeMs = 20.0;
    };

    enum class Malformed { None, FieldCount, Value, Date };

    explicit SimInstrument(const Config &config);

    // One line as received. True when the line asks for a reply (it contains
    // '?'); *reply then holds it, without the line end. faultsApply is false
    // for the control connection. False as well when a reply override
    // withheld the reply (lastReplyWithheld()).
    bool execute(const QByteArray &line, bool faultsApply, QByteArray *reply);
    bool lastReplyWithheld() const { return m_withheld; }

    static int moduleChannelCount(int moduleType);
    // Module type in slot 1..slotCount(), -1 when empty or out of range.
    int moduleInSlot(int slot) const;
    // Puts a module (type 0..16) into a slot, or takes it out (-1).
    bool setModule(int slot, int moduleType);
    bool channelExists(int channel) const;
    // Errors queued since start, overflowed ones included.
    quint64 errorsRaised() const { return m_errorsRaised; }
    int slotCount() const { return m_config.slotModules.size(); }

    // Content faults: counts of affected replies, -1 until switched off.
    void setEvent2048(int count) { m_event2048 = count; }
    void setBigBatch(int count) { m_bigBatch = count; }
    void setMalformed(Malformed kind, int count);
    void clearFaults();
    QString faultSummary() const;
    // A line dropped unread for its length.
    void rejectLongLine() { pushError(-223, QStringLiteral("Too much data")); }

    // A fixed answer to a query header ("FUNC?", "ROUT:SCAN?") on connections
    // that faults apply to; the query itself is not carried out. withhold:
    // no reply line at all. count: the next count times, -1 until cleared.
    // False when the header is not a query.
    bool setReplyOverride(const QString &query, const QByteArray &text, bool withhold, int count);
    // One header, or all when empty.
    void clearReplyOverrides(const QString &query = QString());
    // Answers still due: -1 until cleared, 0 when there is none.
    int replyOverrideCount(const QString &query) const;

    bool fireTrigger(SimRunEngine::Source source, int alarmNumber = 0);
    SimRunEngine &engine() { return m_engine; }
    QString idn() const { return m_config.idn; }

private:
    struct Command
    {
        QString header;      // canonical, without '?'
        bool query = false;
        QString args;        // everything after the header
        QString value;       // args without the channel list
        QVector<int> channels;
        bool hasChannels = false;
        bool faultsApply = true;
    };
    using Handler = QByteArray (SimInstrument::*)(Command &);

    QByteArray executeSegment(const QString &segment, bool faultsApply, bool *isQuery);
    bool parseChannels(const QString &list, QVector<int> *channels);
    void pushError(int code, const QString &text);
    qint64 clockNowMs() const;
    SimChannelConfig channelConfig(int channel) const;
    QByteArray formatReadings(const QVector<SimRunEngine::Reading> &readings, bool faultsApply);
    static bool countDown(int *counter);

    QByteArray onIdn(Command &c);
    QByteArray onCls(Command &c);
    QByteArray onRst(Command &c);
    QByteArray onOpc(Command &c);
    QByteArray onZero(Command &c);
    QByteArray onTrg(Command &c);
    QByteArray onSav(Command &c);
    QByteArray onRcl(Command &c);
    QByteArray onSystErr(Command &c);
    QByteArray onSystCtyp(Command &c);
    QByteArray onSystVers(Command &c);
    QByteArray onSystDate(Command &c);
    QByteArray onSystTime(Command &c);
    QByteArray onSystTimeScan(Command &c);
    QByteArray onSystPersMod(Command &c);
    QByteArray onOperEvent(Command &c);
    QByteArray onOperCondition(Command &c);
    QByteArray onDataPoints(Command &c);
    QByteArray onFetchBlock(Command &c);
    QByteArray onDataRemove(Command &c);
    QByteArray onFetch(Command &c);
    QByteArray onInit(Command &c);
    QByteArray onAbort(Command &c);
    QByteArray onScan(Command &c);
    QByteArray onScanSize(Command &c);
    QByteArray onTransducerType(Command &c);
    QByteArray onStateName(Command &c);
    QByteArray onStateValid(Command &c);
    QByteArray onStateDelete(Command &c);
    QByteArray onSetting(Command &c);

    Config m_config;
    QString m_maker;
    QHash<QString, Handler> m_handlers;
    SimSettings m_settings;
    SimRunEngine m_engine;
    QVector<int> m_scanList;
    QQueue<QPair<int, QString>> m_errors;
    quint64 m_errorsRaised = 0;
    qint64 m_clockOffsetMs = 0;

    struct StoredState
    {
        bool valid = false;
        QString name;
        SimSettings::Snapshot settings;
        QVector<int> scanList;
    };
    QVector<StoredState> m_states;

    struct ReplyOverride
    {
        QByteArray text;
        bool withhold = false;
        int count = -1;
    };
    QHash<QString, ReplyOverride> m_overrides; // by canonical header
    bool m_withheld = false;

    int m_event2048 = 0;
    int m_bigBatch = 0;
    Malformed m_malformed = Malformed::None;
    int m_malformedCount = 0;

    // the date fields of the last formatted second, reused while it lasts
    qint64 m_cachedSecond = -1;
    QByteArrayList m_cachedDate;
    QByteArray m_cachedSeconds;
};

#endif // SIMINSTRUMENT_H
