/*
 * Simulates the instrument's command interpreter. execute splits a line at ';' outside quotes and
 * runs each segment through executeSegment. That method parses the header, arguments and channel
 * list, applies any reply override, lets the run engine catch up and then dispatches. The handler
 * comes from m_handlers, or from onSetting, which reads and writes SimSettings. Answers of query
 * segments are joined into one reply, and errors go to a bounded queue read by SYST:ERR?. Fault
 * behaviour (reply overrides, event 2048, big batches, malformed readings) applies only to calls
 * made with faultsApply set.
 */
#include "sim/siminstrument.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

// States are numbered 1 to kStateCount. m_states has one extra entry so that the number indexes it
// directly; entry 0 stays unused.
constexpr int kStateCount = 5;
// pushError never lets the error queue grow beyond this length.
constexpr int kErrorQueueSize = 20;
// The big-batch fault grows a reply past this limit plus 64 bytes.
constexpr int kReplyLimit = 40959; // what the program's session reads at most
// Of the codes the FUNC check can return, only this one stops a type change before any channel is
// touched.
constexpr int kSettingsConflict = -221;

// Twelve bytes of data give the length text "12", which is two digits long, so the result is
// "#212" followed by the data; empty data gives "#10".
QByteArray definiteBlock(const QByteArray &data)
{
    const QByteArray len = QByteArray::number(data.size());
    return '#' + QByteArray::number(len.size()) + len + data;
}

// Meant for values 0 to 99: 7 gives "07".
QByteArray twoDigits(int v)
{
    char buf[8];
    const int n = std::snprintf(buf, sizeof buf, "%02d", v);
    return QByteArray(buf, n);
}

// Splits at ';' outside quotes.
QStringList splitSegments(const QString &line)
{
    QStringList out;
    QString current;
    QChar quote;
    // Quote characters stay in the segment, and a quote opened by ' closes only at another '. So A
    // 'x;y';B? gives "A 'x;y'" and "B?", and an unclosed quote keeps the rest of the line in one
    // segment.
    for (const QChar ch : line) {
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
        } else if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            quote = ch;
        } else if (ch == QLatin1Char(';')) {
            out.append(current);
            current.clear();
            continue;
        }
        current.append(ch);
    }
    // The last piece is appended even when empty, so a trailing ';' yields an empty segment, which
    // execute skips.
    out.append(current);
    return out;
}

// Gives the prefix of a function's range settings. PER and FREQ use their voltage range settings
// and every STR... function uses STR:VOLT; any other function is its own prefix.
QString rangePrefix(const QString &function)
{
    if (function == QLatin1String("PER"))
        return QStringLiteral("PER:VOLT");
    if (function == QLatin1String("FREQ"))
        return QStringLiteral("FREQ:VOLT");
    if (function.startsWith(QLatin1String("STR")))
        return QStringLiteral("STR:VOLT");
    return function;
}

} // namespace

// The module lookup makes SimSettings ask for a slot's current module on each use, so a later
// setModule is seen at once.
SimInstrument::SimInstrument(const Config &config)
    : m_config(config)
    , m_engine(config.seed)
    , m_states(kStateCount + 1)
{
    // The maker is the first comma field of the *IDN? text, reused by SYST:CTYP?.
    m_maker = config.idn.section(QLatin1Char(','), 0, 0).trimmed();
    m_engine.setChannelTimeMs(config.channelTimeMs);
    m_settings.setModuleLookup([this](int slot) { return moduleInSlot(slot); });
    // States 1 to 5 start as STATE_1 to STATE_5 and not stored.
    for (int i = 1; i <= kStateCount; ++i)
        m_states[i].name = QStringLiteral("STATE_%1").arg(i);

    // Keys are compared with the result of SimSettings::canonicalHeader, and any header missing
    // here goes to onSetting. The status and self-test commands sharing onZero answer +0 and
    // change nothing.
    m_handlers = {
        {QStringLiteral("*IDN"), &SimInstrument::onIdn},
        {QStringLiteral("*CLS"), &SimInstrument::onCls},
        {QStringLiteral("*RST"), &SimInstrument::onRst},
        {QStringLiteral("*OPC"), &SimInstrument::onOpc},
        {QStringLiteral("*WAI"), &SimInstrument::onZero},
        {QStringLiteral("*ESR"), &SimInstrument::onZero},
        {QStringLiteral("*ESE"), &SimInstrument::onZero},
        {QStringLiteral("*SRE"), &SimInstrument::onZero},
        {QStringLiteral("*STB"), &SimInstrument::onZero},
        {QStringLiteral("*TST"), &SimInstrument::onZero},
        {QStringLiteral("*TRG"), &SimInstrument::onTrg},
        {QStringLiteral("*SAV"), &SimInstrument::onSav},
        {QStringLiteral("*RCL"), &SimInstrument::onRcl},
        {QStringLiteral("SYST:ERR"), &SimInstrument::onSystErr},
        {QStringLiteral("SYST:ERR:NEXT"), &SimInstrument::onSystErr},
        {QStringLiteral("SYST:CTYP"), &SimInstrument::onSystCtyp},
        {QStringLiteral("SYST:VERS"), &SimInstrument::onSystVers},
        {QStringLiteral("SYST:DATE"), &SimInstrument::onSystDate},
        {QStringLiteral("SYST:TIME"), &SimInstrument::onSystTime},
        {QStringLiteral("SYST:TIME:SCAN"), &SimInstrument::onSystTimeScan},
        {QStringLiteral("SYST:PERS:MOD"), &SimInstrument::onSystPersMod},
        {QStringLiteral("SYST:PERS:MOD:DEF"), &SimInstrument::onSystPersMod},
        {QStringLiteral("STAT:OPER:EVEN"), &SimInstrument::onOperEvent},
        {QStringLiteral("STAT:OPER"), &SimInstrument::onOperEvent},
        {QStringLiteral("STAT:OPER:COND"), &SimInstrument::onOperCondition},
        {QStringLiteral("STAT:OPER:ENAB"), &SimInstrument::onZero},
        {QStringLiteral("STAT:QUES:EVEN"), &SimInstrument::onZero},
        {QStringLiteral("STAT:QUES:COND"), &SimInstrument::onZero},
        {QStringLiteral("STAT:PRES"), &SimInstrument::onZero},
        {QStringLiteral("DATA:POIN"), &SimInstrument::onDataPoints},
        {QStringLiteral("R"), &SimInstrument::onFetchBlock},
        {QStringLiteral("DATA:REM"), &SimInstrument::onDataRemove},
        {QStringLiteral("FETC"), &SimInstrument::onFetch},
        {QStringLiteral("INIT"), &SimInstrument::onInit},
        {QStringLiteral("ABOR"), &SimInstrument::onAbort},
        {QStringLiteral("ROUT:SCAN"), &SimInstrument::onScan},
        {QStringLiteral("ROUT:SCAN:SIZE"), &SimInstrument::onScanSize},
        {QStringLiteral("TEMP:TRAN:TYPE"), &SimInstrument::onTransducerType},
        {QStringLiteral("MEM:STAT:NAME"), &SimInstrument::onStateName},
        {QStringLiteral("MEM:STAT:VAL"), &SimInstrument::onStateValid},
        {QStringLiteral("MEM:STAT:DEL"), &SimInstrument::onStateDelete},
    };
}

// Indexed by module type 0 to 16. Any other type, including -1 for an empty slot, has 0 channels,
// so none of its channels exist.
int SimInstrument::moduleChannelCount(int moduleType)
{
    static const int counts[] = {20, 22, 16, 20, 32, 2, 4, 4, 40, 4, 12, 24, 24, 1, 8, 8, 8};
    if (moduleType < 0 || moduleType > 16)
        return 0;
    return counts[moduleType];
}

// A slot beyond the configured list reads -1, the same as an empty slot.
int SimInstrument::moduleInSlot(int slot) const
{
    if (slot < 1 || slot > m_config.slotModules.size())
        return -1;
    return m_config.slotModules.at(slot - 1);
}

// A type of -1 empties the slot. A slot outside 1..slotCount() or a type outside -1..16 returns
// false and changes nothing.
bool SimInstrument::setModule(int slot, int moduleType)
{
    if (slot < 1 || slot > slotCount() || moduleType < -1 || moduleType > 16)
        return false;
    // another module's channels start from their defaults
    if (m_config.slotModules.at(slot - 1) != moduleType)
        m_settings.clearChannels(slot * 100 + 1, slot * 100 + 99);
    m_config.slotModules[slot - 1] = moduleType;
    return true;
}

// Channel numbers are slot * 100 + n. Channel 205 is n = 5 of slot 2 and exists only when that
// module has at least 5 channels; 200 (n = 0) and non-positive numbers never exist.
bool SimInstrument::channelExists(int channel) const
{
    const int n = channel % 100;
    return channel > 0 && n >= 1 && n <= moduleChannelCount(moduleInSlot(channel / 100));
}

// m_errorsRaised counts every error, including those lost to overflow. With 20 queued, the newest
// entry is overwritten with -350 rather than a new one added, so SYST:ERR? reads 19 errors and
// then the overflow.
void SimInstrument::pushError(int code, const QString &text)
{
    ++m_errorsRaised;
    if (m_errors.size() >= kErrorQueueSize) {
        m_errors.last() = qMakePair(-350, QStringLiteral("Queue overflow"));
        return;
    }
    m_errors.enqueue(qMakePair(code, text));
}

// The simulated clock is wall time plus the offset that SYST:DATE and SYST:TIME accumulate; *RST
// keeps the offset.
qint64 SimInstrument::clockNowMs() const
{
    return QDateTime::currentMSecsSinceEpoch() + m_clockOffsetMs;
}

// A counter of 0 means off and returns false. A positive counter fires and is used up one step per
// call. A negative counter fires every time and never changes, so the fault lasts until it is
// cleared.
bool SimInstrument::countDown(int *counter)
{
    if (*counter == 0)
        return false;
    if (*counter > 0)
        --*counter;
    return true;
}

// A count of 0 turns the fault off, and kind None forces the count to 0, so the two fields never
// disagree.
void SimInstrument::setMalformed(Malformed kind, int count)
{
    m_malformed = count == 0 ? Malformed::None : kind;
    m_malformedCount = kind == Malformed::None ? 0 : count;
}

// Only the reply overrides and the three counted faults are reset here.
void SimInstrument::clearFaults()
{
    m_overrides.clear();
    m_event2048 = 0;
    m_bigBatch = 0;
    m_malformed = Malformed::None;
    m_malformedCount = 0;
}

// The result reads, for example, REPLY=2,EVEN2048=0,BIGBATCH=-1,MALFORMED=VALUE:3; the kind's text
// is looked up by its enum value in names.
QString SimInstrument::faultSummary() const
{
    static const char *names[] = {"NONE", "FIELDS", "VALUE", "DATE"};
    return QStringLiteral("REPLY=%1,EVEN2048=%2,BIGBATCH=%3,MALFORMED=%4:%5")
        .arg(m_overrides.size())
        .arg(m_event2048)
        .arg(m_bigBatch)
        .arg(QLatin1String(names[int(m_malformed)]))
        .arg(m_malformedCount);
}

namespace {

// "FUNC? (@101)" names the header "FUNC?"
QString overrideHeader(const QString &query)
{
    // Only the first blank-separated word counts, so the arguments of a query never form a
    // separate key.
    return SimSettings::canonicalHeader(query.trimmed().section(QLatin1Char(' '), 0, 0));
}

} // namespace

// Accepts only queries and a nonzero count, and replaces any override already held for the same
// header. text becomes that segment's whole answer, withhold suppresses the reply line, and a
// negative count keeps the override until it is cleared.
bool SimInstrument::setReplyOverride(const QString &query, const QByteArray &text, bool withhold, int count)
{
    if (!query.trimmed().endsWith(QLatin1Char('?')) || count == 0)
        return false;
    const QString header = overrideHeader(query);
    if (header.isEmpty())
        return false;
    ReplyOverride o;
    o.text = text;
    o.withhold = withhold;
    o.count = count;
    m_overrides.insert(header, o);
    return true;
}

// A blank query clears every override; otherwise only the one for that header is removed.
void SimInstrument::clearReplyOverrides(const QString &query)
{
    if (query.trimmed().isEmpty())
        m_overrides.clear();
    else
        m_overrides.remove(overrideHeader(query));
}

// Returns the uses left, negative when unlimited and 0 when no override exists.
int SimInstrument::replyOverrideCount(const QString &query) const
{
    const auto it = m_overrides.constFind(overrideHeader(query));
    return it == m_overrides.constEnd() ? 0 : it->count;
}

bool SimInstrument::fireTrigger(SimRunEngine::Source source, int alarmNumber)
{
    return m_engine.trigger(source, alarmNumber);
}

// A reply is due when the raw line holds any '?' and no override withheld it. Only query segments
// add to the reply, in order and joined by ';', so *IDN?;*CLS;SYST:ERR? answers the id, then ';',
// then +0,"No error".
bool SimInstrument::execute(const QByteArray &line, bool faultsApply, QByteArray *reply)
{
    const QString text = QString::fromUtf8(line);
    const bool wantsReply = line.contains('?');
    // Reset for each line; a single withheld segment silences the whole line.
    m_withheld = false;
    QByteArray joined;
    bool any = false;
    for (const QString &segment : splitSegments(text)) {
        if (segment.trimmed().isEmpty())
            continue;
        bool isQuery = false;
        const QByteArray r = executeSegment(segment, faultsApply, &isQuery);
        if (isQuery) {
            if (any)
                joined += ';';
            joined += r;
            any = true;
        }
    }
    if (wantsReply && reply)
        *reply = joined;
    return wantsReply && !m_withheld;
}

bool SimInstrument::parseChannels(const QString &list, QVector<int> *channels)
{
    // "(@101,103:105)": explicit channels must exist, a range takes those that do
    QString body = list.trimmed();
    // The parentheses and the '@' are each optional, so "101,105" parses like "(@101,105)".
    if (body.startsWith(QLatin1Char('(')))
        body.remove(0, 1);
    if (body.endsWith(QLatin1Char(')')))
        body.chop(1);
    if (body.startsWith(QLatin1Char('@')))
        body.remove(0, 1);
    // An unparsable part or a missing explicit channel makes the result false, but the remaining
    // parts are still parsed and their valid channels appended.
    bool ok = true;
    const QStringList parts = body.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int colon = part.indexOf(QLatin1Char(':'));
        bool okA = false;
        bool okB = true;
        int a = part.left(colon < 0 ? part.size() : colon).trimmed().toInt(&okA);
        int b = colon < 0 ? a : part.mid(colon + 1).trimmed().toInt(&okB);
        if (!okA || !okB) {
            ok = false;
            continue;
        }
        if (colon < 0) {
            if (channelExists(a))
                channels->append(a);
            else
                ok = false;
            continue;
        }
        // Reversed bounds are swapped, so 105:103 means 103:105.
        if (a > b)
            std::swap(a, b);
        // only the channels that exist are walked, however wide the range
        const int lastSlot = std::min(slotCount(), b / 100);
        // With only module type 8, 40 channels, in slot 1, the range 101:305 yields 101 to 140 and
        // stays valid, because a range never fails for channels that do not exist.
        for (int slot = std::max(1, a / 100); slot <= lastSlot; ++slot) {
            const int count = moduleChannelCount(moduleInSlot(slot));
            for (int ch = slot * 100 + 1; ch <= slot * 100 + count; ++ch) {
                if (ch >= a && ch <= b)
                    channels->append(ch);
            }
        }
    }
    return ok;
}

// The header is the text up to the first blank, and the trimmed rest is the arguments. For
// VOLT:RANG 10,(@101:103), the value becomes "10" once the last "(@" part and the comma before it
// are cut, and the channels become 101 to 103.
QByteArray SimInstrument::executeSegment(const QString &segment, bool faultsApply, bool *isQuery)
{
    Command c;
    const QString s = segment.trimmed();
    int split = 0;
    while (split < s.size() && !s.at(split).isSpace())
        ++split;
    const QString rawHeader = s.left(split);
    c.query = rawHeader.endsWith(QLatin1Char('?'));
    *isQuery = c.query;
    c.header = SimSettings::canonicalHeader(rawHeader);
    c.args = s.mid(split).trimmed();
    c.value = c.args;
    c.faultsApply = faultsApply;

    // An override skips channel parsing, the scan catch-up and the handler; it applies only where
    // faults apply.
    if (c.query && faultsApply && !m_overrides.isEmpty()) {
        const auto it = m_overrides.find(c.header);
        if (it != m_overrides.end()) {
            const ReplyOverride o = it.value();
            // A count of 1 removes the override after this use, while a negative count is never
            // decremented.
            if (o.count > 0 && --it->count == 0)
                m_overrides.erase(it);
            m_withheld = m_withheld || o.withhold;
            return o.text;
        }
    }

    const int at = c.args.lastIndexOf(QLatin1String("(@"));
    if (at >= 0) {
        c.hasChannels = true;
        c.value = c.args.left(at).trimmed();
        if (c.value.endsWith(QLatin1Char(',')))
            c.value.chop(1);
        c.value = c.value.trimmed();
        // onScan reports a bad list itself, so ROUT:SCAN does not raise the error twice.
        const bool isScan = c.header == QLatin1String("ROUT:SCAN");
        // Other commands still run with the channels that did parse.
        if (!parseChannels(c.args.mid(at), &c.channels) && !isScan)
            pushError(-224, QStringLiteral("Illegal parameter value; channel not present"));
    }

    // every line may change what is due, so the scan catches up first
    m_engine.catchUp();

    const auto handler = m_handlers.constFind(c.header);
    if (handler != m_handlers.constEnd())
        return (this->*handler.value())(c);
    return onSetting(c);
}

// Unknown headers raise -113, and per-channel settings without a channel list raise -109; both
// answer 0, which is what a query then returns.
QByteArray SimInstrument::onSetting(Command &c)
{
    const SimSettings::SettingDef *def = m_settings.settingDef(c.header);
    if (!def) {
        pushError(-113, QStringLiteral("Undefined header"));
        return QByteArrayLiteral("0");
    }
    if (def->perChannel && !c.hasChannels) {
        pushError(-109, QStringLiteral("Missing parameter"));
        return QByteArrayLiteral("0");
    }
    if (c.query) {
        // Settings that are not per channel are stored under channel 0.
        if (!def->perChannel)
            return m_settings.read(c.header, 0).toUtf8();
        QByteArray out;
        for (int i = 0; i < c.channels.size(); ++i) {
            if (i)
                out += ',';
            out += m_settings.read(c.header, c.channels.at(i)).toUtf8();
        }
        // A per-channel query whose list held no valid channel answers the setting's default.
        return out.isEmpty() ? def->defaultValue.toUtf8() : out;
    }
    // A channel list alone leaves the value empty, which counts as missing.
    if (c.value.isEmpty()) {
        pushError(-109, QStringLiteral("Missing parameter"));
        return QByteArray();
    }
    QString error;
    if (!def->perChannel) {
        const int rc = m_settings.write(c.header, c.value, 0, &error);
        if (rc != 0)
            pushError(rc, error);
        return QByteArray();
    }
    // a fixed range turns the channel's autorange off, as on the instrument
    const QString autoRange = c.header + QStringLiteral(":AUTO");
    // For example, VOLT:RANG 10,(@101) also writes VOLT:RANG:AUTO 0 for channel 101, but only when
    // a setting of that name exists.
    const bool fixesRange = c.header.endsWith(QLatin1String(":RANG")) && m_settings.settingDef(autoRange);
    // a value one channel refuses leaves every channel of the list as it was
    for (int ch : qAsConst(c.channels)) {
        const int rc = m_settings.check(c.header, c.value, ch, &error);
        if (rc != 0) {
            pushError(rc, error);
            return QByteArray();
        }
    }
    // Writes start only after every channel has passed the check above. A write error here still
    // stops at the failing channel.
    for (int ch : qAsConst(c.channels)) {
        const int rc = m_settings.write(c.header, c.value, ch, &error);
        if (rc != 0) {
            pushError(rc, error);
            break;
        }
        if (fixesRange)
            m_settings.write(autoRange, QStringLiteral("0"), ch, &error);
    }
    return QByteArray();
}

// Gathers one channel's settings for the run plan. Range fields are read only when the function's
// range setting exists (see rangePrefix); otherwise they keep SimChannelConfig's defaults.
SimChannelConfig SimInstrument::channelConfig(int channel) const
{
    SimChannelConfig c;
    c.function = m_settings.value(QStringLiteral("FUNC"), channel);
    const QString prefix = rangePrefix(c.function);
    if (m_settings.settingDef(prefix + QStringLiteral(":RANG"))) {
        c.autoRange = m_settings.flag(prefix + QStringLiteral(":RANG:AUTO"), channel);
        c.range = m_settings.number(prefix + QStringLiteral(":RANG"), channel);
    }
    c.tempUnit = m_settings.value(QStringLiteral("UNIT:TEMP"), channel);
    c.scaling = m_settings.flag(QStringLiteral("CALC:SCAL:STAT"), channel);
    c.scaleFunction = m_settings.value(QStringLiteral("CALC:SCAL:FUNC"), channel);
    c.gain = m_settings.number(QStringLiteral("CALC:SCAL:GAIN"), channel);
    c.offset = m_settings.number(QStringLiteral("CALC:SCAL:OFFS"), channel);
    c.reference = m_settings.number(QStringLiteral("CALC:SCAL:REF"), channel);
    c.dbmReference = m_settings.number(QStringLiteral("CALC:SCAL:DBM:REF"), channel);
    c.dbReference = m_settings.number(QStringLiteral("CALC:SCAL:DB:REF"), channel);
    c.scaleUnit = m_settings.value(QStringLiteral("CALC:SCAL:UNIT"), channel);
    return c;
}

QByteArray SimInstrument::onIdn(Command &)
{
    return m_config.idn.toUtf8();
}

QByteArray SimInstrument::onCls(Command &)
{
    m_errors.clear();
    return QByteArray();
}

// Stops any run and resets the settings and scan list. The error queue, stored states, faults,
// modules and clock offset are kept.
QByteArray SimInstrument::onRst(Command &)
{
    m_engine.abort();
    m_settings.reset();
    m_scanList.clear();
    return QByteArray();
}

QByteArray SimInstrument::onOpc(Command &)
{
    return QByteArrayLiteral("1");
}

QByteArray SimInstrument::onZero(Command &)
{
    return QByteArrayLiteral("+0");
}

QByteArray SimInstrument::onTrg(Command &)
{
    fireTrigger(SimRunEngine::Source::Bus);
    return QByteArray();
}

// Stores the settings and scan list under a number from 1 to 5, marking that state as stored; run
// data is not stored.
QByteArray SimInstrument::onSav(Command &c)
{
    const int n = c.value.toInt();
    if (n < 1 || n > kStateCount) {
        pushError(-222, QStringLiteral("Data out of range"));
        return QByteArray();
    }
    m_states[n].valid = true;
    m_states[n].settings = m_settings.snapshot();
    m_states[n].scanList = m_scanList;
    return QByteArray();
}

// An unstored state raises -221 and leaves everything as it was. Otherwise any running scan is
// aborted before the settings change.
QByteArray SimInstrument::onRcl(Command &c)
{
    const int n = c.value.toInt();
    if (n < 1 || n > kStateCount) {
        pushError(-222, QStringLiteral("Data out of range"));
        return QByteArray();
    }
    if (!m_states.at(n).valid) {
        pushError(-221, QStringLiteral("Settings conflict; state has not been stored"));
        return QByteArray();
    }
    m_engine.abort();
    m_settings.restore(m_states.at(n).settings);
    m_scanList = m_states.at(n).scanList;
    return QByteArray();
}

// Returns the oldest error first, with its sign always shown: -113 reads -113,"Undefined header".
QByteArray SimInstrument::onSystErr(Command &)
{
    if (m_errors.isEmpty())
        return QByteArrayLiteral("+0,\"No error\"");
    const auto e = m_errors.dequeue();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%+d", e.first);
    return QByteArray(buf) + ",\"" + e.second.toUtf8() + '"';
}

// The answer is the maker, a model made of a fixed prefix and the two-digit type, serial 100000 +
// slot, and version 1.00. Type 8 in slot 1 gives ...08 and 100001.
QByteArray SimInstrument::onSystCtyp(Command &c)
{
    const int slot = c.value.toInt();
    if (slot < 1 || slot > slotCount()) {
        pushError(-222, QStringLiteral("Data out of range"));
        return QByteArrayLiteral("0,0,0,0");
    }
    const int type = moduleInSlot(slot);
    // An empty slot answers 0,0,0,0 without an error.
    if (type < 0)
        return QByteArrayLiteral("0,0,0,0");
    return QStringLiteral("%1,LGX60%2,%3,1.00")
        .arg(m_maker)
        .arg(type, 2, 10, QLatin1Char('0'))
        .arg(100000 + slot)
        .toUtf8();
}

QByteArray SimInstrument::onSystVers(Command &)
{
    return QByteArrayLiteral("1994.0");
}

QByteArray SimInstrument::onSystDate(Command &c)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clockNowMs());
    // The query answers +year,+MM,+DD: a '+' is put in front, then each ',' becomes ",+".
    if (c.query)
        return QStringLiteral("%1,%2,%3")
            .arg(now.date().year())
            .arg(now.date().month(), 2, 10, QLatin1Char('0'))
            .arg(now.date().day(), 2, 10, QLatin1Char('0'))
            .prepend(QLatin1Char('+'))
            .replace(QLatin1Char(','), QLatin1String(",+"))
            .toUtf8();
    const QStringList f = c.value.split(QLatin1Char(','));
    // The set form needs three fields that form a valid date. The offset then moves by the span
    // between now and the same time of day on that date, so the time of day is kept.
    const QDate date = f.size() == 3 ? QDate(f.at(0).toInt(), f.at(1).toInt(), f.at(2).toInt()) : QDate();
    if (!date.isValid()) {
        pushError(-222, QStringLiteral("Data out of range"));
        return QByteArray();
    }
    m_clockOffsetMs += now.msecsTo(QDateTime(date, now.time()));
    return QByteArray();
}

QByteArray SimInstrument::onSystTime(Command &c)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clockNowMs());
    if (c.query) {
        const QTime t = now.time();
        char buf[32];
        // Hour 9, minute 5 and 7.25 s print as +09,+05,+07.250; the sign takes one place of each
        // width.
        std::snprintf(buf, sizeof buf, "%+03d,%+03d,%+07.3f", t.hour(), t.minute(),
                      t.second() + t.msec() / 1000.0);
        return QByteArray(buf);
    }
    // The set form is h,m,s with a fractional s, for example 13,5,7.25; the clock moves to that
    // time on the current simulated date.
    const QStringList f = c.value.split(QLatin1Char(','));
    bool okH = false;
    bool okM = false;
    bool okS = false;
    const int h = f.value(0).toInt(&okH);
    const int m = f.value(1).toInt(&okM);
    const double sec = f.value(2).toDouble(&okS);
    if (f.size() != 3 || !okH || !okM || !okS || h < 0 || h > 23 || m < 0 || m > 59 || !(sec >= 0 && sec < 60)) {
        pushError(-222, QStringLiteral("Data out of range"));
        return QByteArray();
    }
    // rounding must not carry 59.9999 s into the next minute, or past midnight
    const int ms = std::min(int(std::llround(sec * 1000.0)), 59999);
    const QTime time = QTime(h, m).addMSecs(ms);
    m_clockOffsetMs += now.msecsTo(QDateTime(now.date(), time));
    return QByteArray();
}

QByteArray SimInstrument::onSystTimeScan(Command &)
{
    // A start time of 0 means no run has started, so the current simulated time is reported;
    // seconds of 7.25 print as 07.250.
    const qint64 ms = m_engine.startClockMs() ? m_engine.startClockMs() : clockNowMs();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d,%02d,%02d,%02d,%02d,%06.3f", t.date().year(), t.date().month(),
                  t.date().day(), t.time().hour(), t.time().minute(),
                  t.time().second() + t.time().msec() / 1000.0);
    return QByteArray(buf);
}

// The set form is accepted and ignored; the query returns the second *IDN? field in quotes.
QByteArray SimInstrument::onSystPersMod(Command &c)
{
    const QString model = m_config.idn.section(QLatin1Char(','), 1, 1).trimmed();
    if (!c.query)
        return QByteArray();
    return '"' + model.toUtf8() + '"';
}

QByteArray SimInstrument::onOperEvent(Command &c)
{
    // Answers +2048 while the EVEN2048 count lasts, and only where faults apply.
    if (c.faultsApply && countDown(&m_event2048))
        return QByteArrayLiteral("+2048");
    return QByteArrayLiteral("+0");
}

QByteArray SimInstrument::onOperCondition(Command &)
{
    // Answers +16 during a run and +256 otherwise.
    return m_engine.isRunning() ? QByteArrayLiteral("+16") : QByteArrayLiteral("+256");
}

QByteArray SimInstrument::onDataPoints(Command &)
{
    return '+' + QByteArray::number(m_engine.points());
}

// Each reading becomes a group of comma-separated fields, and the groups are joined by commas too,
// so the reply is one flat list. A group holds the value, plus a blank and the unit if units are
// enabled. With time enabled, it then holds five date and time fields and seconds.milliseconds for
// ABS, or relative seconds otherwise. The channel and the alarm follow when they are enabled.
QByteArray SimInstrument::formatReadings(const QVector<SimRunEngine::Reading> &readings, bool faultsApply)
{
    const bool withUnit = m_settings.flag(QStringLiteral("FORM:READ:UNIT"));
    const bool withTime = m_settings.flag(QStringLiteral("FORM:READ:TIME"));
    const bool absolute = m_settings.value(QStringLiteral("FORM:READ:TIME:TYPE")) == QLatin1String("ABS");
    const bool withChannel = m_settings.flag(QStringLiteral("FORM:READ:CHAN"));
    const bool withAlarm = m_settings.flag(QStringLiteral("FORM:READ:ALAR"));

    QVector<QByteArrayList> groups;
    groups.reserve(readings.size());
    for (const SimRunEngine::Reading &r : readings) {
        QByteArrayList f;
        QByteArray first = SimReadingModel::formatNumber(r.value);
        if (withUnit)
            first += ' ' + r.unit.toUtf8();
        f.append(first);
        if (withTime && absolute) {
            // This is floor division, so a negative clock still leaves 0 to 999 ms: -1 ms gives
            // second -1 and .999.
            const qint64 second = r.clockMs / 1000 - (r.clockMs % 1000 < 0 ? 1 : 0);
            // The date fields are rebuilt only when the second changes; readings within the same
            // second reuse them.
            if (second != m_cachedSecond) {
                const QDateTime t = QDateTime::fromMSecsSinceEpoch(second * 1000);
                m_cachedSecond = second;
                m_cachedDate = QByteArrayList{QByteArray::number(t.date().year()), twoDigits(t.date().month()),
                                              twoDigits(t.date().day()), twoDigits(t.time().hour()),
                                              twoDigits(t.time().minute())};
                m_cachedSeconds = twoDigits(t.time().second());
            }
            char ms[8];
            std::snprintf(ms, sizeof ms, ".%03d", int(r.clockMs - second * 1000));
            f.append(m_cachedDate);
            f.append(m_cachedSeconds + QByteArray(ms));
        } else if (withTime) {
            char rel[32];
            // A relative time of 1234 ms prints as 1.234.
            std::snprintf(rel, sizeof rel, "%.3f", r.relativeMs / 1000.0);
            f.append(QByteArray(rel));
        }
        if (withChannel)
            f.append(QByteArray::number(r.channel));
        if (withAlarm)
            f.append(QByteArray::number(r.alarm));
        groups.append(f);
    }

    // One malformed-fault count is spent per non-empty reply, not per reading.
    if (faultsApply && !groups.isEmpty() && countDown(&m_malformedCount)) {
        switch (m_malformed) {
        case Malformed::FieldCount:
            if (groups.last().size() > 1)
                groups.last().removeLast();
            break;
        case Malformed::Value:
            groups.first()[0] = QByteArrayLiteral("+ERROR");
            break;
        case Malformed::Date:
            // Only absolute time puts month and day at fields 2 and 3. Without it the count is
            // still spent and the reply is unchanged.
            if (withTime && absolute && groups.first().size() >= 7) {
                groups.first()[2] = QByteArrayLiteral("02");
                groups.first()[3] = QByteArrayLiteral("30");
            }
            break;
        case Malformed::None:
            break;
        }
        // The fault turns itself off once its count runs out.
        if (m_malformedCount == 0)
            m_malformed = Malformed::None;
    }

    QByteArray out;
    out.reserve(readings.size() * 52);
    for (int i = 0; i < groups.size(); ++i) {
        if (i)
            out += ',';
        out += groups.at(i).join(',');
    }

    if (faultsApply && countDown(&m_bigBatch)) {
        // repeats of the batch (or one zero reading) until it overflows the client's buffer
        const QByteArray unit = out.isEmpty() ? QByteArray("+0.00000000E+00 VDC,2000,01,01,00,00,00.000,101,0") : out;
        // Whole copies are added until the reply exceeds 41023 bytes.
        while (out.size() <= kReplyLimit + 64) {
            if (!out.isEmpty())
                out += ',';
            out += unit;
        }
    }
    return out;
}

// Removes up to n readings, or all of them when no count is given, and sends them as a
// definite-length block. DATA:REM? sends the same text bare, and FETC? formats them without
// removing any.
QByteArray SimInstrument::onFetchBlock(Command &c)
{
    const int n = c.value.isEmpty() ? m_engine.points() : c.value.toInt();
    return definiteBlock(formatReadings(m_engine.take(n), c.faultsApply));
}

QByteArray SimInstrument::onDataRemove(Command &c)
{
    const int n = c.value.isEmpty() ? m_engine.points() : c.value.toInt();
    return formatReadings(m_engine.take(n), c.faultsApply);
}

QByteArray SimInstrument::onFetch(Command &c)
{
    return formatReadings(m_engine.peek(), c.faultsApply);
}

QByteArray SimInstrument::onInit(Command &)
{
    // Raises -213 during a run and -221 with an empty scan list; in both cases the engine is left
    // untouched.
    if (m_engine.isRunning()) {
        pushError(-213, QStringLiteral("Init ignored"));
        return QByteArray();
    }
    if (m_scanList.isEmpty()) {
        pushError(-221, QStringLiteral("Settings conflict; empty scan list"));
        return QByteArray();
    }
    SimRunEngine::Plan plan;
    plan.channels = m_scanList;
    for (int ch : qAsConst(m_scanList))
        plan.configs.append(channelConfig(ch));
    // A source that is not listed leaves plan.source as Plan sets it. For ALAR2, the text after
    // the first four letters gives alarm 2.
    const QString source = m_settings.value(QStringLiteral("TRIG:SOUR"));
    if (source == QLatin1String("TIM"))
        plan.source = SimRunEngine::Source::Timer;
    else if (source == QLatin1String("EXT"))
        plan.source = SimRunEngine::Source::External;
    else if (source == QLatin1String("BUS"))
        plan.source = SimRunEngine::Source::Bus;
    else if (source.startsWith(QLatin1String("ALAR"))) {
        plan.source = SimRunEngine::Source::Alarm;
        plan.alarmNumber = source.mid(4).toInt();
    }
    // TRIG:TIM is in seconds, so 0.5 becomes 500 ms.
    plan.intervalMs = m_settings.number(QStringLiteral("TRIG:TIM")) * 1000.0;
    const double count = m_settings.number(QStringLiteral("TRIG:COUN"));
    // Counts of 9.9e37 or more, the SCPI infinity, become -1.
    plan.count = count >= 9.9e37 ? -1 : qint64(count);
    m_engine.start(plan, clockNowMs());
    return QByteArray();
}

QByteArray SimInstrument::onAbort(Command &)
{
    m_engine.abort();
    return QByteArray();
}

QByteArray SimInstrument::onScan(Command &c)
{
    // The query wraps the list in a block. (@101,102) is 10 bytes, so the answer is
    // #210(@101,102), and an empty list gives #13(@).
    if (c.query) {
        QByteArray list = "(@";
        for (int i = 0; i < m_scanList.size(); ++i) {
            if (i)
                list += ',';
            list += QByteArray::number(m_scanList.at(i));
        }
        list += ')';
        return definiteBlock(list);
    }
    QVector<int> channels;
    // Any bad explicit channel rejects the whole list, and the old scan list stays.
    if (!c.hasChannels || !parseChannels(c.args.mid(c.args.lastIndexOf(QLatin1String("(@"))), &channels)) {
        pushError(-224, QStringLiteral("Illegal parameter value; channel not present"));
        return QByteArray();
    }
    // The list is kept in ascending order without repeats, whatever order was given.
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    m_scanList = channels;
    return QByteArray();
}

QByteArray SimInstrument::onScanSize(Command &)
{
    return '+' + QByteArray::number(m_scanList.size());
}

QByteArray SimInstrument::onTransducerType(Command &c)
{
    // The query shows a temperature channel's type from its function: TEMP:TC gives TC, and both
    // thermistor functions give THER. Other channels show the stored setting, and an empty list
    // answers TC.
    if (c.query) {
        QByteArray out;
        for (int i = 0; i < c.channels.size(); ++i) {
            const int ch = c.channels.at(i);
            const QString function = m_settings.value(QStringLiteral("FUNC"), ch);
            if (i)
                out += ',';
            // the instrument names both thermistor wirings THER
            if (function == QLatin1String("TEMP:FTH"))
                out += "THER";
            else
                out += function.startsWith(QLatin1String("TEMP:")) ? function.mid(5).toUtf8()
                                                                   : m_settings.read(c.header, ch).toUtf8();
        }
        return out.isEmpty() ? QByteArrayLiteral("TC") : out;
    }
    // a temperature channel changes its function with the type: only to one its module offers
    QString error;
    // For example, TEMP:TRAN:TYPE tc,(@101) checks the function TEMP:TC against each temperature
    // channel's module.
    const QString function = QStringLiteral("TEMP:") + c.value.trimmed().toUpper();
    for (int ch : qAsConst(c.channels)) {
        if (!m_settings.value(QStringLiteral("FUNC"), ch).startsWith(QLatin1String("TEMP:")))
            continue;
        // a type that is no type at all is the setting's own error, below
        const int rc = m_settings.check(QStringLiteral("FUNC"), function, ch, &error);
        if (rc == kSettingsConflict) {
            pushError(rc, error);
            return QByteArray();
        }
    }
    // onSetting stores the type on every listed channel, temperature or not, with its own checks
    // and errors.
    onSetting(c);
    // Each temperature channel then takes TEMP:<stored type> as its function, so the two settings
    // agree.
    for (int ch : qAsConst(c.channels)) {
        if (m_settings.value(QStringLiteral("FUNC"), ch).startsWith(QLatin1String("TEMP:")))
            m_settings.write(QStringLiteral("FUNC"), QStringLiteral("TEMP:") + m_settings.value(c.header, ch), ch,
                             &error);
    }
    return QByteArray();
}

QByteArray SimInstrument::onStateName(Command &c)
{
    // The value is n or n,"name". The query returns the quoted name. The set form needs a name
    // that, after SimSettings::unquote, has at most 12 characters and no '"'; a missing name also
    // raises -224.
    const int comma = c.value.indexOf(QLatin1Char(','));
    const int n = (comma < 0 ? c.value : c.value.left(comma)).trimmed().toInt();
    if (n < 1 || n > kStateCount) {
        pushError(-222, QStringLiteral("Data out of range"));
        return QByteArrayLiteral("\"\"");
    }
    if (c.query)
        return '"' + m_states.at(n).name.toUtf8() + '"';
    const QString name = SimSettings::unquote(c.value.mid(comma + 1));
    if (comma < 0 || name.size() > 12 || name.contains(QLatin1Char('"'))) {
        pushError(-224, QStringLiteral("Illegal parameter value"));
        return QByteArray();
    }
    m_states[n].name = name;
    return QByteArray();
}

QByteArray SimInstrument::onStateValid(Command &c)
{
    // Answers +1 only for a stored state; an out-of-range number raises -222 and answers +0.
    const int n = c.value.toInt();
    if (n < 1 || n > kStateCount) {
        pushError(-222, QStringLiteral("Data out of range"));
        return QByteArrayLiteral("+0");
    }
    return m_states.at(n).valid ? QByteArrayLiteral("+1") : QByteArrayLiteral("+0");
}

QByteArray SimInstrument::onStateDelete(Command &c)
{
    // Only marks the state as not stored; its name stays.
    const int n = c.value.toInt();
    if (n < 1 || n > kStateCount) {
        pushError(-222, QStringLiteral("Data out of range"));
        return QByteArray();
    }
    m_states[n].valid = false;
    return QByteArray();
}
