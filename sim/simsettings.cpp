/*
 * Keeps the simulated instrument's settings as a table of definitions, built once in the
 * constructor and keyed by canonical header, plus stored values per channel and global, each held
 * in the exact text it is answered with. Lookups expect the key canonicalHeader produces. write
 * and check pass a value through convert (type, range, step, choice and text rules) and then, for
 * the measurement function, through the channel's module offer. read falls back to the
 * definition's default or, for the function, to the first function the channel's module offers,
 * which comes from the lookup given to setModuleLookup. Every change bumps a version counter so
 * callers can cache derived data.
 */
#include "sim/simsettings.h"

#include "sim/simreadingmodel.h"

#include <QPair>

#include <cmath>
#include <utility>

namespace {

// Long forms of the header words the instrument understands.
const QHash<QString, QString> &longForms()
{
    // Built once on first call; a word missing from this table, including one already short,
    // passes through canonicalHeader unchanged, so only these long forms are folded onto their
    // short forms.
    static const QHash<QString, QString> map = {
        {QStringLiteral("VOLTAGE"), QStringLiteral("VOLT")},
        {QStringLiteral("CURRENT"), QStringLiteral("CURR")},
        {QStringLiteral("RESISTANCE"), QStringLiteral("RES")},
        {QStringLiteral("FRESISTANCE"), QStringLiteral("FRES")},
        {QStringLiteral("FREQUENCY"), QStringLiteral("FREQ")},
        {QStringLiteral("PERIOD"), QStringLiteral("PER")},
        {QStringLiteral("TEMPERATURE"), QStringLiteral("TEMP")},
        {QStringLiteral("TRANSDUCER"), QStringLiteral("TRAN")},
        {QStringLiteral("RANGE"), QStringLiteral("RANG")},
        {QStringLiteral("CALCULATE"), QStringLiteral("CALC")},
        {QStringLiteral("SCALE"), QStringLiteral("SCAL")},
        {QStringLiteral("STATE"), QStringLiteral("STAT")},
        {QStringLiteral("STATUS"), QStringLiteral("STAT")},
        {QStringLiteral("FUNCTION"), QStringLiteral("FUNC")},
        {QStringLiteral("OFFSET"), QStringLiteral("OFFS")},
        {QStringLiteral("TRIGGER"), QStringLiteral("TRIG")},
        {QStringLiteral("SOURCE"), QStringLiteral("SOUR")},
        {QStringLiteral("TIMER"), QStringLiteral("TIM")},
        {QStringLiteral("COUNT"), QStringLiteral("COUN")},
        {QStringLiteral("FORMAT"), QStringLiteral("FORM")},
        {QStringLiteral("READING"), QStringLiteral("READ")},
        {QStringLiteral("CHANNEL"), QStringLiteral("CHAN")},
        {QStringLiteral("ALARM"), QStringLiteral("ALAR")},
        {QStringLiteral("ROUTE"), QStringLiteral("ROUT")},
        {QStringLiteral("DELAY"), QStringLiteral("DEL")},
        {QStringLiteral("INPUT"), QStringLiteral("INP")},
        {QStringLiteral("IMPEDANCE"), QStringLiteral("IMP")},
        {QStringLiteral("SYSTEM"), QStringLiteral("SYST")},
        {QStringLiteral("ERROR"), QStringLiteral("ERR")},
        {QStringLiteral("OPERATION"), QStringLiteral("OPER")},
        {QStringLiteral("CONDITION"), QStringLiteral("COND")},
        {QStringLiteral("EVENT"), QStringLiteral("EVEN")},
        {QStringLiteral("INITIATE"), QStringLiteral("INIT")},
        {QStringLiteral("ABORT"), QStringLiteral("ABOR")},
        {QStringLiteral("POINTS"), QStringLiteral("POIN")},
        {QStringLiteral("BANDWIDTH"), QStringLiteral("BAND")},
        {QStringLiteral("MEMORY"), QStringLiteral("MEM")},
        {QStringLiteral("MMEMORY"), QStringLiteral("MMEM")},
        {QStringLiteral("REFERENCE"), QStringLiteral("REF")},
        {QStringLiteral("RJUNCTION"), QStringLiteral("RJUN")},
        {QStringLiteral("GFACTOR"), QStringLiteral("GFAC")},
        {QStringLiteral("POISSON"), QStringLiteral("POIS")},
        {QStringLiteral("EXCITATION"), QStringLiteral("EXC")},
        {QStringLiteral("OCOMPENSATED"), QStringLiteral("OCOM")},
        {QStringLiteral("LABEL"), QStringLiteral("LAB")},
        {QStringLiteral("CHECK"), QStringLiteral("CHEC")},
        {QStringLiteral("LOWER"), QStringLiteral("LOW")},
        {QStringLiteral("ENABLE"), QStringLiteral("ENAB")},
        {QStringLiteral("MONITOR"), QStringLiteral("MON")},
        {QStringLiteral("PERSONA"), QStringLiteral("PERS")},
        {QStringLiteral("MODEL"), QStringLiteral("MOD")},
        {QStringLiteral("DEFAULT"), QStringLiteral("DEF")},
        {QStringLiteral("VALID"), QStringLiteral("VAL")},
        {QStringLiteral("CTYPE"), QStringLiteral("CTYP")},
        {QStringLiteral("RLIMIT"), QStringLiteral("RLIM")},
        {QStringLiteral("SENSE"), QStringLiteral("SENS")},
    };
    return map;
}

// Settings written under one header and read under another.
const QHash<QString, QString> &headerAliases()
{
    // Applied after node rewriting in canonicalHeader, so keys are already short forms; e.g.
    // "SENS:FREQ:VOLT:BAND" becomes "FREQ:VOLT:BAND" and then "FREQ:RANG:LOW", the header
    // buildSpecs defines, so every spelling here shares one stored value.
    static const QHash<QString, QString> map = {
        {QStringLiteral("FREQ:VOLT:BAND"), QStringLiteral("FREQ:RANG:LOW")},
        {QStringLiteral("FREQ:BAND"), QStringLiteral("FREQ:RANG:LOW")},
        {QStringLiteral("FREQ:VOLT:RANG:LOW"), QStringLiteral("FREQ:RANG:LOW")},
        {QStringLiteral("PER:VOLT:BAND"), QStringLiteral("PER:RANG:LOW")},
        {QStringLiteral("PER:BAND"), QStringLiteral("PER:RANG:LOW")},
        {QStringLiteral("PER:VOLT:RANG:LOW"), QStringLiteral("PER:RANG:LOW")},
    };
    return map;
}

bool parseDouble(const QString &text, double *out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok && std::isfinite(v))
        *out = v;
    return ok && std::isfinite(v);
}

} // namespace

SimSettings::SimSettings()
{
    // Fills m_defs, the table that every lookup, conversion, write and read goes through.
    buildSpecs();
}

QString SimSettings::canonicalHeader(const QString &header)
{
    // Static and shared by every instance, keyed by the raw text, so "volt:rang" and "VOLT:RANG"
    // take separate entries that hold the same result.
    static QHash<QString, QString> cache;
    const auto hit = cache.constFind(header);
    if (hit != cache.constEnd())
        return hit.value();

    // Example: ":SENSe:VOLTage:DC:RANGe?" becomes ":SENSE:VOLTAGE:DC:RANGE?", loses the leading
    // colon and the '?', splits into SENSE, VOLTAGE, DC, RANGE, maps to SENS, VOLT, DC, RANG,
    // drops SENS and DC and joins to "VOLT:RANG".
    QString s = header.trimmed().toUpper();
    while (s.startsWith(QLatin1Char(':')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char('?')))
        s.chop(1);
    QStringList parts = s.split(QLatin1Char(':'));
    for (QString &p : parts)
        p = longForms().value(p, p);
    // SENS is dropped only when something follows it; a bare "SENS" stays the whole key.
    if (parts.size() > 1 && parts.first() == QLatin1String("SENS"))
        parts.removeFirst();
    // [:DC] is the default node after VOLT and CURR
    if (parts.size() > 2 && parts.at(1) == QLatin1String("DC")
        && (parts.first() == QLatin1String("VOLT") || parts.first() == QLatin1String("CURR")))
        parts.removeAt(1);
    // The size test above keeps a bare "VOLT:DC" intact; only a DC followed by another node is
    // dropped, so "VOLT:DC:NPLC" and "VOLT:NPLC" meet on one key.
    QString result = parts.join(QLatin1Char(':'));
    result = headerAliases().value(result, result);
    // only short headers are remembered: a client's junk must not pile up
    if (cache.size() < 4096 && header.size() <= 64)
        cache.insert(header, result);
    return result;
}

QByteArray SimSettings::formatNumber(double v)
{
    // Numbers share the readings' text form, so defaults built by makeNumber and values stored by
    // convert look alike.
    return SimReadingModel::formatNumber(v);
}

QString SimSettings::unquote(const QString &text)
{
    // Strips one pair of matching outer quotes, double or single, after trimming; a lone quote or
    // a mixed pair is returned as is, so '  "ab" ' gives ab but "ab' stays "ab'.
    const QString t = text.trimmed();
    if (t.size() >= 2
        && ((t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
            || (t.startsWith(QLatin1Char('\'')) && t.endsWith(QLatin1Char('\'')))))
        return t.mid(1, t.size() - 2);
    return t;
}

void SimSettings::addDef(const QString &header, const SettingDef &def)
{
    // A later definition under the same header replaces an earlier one.
    m_defs.insert(header, def);
}

namespace {

SimSettings::SettingDef makeNumber(double def, double min, double max, bool perChannel = true)
{
    // The default is kept in reply form, formatted like any converted value, so read answers the
    // same text whether or not the setting was written.
    SimSettings::SettingDef s;
    s.kind = SimSettings::Kind::Number;
    s.perChannel = perChannel;
    s.defaultValue = QString::fromLatin1(SimSettings::formatNumber(def));
    s.min = min;
    s.max = max;
    return s;
}

SimSettings::SettingDef makeSteps(double def, const QVector<double> &steps, bool clamps)
{
    // The ±1e300 bounds leave the steps alone to decide what is accepted, since convert uses the
    // step list instead of min and max when one is set.
    SimSettings::SettingDef s = makeNumber(def, -1.0e300, 1.0e300);
    s.steps = steps;
    s.snapClamps = clamps;
    return s;
}

SimSettings::SettingDef makeBool(bool def, bool perChannel = true)
{
    SimSettings::SettingDef s;
    s.kind = SimSettings::Kind::Bool;
    s.perChannel = perChannel;
    // Bool settings hold "1" or "0", the forms convert writes and flag tests.
    s.defaultValue = def ? QStringLiteral("1") : QStringLiteral("0");
    return s;
}

SimSettings::SettingDef makeInteger(qint64 def, double min, double max, bool perChannel = true)
{
    SimSettings::SettingDef s;
    s.kind = SimSettings::Kind::Integer;
    s.perChannel = perChannel;
    // Integers reply with an explicit plus sign, e.g. +5000, matching what convert stores for a
    // written integer.
    s.defaultValue = QStringLiteral("+%1").arg(def);
    s.min = min;
    s.max = max;
    return s;
}

SimSettings::SettingDef makeChoice(const QStringList &choices, const QString &def,
                             const QHash<QString, QString> &aliases = {}, bool perChannel = true)
{
    SimSettings::SettingDef s;
    s.kind = SimSettings::Kind::Choice;
    s.perChannel = perChannel;
    s.choices = choices;
    s.aliases = aliases;
    s.defaultValue = def;
    return s;
}

SimSettings::SettingDef makeQuoted(const QString &def, int maxLength, bool perChannel = true)
{
    SimSettings::SettingDef s;
    s.kind = SimSettings::Kind::Quoted;
    s.perChannel = perChannel;
    // Stored with its quotes, so an empty default replies as "" and value strips them again.
    s.defaultValue = QLatin1Char('"') + def + QLatin1Char('"');
    s.maxLength = maxLength;
    return s;
}

} // namespace

void SimSettings::buildSpecs()
{
    // Step tables must stay ascending: convert takes the first step at or above the requested
    // magnitude.
    const QVector<double> voltRanges = {0.1, 1, 10, 100, 300};
    const QVector<double> resRanges = {1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const QVector<double> capRanges = {1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4};
    const QVector<double> currRanges = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1};
    const QVector<double> bands = {3, 20, 200};
    const QVector<double> nplcs = {0.02, 0.2, 1, 2, 10, 20, 100, 200};

    struct RangeHeader { const char *prefix; QVector<double> ranges; double def; };
    const QVector<RangeHeader> rangeHeaders = {
        {"VOLT", voltRanges, 10}, {"VOLT:AC", voltRanges, 10}, {"PER:VOLT", voltRanges, 10},
        {"FREQ:VOLT", voltRanges, 10}, {"STR:VOLT", voltRanges, 0.1}, {"RES", resRanges, 1e4},
        {"FRES", resRanges, 1e4}, {"CAP", capRanges, 1e-6}, {"CURR", currRanges, 0.1},
        {"CURR:AC", currRanges, 0.1},
    };
    // Each prefix gets a stepped range that rejects values above its top step and an auto-range
    // flag that starts on; e.g. VOLT gives VOLT:RANG and VOLT:RANG:AUTO.
    for (const RangeHeader &r : rangeHeaders) {
        const QString p = QString::fromLatin1(r.prefix);
        addDef(p + QStringLiteral(":RANG"), makeSteps(r.def, r.ranges, false));
        addDef(p + QStringLiteral(":RANG:AUTO"), makeBool(true));
    }
    // These steps snap upward and clamp: 0.5 becomes 1 and 500 becomes 200.
    for (const char *p : {"VOLT", "RES", "FRES", "TEMP", "STR", "CURR"})
        addDef(QString::fromLatin1(p) + QStringLiteral(":NPLC"), makeSteps(1, nplcs, true));
    // FREQ:RANG:LOW and PER:RANG:LOW are the targets of headerAliases, so the BAND spellings land
    // here; 50 snaps to 200 and anything above 200 clamps to 200.
    for (const char *h : {"VOLT:AC:BAND", "CURR:AC:BAND", "FREQ:RANG:LOW", "PER:RANG:LOW"})
        addDef(QString::fromLatin1(h), makeSteps(20, bands, true));
    addDef(QStringLiteral("RES:OCOM"), makeBool(false));
    addDef(QStringLiteral("FRES:OCOM"), makeBool(false));
    addDef(QStringLiteral("INP:IMP:AUTO"), makeBool(false));
    addDef(QStringLiteral("VOLT:REF"), makeNumber(0, -1000, 1000));
    addDef(QStringLiteral("ROUT:CHAN:DEL"), makeNumber(0, 0, 60));
    addDef(QStringLiteral("ROUT:CHAN:DEL:AUTO"), makeBool(true));
    // Labels hold up to 18 characters and may not contain double quotes, commas or semicolons.
    addDef(QStringLiteral("ROUT:CHAN:LAB"), makeQuoted(QString(), 18));
    // Aliases map the long spellings onto the stored short ones: "cel" is upper-cased to CEL and
    // stored as C.
    addDef(QStringLiteral("UNIT:TEMP"),
            makeChoice({QStringLiteral("C"), QStringLiteral("F"), QStringLiteral("K")}, QStringLiteral("C"),
                       {{QStringLiteral("CEL"), QStringLiteral("C")},
                        {QStringLiteral("FAR"), QStringLiteral("F")},
                        {QStringLiteral("KEL"), QStringLiteral("K")}}));

    // transducers
    addDef(QStringLiteral("TEMP:TRAN:TYPE"),
            makeChoice({QStringLiteral("TC"), QStringLiteral("RTD"), QStringLiteral("FRTD"),
                        QStringLiteral("THER"), QStringLiteral("FTH")},
                       QStringLiteral("TC")));
    addDef(QStringLiteral("TEMP:TRAN:TC:TYPE"),
            makeChoice({QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("J"), QStringLiteral("K"),
                        QStringLiteral("N"), QStringLiteral("R"), QStringLiteral("S"), QStringLiteral("T")},
                       QStringLiteral("J")));
    // Integers with steps must equal a listed step after rounding: 5000.4 is stored as +5000, 4000
    // fails with -224, and MIN and MAX pick 2252 and 10000 from the steps.
    for (const char *t : {"THER", "FTH"}) {
        SettingDef s = makeInteger(5000, 2252, 10000);
        s.steps = {2252, 5000, 10000};
        addDef(QStringLiteral("TEMP:TRAN:%1:TYPE").arg(QLatin1String(t)), s);
    }
    // Only 85 and 91 pass for these types; the RES entry is a plain number held between 49 and
    // 2100.
    for (const char *t : {"RTD", "FRTD"}) {
        SettingDef s = makeInteger(85, 85, 91);
        s.steps = {85, 91};
        addDef(QStringLiteral("TEMP:TRAN:%1:TYPE").arg(QLatin1String(t)), s);
        addDef(QStringLiteral("TEMP:TRAN:%1:RES").arg(QLatin1String(t)), makeNumber(100, 49, 2100));
    }
    for (const char *t : {"TC", "RTD", "FRTD", "THER", "FTH"})
        addDef(QStringLiteral("TEMP:TRAN:%1:REF").arg(QLatin1String(t)), makeBool(false));
    addDef(QStringLiteral("TEMP:TRAN:TC:CHEC"), makeBool(false));
    addDef(QStringLiteral("TEMP:TRAN:TC:RJUN:TYPE"),
            makeChoice({QStringLiteral("INT"), QStringLiteral("FIX"), QStringLiteral("EXT")}, QStringLiteral("INT"),
                       {{QStringLiteral("INTERNAL"), QStringLiteral("INT")},
                        {QStringLiteral("FIXED"), QStringLiteral("FIX")},
                        {QStringLiteral("EXTERNAL"), QStringLiteral("EXT")}}));
    addDef(QStringLiteral("TEMP:TRAN:TC:RJUN"), makeNumber(0, -20, 80));

    // strain
    addDef(QStringLiteral("STR:GFAC"), makeNumber(2, 0.5, 5));
    addDef(QStringLiteral("STR:RES"), makeNumber(120, 80, 1100));
    addDef(QStringLiteral("STR:POIS"), makeNumber(0.3, -0.999, 0.5));
    addDef(QStringLiteral("STR:EXC"), makeNumber(5, 0.9, 12));

    // scaling
    addDef(QStringLiteral("CALC:SCAL:GAIN"), makeNumber(1, -1e15, 1e15));
    addDef(QStringLiteral("CALC:SCAL:OFFS"), makeNumber(0, -1e15, 1e15));
    addDef(QStringLiteral("CALC:SCAL:STAT"), makeBool(false));
    {
        // a blank in the unit would split the reading's first field
        SettingDef s = makeQuoted(QString(), 4);
        s.noBlanks = true;
        addDef(QStringLiteral("CALC:SCAL:UNIT"), s);
    }
    addDef(QStringLiteral("CALC:SCAL:FUNC"),
            makeChoice({QStringLiteral("SCAL"), QStringLiteral("PCT"), QStringLiteral("DBM"), QStringLiteral("DB")},
                       QStringLiteral("SCAL")));
    addDef(QStringLiteral("CALC:SCAL:REF"), makeNumber(0, -1e15, 1e15));
    addDef(QStringLiteral("CALC:SCAL:REF:AUTO"), makeBool(false));
    addDef(QStringLiteral("CALC:SCAL:DBM:REF"), makeNumber(600, 50, 8000));
    addDef(QStringLiteral("CALC:SCAL:DB:REF"), makeNumber(0, -200, 200));

    // the measurement function, answered in quotes
    {
        // FUNC answers in quotes; its aliases fold DC forms and bare family names onto listed
        // choices, e.g. TEMP becomes TEMP:TC. perChannel keeps its default of true, which
        // convertFor requires before checking the channel's offer.
        SettingDef s;
        s.kind = Kind::QuotedChoice;
        s.choices = QStringList{
            QStringLiteral("VOLT"), QStringLiteral("VOLT:AC"), QStringLiteral("PER"), QStringLiteral("FREQ"),
            QStringLiteral("RES"), QStringLiteral("FRES"), QStringLiteral("TEMP:TC"), QStringLiteral("TEMP:RTD"),
            QStringLiteral("TEMP:FRTD"), QStringLiteral("TEMP:THER"), QStringLiteral("TEMP:FTH"),
            QStringLiteral("CAP"), QStringLiteral("DIOD"), QStringLiteral("STR:DIR"), QStringLiteral("STR:FDIR"),
            QStringLiteral("STR:QUAR"), QStringLiteral("STR:HALF:BEND"), QStringLiteral("STR:HALF:POIS"),
            QStringLiteral("STR:FULL:BEND"), QStringLiteral("STR:FULL:POIS"), QStringLiteral("STR:FULL:BEND:POIS"),
            QStringLiteral("CURR"), QStringLiteral("CURR:AC")};
        s.aliases = {{QStringLiteral("VOLT:DC"), QStringLiteral("VOLT")},
                     {QStringLiteral("CURR:DC"), QStringLiteral("CURR")},
                     {QStringLiteral("TEMP"), QStringLiteral("TEMP:TC")},
                     {QStringLiteral("FREQ:VOLT"), QStringLiteral("FREQ")},
                     {QStringLiteral("PER:VOLT"), QStringLiteral("PER")}};
        // defaultFor replaces this default on a channel whose module lists functions but not VOLT.
        s.defaultValue = QStringLiteral("\"VOLT\"");
        addDef(QStringLiteral("FUNC"), s);
    }

    // global: trigger, reading format, logging, monitor
    addDef(QStringLiteral("TRIG:SOUR"),
            makeChoice({QStringLiteral("IMM"), QStringLiteral("TIM"), QStringLiteral("EXT"), QStringLiteral("BUS"),
                        QStringLiteral("ALAR1"), QStringLiteral("ALAR2"), QStringLiteral("ALAR3"),
                        QStringLiteral("ALAR4")},
                       QStringLiteral("IMM"),
                       {{QStringLiteral("IMMEDIATE"), QStringLiteral("IMM")},
                        {QStringLiteral("TIMER"), QStringLiteral("TIM")},
                        {QStringLiteral("EXTERNAL"), QStringLiteral("EXT")},
                        {QStringLiteral("ALARM1"), QStringLiteral("ALAR1")},
                        {QStringLiteral("ALARM2"), QStringLiteral("ALAR2")},
                        {QStringLiteral("ALARM3"), QStringLiteral("ALAR3")},
                        {QStringLiteral("ALARM4"), QStringLiteral("ALAR4")}},
                       false));
    // Global settings (last argument false) live in m_global and ignore the channel in write and
    // read.
    addDef(QStringLiteral("TRIG:TIM"), makeNumber(1, 0, 360000, false));
    {
        // A count from 1 to 1e9, or INF, which convert stores as +9.9E+37; any number at or above
        // 9.9e37 is stored the same way.
        SettingDef s = makeInteger(1, 1, 1.0e9, false);
        s.allowInfinite = true;
        addDef(QStringLiteral("TRIG:COUN"), s);
    }
    for (const char *h : {"FORM:READ:ALAR", "FORM:READ:CHAN", "FORM:READ:TIME", "FORM:READ:UNIT"})
        addDef(QString::fromLatin1(h), makeBool(false, false));
    addDef(QStringLiteral("FORM:READ:TIME:TYPE"),
            makeChoice({QStringLiteral("ABS"), QStringLiteral("REL")}, QStringLiteral("ABS"),
                       {{QStringLiteral("ABSOLUTE"), QStringLiteral("ABS")},
                        {QStringLiteral("RELATIVE"), QStringLiteral("REL")}},
                       false));
    addDef(QStringLiteral("MMEM:LOG:ENAB"), makeBool(false, false));
    addDef(QStringLiteral("MMEM:FORM:READ:RLIM"), makeBool(true, false));
    addDef(QStringLiteral("MMEM:FORM:READ:RLIM:COUN"), makeInteger(65536, 1, 1.0e7, false));
    addDef(QStringLiteral("ROUT:MON:STAT"), makeBool(false, false));
}

// Returns a pointer into m_defs, or null for a header with no definition; the header is not
// canonicalized here, so callers must pass the canonical form.
const SimSettings::SettingDef *SimSettings::settingDef(const QString &canonical) const
{
    const auto it = m_defs.constFind(canonical);
    return it == m_defs.constEnd() ? nullptr : &it.value();
}

// Turns a client's parameter into the stored reply form or a negative error code; it never touches
// stored values, so check and write share it.
int SimSettings::convert(const SettingDef &def, const QString &value, QString *out, QString *error) const
{
    const QString v = value.trimmed();
    const QString upper = v.toUpper();
    switch (def.kind) {
    // Only ON, OFF, 1 and 0 are taken, in any case; "2" or "TRUE" give -224.
    case Kind::Bool:
        if (upper == QLatin1String("ON") || upper == QLatin1String("1")) {
            *out = QStringLiteral("1");
            return 0;
        }
        if (upper == QLatin1String("OFF") || upper == QLatin1String("0")) {
            *out = QStringLiteral("0");
            return 0;
        }
        *error = QStringLiteral("Illegal parameter value");
        return -224;
    case Kind::Number:
    case Kind::Integer: {
        // DEF returns the definition's default as is, skipping the range and step checks.
        if (upper == QLatin1String("DEF") || upper == QLatin1String("DEFAULT")) {
            *out = def.defaultValue;
            return 0;
        }
        if (def.allowInfinite && (upper == QLatin1String("INF") || upper == QLatin1String("INFINITY"))) {
            *out = QStringLiteral("+9.9E+37");
            return 0;
        }
        double d = 0;
        // MIN and MAX come from the step list when there is one, else from the bounds, and still
        // pass the checks below, so MIN on VOLT:RANG stores 0.1.
        if (upper == QLatin1String("MIN") || upper == QLatin1String("MINIMUM"))
            d = def.steps.isEmpty() ? def.min : def.steps.first();
        else if (upper == QLatin1String("MAX") || upper == QLatin1String("MAXIMUM"))
            d = def.steps.isEmpty() ? def.max : def.steps.last();
        else if (!parseDouble(v, &d)) {
            *error = QStringLiteral("Invalid number");
            return -128;
        }
        // Tested before the range check, so an infinite count is not rejected as larger than 1e9.
        if (def.allowInfinite && d >= 9.9e37) {
            *out = QStringLiteral("+9.9E+37");
            return 0;
        }
        // Integer steps are exact values, not snapping targets: the rounded number must be in the
        // list.
        if (def.kind == Kind::Integer && !def.steps.isEmpty()) {
            if (!def.steps.contains(std::round(d))) {
                *error = QStringLiteral("Illegal parameter value");
                return -224;
            }
        } else if (!def.steps.isEmpty()) {
            // Snapping uses the magnitude, so -5 on VOLT:RANG stores 10 just as 5 does; the factor
            // 1 - 1e-9 lets a value a hair above a step, such as 1.0000000001, still take that
            // step.
            const double a = std::fabs(d);
            double chosen = -1;
            for (double step : def.steps) {
                if (step >= a * (1.0 - 1e-9)) {
                    chosen = step;
                    break;
                }
            }
            // Above the top step: an error for ranges, the top step for clamping lists such as
            // NPLC and the bands.
            if (chosen < 0) {
                if (!def.snapClamps) {
                    *error = QStringLiteral("Data out of range");
                    return -222;
                }
                chosen = def.steps.last();
            }
            d = chosen;
        } else if (d < def.min || d > def.max) {
            *error = QStringLiteral("Data out of range");
            return -222;
        }
        // Integers round to the nearest whole number with a plus sign: 2.6 on TRIG:COUN is stored
        // as +3.
        if (def.kind == Kind::Integer)
            *out = QStringLiteral("+%1").arg(qint64(std::llround(d)));
        else
            *out = QString::fromLatin1(formatNumber(d));
        return 0;
    }
    case Kind::Choice:
    case Kind::QuotedChoice: {
        // Quoted choices accept text with or without quotes; e.g. 'volt:dc' becomes VOLT:DC, the
        // alias turns it into VOLT, and the stored reply is "VOLT".
        QString c = def.kind == Kind::QuotedChoice ? unquote(v).toUpper() : upper;
        c = def.aliases.value(c, c);
        if (!def.choices.contains(c)) {
            *error = QStringLiteral("Illegal parameter value");
            return -224;
        }
        *out = def.kind == Kind::QuotedChoice ? QLatin1Char('"') + c + QLatin1Char('"') : c;
        return 0;
    }
    case Kind::Quoted: {
        // Text without matching outer quotes is taken as is; embedded double quotes, commas and
        // semicolons are refused, blanks too where noBlanks is set, and a maxLength of -1 sets no
        // length limit.
        const QString text = unquote(v);
        const bool bad = text.contains(QLatin1Char('"')) || text.contains(QLatin1Char(','))
                         || text.contains(QLatin1Char(';')) || (def.noBlanks && text.contains(QLatin1Char(' ')));
        if ((def.maxLength >= 0 && text.size() > def.maxLength) || bad) {
            *error = QStringLiteral("Illegal parameter value");
            return -224;
        }
        *out = QLatin1Char('"') + text + QLatin1Char('"');
        return 0;
    }
    }
    // Reached only for a kind the switch does not list.
    return -224;
}

namespace {

const QString kFunctionHeader = QStringLiteral("FUNC");

// Reply form of each measurement function, in the order the modules list them:
// thermocouples and thermistors share one function per family.
const char *const kFunctions[] = {
    "VOLT", "VOLT:AC", "PER", "FREQ", "RES", "FRES",
    "TEMP:TC", "TEMP:TC", "TEMP:TC", "TEMP:TC", "TEMP:TC", "TEMP:TC", "TEMP:TC", "TEMP:TC",
    "TEMP:RTD", "TEMP:FRTD", "TEMP:THER", "TEMP:THER", "TEMP:THER", "TEMP:FTH", "TEMP:FTH", "TEMP:FTH",
    "CAP", "DIOD", "STR:DIR", "STR:FDIR", "STR:QUAR", "STR:HALF:BEND", "STR:HALF:POIS",
    "STR:FULL:BEND", "STR:FULL:POIS", "STR:FULL:BEND:POIS", "CURR", "CURR:AC",
};

// One row of the offer table: channels firstChannel..lastChannel of moduleType offer the
// kFunctions entries named by each inclusive index span.
struct ModuleOffer
{
    int moduleType;
    int firstChannel;
    int lastChannel;
    QVector<QPair<int, int>> spans; // first..last into kFunctions
};

const QVector<ModuleOffer> &moduleOffers()
{
    // The second bank of the 16- and 22-channel modules is the sense half of
    // the first: no four-wire function there.
    const QVector<QPair<int, int>> secondBank = {{0, 4}, {6, 14}, {16, 18}, {22, 24}, {26, 31}};
    // A channel matches a row by type and channel range; e.g. type 1 channel 21 falls in the
    // 21..22 row and offers CURR and CURR:AC, while type 1 channel 12 takes secondBank, which
    // leaves out FRES, TEMP:FRTD, TEMP:FTH and STR:FDIR.
    static const QVector<ModuleOffer> offers = {
        {0, 1, 10, {{0, 13}, {26, 31}}},
        {0, 11, 20, {{0, 4}, {6, 13}, {26, 31}}},
        {1, 1, 10, {{0, 31}}},
        {1, 11, 20, secondBank},
        {1, 21, 22, {{32, 33}}},
        {2, 1, 8, {{0, 31}}},
        {2, 9, 16, secondBank},
        {8, 1, 40, {{0, 4}, {14, 14}, {16, 18}, {22, 24}, {26, 31}}},
        {14, 1, 8, {{32, 33}}},
        {15, 1, 8, {{0, 1}}},
        {16, 1, 8, {{0, 1}}},
    };
    return offers;
}

} // namespace

// Walks every matching row and span in order, keeping the first occurrence of each name, so the
// eight TEMP:TC entries appear once and module order is kept; a type or channel with no row gives
// an empty list.
QStringList SimSettings::offeredFunctions(int moduleType, int n)
{
    QStringList names;
    for (const ModuleOffer &offer : moduleOffers()) {
        if (offer.moduleType != moduleType || n < offer.firstChannel || n > offer.lastChannel)
            continue;
        for (const auto &span : offer.spans) {
            for (int f = span.first; f <= span.second; ++f) {
                const QString name = QString::fromLatin1(kFunctions[f]);
                if (!names.contains(name))
                    names << name;
            }
        }
    }
    return names;
}

void SimSettings::setModuleLookup(std::function<int(int slot)> moduleOf)
{
    m_moduleOf = std::move(moduleOf);
    // The version moves because FUNC defaults and offer checks follow the lookup.
    ++m_version;
}

QStringList SimSettings::channelFunctions(int channel) const
{
    // With no lookup, or for channel 0 (the global channel), no offer applies: any function is
    // accepted and VOLT stays the default.
    if (!m_moduleOf || channel <= 0)
        return {};
    // each read of a default asks, so the offers of a channel are kept
    static QHash<int, QStringList> cache;
    // The hundreds are the slot and the remainder the channel on it: channel 213 asks for slot 2,
    // channel 13.
    const int moduleType = m_moduleOf(channel / 100);
    // The key packs module type and channel number: with type 2, channel 213 gives 313, and a type
    // of -1 maps to 0..99. The static cache is never cleared, which holds because offeredFunctions
    // depends only on these two numbers.
    const int key = (moduleType + 1) * 100 + channel % 100;
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(key, offeredFunctions(moduleType, channel % 100));
    return it.value();
}

QString SimSettings::defaultFor(const QString &canonical, const SettingDef &def, int channel) const
{
    // Only FUNC has a channel-dependent default; every other setting answers its table default.
    if (canonical != kFunctionHeader)
        return def.defaultValue;
    const QStringList offered = channelFunctions(channel);
    // VOLT stays the default wherever it is offered or nothing is listed; otherwise the module's
    // first function is used, e.g. "CURR" on a type 14 channel.
    if (offered.isEmpty() || offered.contains(QStringLiteral("VOLT")))
        return def.defaultValue;
    return QLatin1Char('"') + offered.first() + QLatin1Char('"');
}

int SimSettings::convertFor(const QString &canonical, const QString &value, int channel, QString *out,
                            QString *error) const
{
    const SettingDef *s = settingDef(canonical);
    if (!s) {
        *error = QStringLiteral("Undefined header");
        return -113;
    }
    // convert runs first so the offer check sees the canonical function, not the client's
    // spelling.
    const int rc = convert(*s, value, out, error);
    if (rc != 0)
        return rc;
    if (canonical == kFunctionHeader && s->perChannel) {
        const QStringList offered = channelFunctions(channel);
        // An empty offer means the module lists none, so any function passes; the stored value
        // carries quotes, which unquote removes before comparing with the bare names.
        if (!offered.isEmpty() && !offered.contains(unquote(*out))) {
            *error = QStringLiteral("Settings conflict; function not offered on this channel");
            return -221;
        }
    }
    return 0;
}

int SimSettings::check(const QString &canonical, const QString &value, int channel, QString *error) const
{
    QString converted;
    // Runs the full validation, including the channel's function offer, then drops the converted
    // text.
    return convertFor(canonical, value, channel, &converted, error);
}

int SimSettings::write(const QString &canonical, const QString &value, int channel, QString *error)
{
    QString converted;
    const int rc = convertFor(canonical, value, channel, &converted, error);
    if (rc != 0)
        return rc;
    // Not null here: convertFor returned 0, which it does only for a defined header.
    const SettingDef *s = settingDef(canonical);
    // Per-channel values go under the given channel, global ones ignore it; a value equal to the
    // default is still stored.
    if (s->perChannel)
        m_channels[channel].insert(canonical, converted);
    else
        m_global.insert(canonical, converted);
    ++m_version;
    return 0;
}

QString SimSettings::read(const QString &canonical, int channel) const
{
    const SettingDef *s = settingDef(canonical);
    // An unknown header reads as an empty string rather than an error.
    if (!s)
        return QString();
    if (s->perChannel) {
        const auto ch = m_channels.constFind(channel);
        if (ch != m_channels.constEnd()) {
            const auto it = ch->constFind(canonical);
            if (it != ch->constEnd())
                return it.value();
        }
        // Nothing written for this channel: the default, which for FUNC depends on the channel's
        // module.
        return defaultFor(canonical, *s, channel);
    }
    // Global settings ignore the channel argument.
    return m_global.value(canonical, s->defaultValue);
}

QString SimSettings::value(const QString &canonical, int channel) const
{
    const SettingDef *s = settingDef(canonical);
    if (!s)
        return QString();
    const QString r = read(canonical, channel);
    // Strips the reply quotes from quoted kinds, so FUNC reads as VOLT and an empty label as an
    // empty string.
    return s->kind == Kind::Quoted || s->kind == Kind::QuotedChoice ? unquote(r) : r;
}

double SimSettings::number(const QString &canonical, int channel) const
{
    // Parses the reply form: Bool gives 1 or 0, an infinite count 9.9e37, and text that is not a
    // number 0.
    return read(canonical, channel).toDouble();
}

bool SimSettings::flag(const QString &canonical, int channel) const
{
    // True only for the stored "1", which convert writes for ON and 1.
    return read(canonical, channel) == QLatin1String("1");
}

void SimSettings::clearChannels(int first, int last)
{
    // Both ends are inclusive and compared with the channel keys as stored, so clearChannels(201,
    // 299) forgets every channel of slot 2, whose reads then fall back to defaults.
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        if (it.key() >= first && it.key() <= last)
            it = m_channels.erase(it);
        else
            ++it;
    }
    ++m_version;
}

void SimSettings::reset()
{
    // Clears stored values only; definitions and the module lookup stay, so every read returns
    // defaults.
    m_channels.clear();
    m_global.clear();
    ++m_version;
}

SimSettings::Snapshot SimSettings::snapshot() const
{
    // Copies both value maps, but not the module lookup or the version.
    return Snapshot{m_channels, m_global};
}

void SimSettings::restore(const Snapshot &snapshot)
{
    m_channels = snapshot.channels;
    m_global = snapshot.global;
    // Bumped like any other change, since the restored values may differ from what was cached
    // against the current version.
    ++m_version;
}
