// Module facts: module type from the model text, channel counts, four-wire
// pairing and the functions each channel offers, for this build's slot count.
#include <QtTest>

#include "instrument/commfunc.h"
#include "instrument/sharedstate.h"

namespace {

// "0-4,14,22-24" -> {0,1,2,3,4,14,22,23,24}
QList<int> measTypes(const QString &ranges)
{
    // Each comma-separated part is one number or an inclusive "first-last" range, so "22-24" adds
    // 22, 23 and 24. An empty string adds nothing, which is how the tables below expect no
    // functions at all.
    QList<int> result;
    for (const QString &part : ranges.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // For a part with no dash, section 0 and section -1 are both the whole part, so first
        // equals last and one value is added.
        const int first = part.section(QLatin1Char('-'), 0, 0).toInt();
        const int last = part.section(QLatin1Char('-'), -1).toInt();
        for (int f = first; f <= last; ++f)
            result << f;
    }
    return result;
}

// Any name that functionIndex does not recognise becomes -1. The comparison then never depends on
// what functionIndex returns for an unknown name, and -1 cannot equal any index that measTypes
// produces.
QList<int> toMeasTypes(const QStringList &names)
{
    QList<int> result;
    for (const QString &name : names) {
        bool known = false;
        result << CommFunc::instance()->functionIndex(name, &known);
        if (!known)
            result.last() = -1;
    }
    return result;
}

// Fills all three per-slot arrays the way a detected module would. The last channel index is taken
// from CommFunc itself, so the slot stays consistent with the module type.
void placeModule(int slot, int moduleType)
{
    slotPresent[slot] = true;
    slotModuleType[slot] = moduleType;
    slotLastChannelIndex[slot] = CommFunc::lastChannelIndex(moduleType);
}

} // namespace

// Each _data slot supplies rows to the test slot of the same name, which reads them with QFETCH.
// init() clears the shared slot state before the tests run.
class TestModuleFacts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void moduleTypeFromModel_data();
    void moduleTypeFromModel();
    void lastChannelIndex_data();
    void lastChannelIndex();
    void moduleName_data();
    void moduleName();
    void pairedChannelOffset_data();
    void pairedChannelOffset();
    void noPairingWithoutModule_data();
    void noPairingWithoutModule();
    void offerings_data();
    void offerings();
    void placeholderOfferings_data();
    void placeholderOfferings();
    void partnerLacksFourWire_data();
    void partnerLacksFourWire();
    void offeringIgnoresPresence();
    void displayNamesRoundTrip();
};

// The slot arrays are shared state, so without this reset a module placed by one test would stay
// visible to the next.
void TestModuleFacts::init()
{
    slotPresent.fill(false);
    slotModuleType.fill(0);
    slotLastChannelIndex.fill(0);
}

// Every expected value equals the first digit run's value modulo 1000: "6012" gives 12 and
// "2147483647" gives 647. A run whose value does not fit an int gives -1, as does a model with no
// digits.
void TestModuleFacts::moduleTypeFromModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("moduleType");

    QTest::newRow("type 12") << QStringLiteral("LGX6012") << 12;
    QTest::newRow("type 8") << QStringLiteral("LGX6008") << 8;
    QTest::newRow("type 0") << QStringLiteral("LGX6000") << 0;
    QTest::newRow("suffix after the number") << QStringLiteral("LGX6016-B") << 16;
    QTest::newRow("first run of digits only") << QStringLiteral("X12Y34") << 12;
    QTest::newRow("prefix alone") << QStringLiteral("LGX60") << 60;
    QTest::newRow("three-digit number") << QStringLiteral("LGX60112") << 112;
    QTest::newRow("no digits") << QStringLiteral("LGX") << -1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("longer than an int") << QStringLiteral("LGX6099999999999") << -1;
    QTest::newRow("largest int") << QStringLiteral("M2147483647") << 647;
    QTest::newRow("leading zeros") << QStringLiteral("M0000000000006005") << 5;
}

void TestModuleFacts::moduleTypeFromModel()
{
    QFETCH(QString, model);
    QFETCH(int, moduleType);

    QCOMPARE(CommFunc::moduleTypeFromModel(model), moduleType);
}

// Type -1 gives -1, so a module with no digits has zero channels. Types outside the table give 0,
// which means one channel.
void TestModuleFacts::lastChannelIndex_data()
{
    QTest::addColumn<int>("moduleType");
    QTest::addColumn<int>("last");

    QTest::newRow("no digits in the model") << -1 << -1;
    QTest::newRow("single channel") << 13 << 0;
    QTest::newRow("largest module") << 8 << 39;
    QTest::newRow("last known type") << 16 << 7;
    QTest::newRow("below the table") << -2 << 0;
    QTest::newRow("above the table") << 17 << 0;
    QTest::newRow("from a long model number") << 647 << 0;
}

void TestModuleFacts::lastChannelIndex()
{
    QFETCH(int, moduleType);
    QFETCH(int, last);

    QCOMPARE(CommFunc::lastChannelIndex(moduleType), last);
}

// The name is "LGX60", then the type padded to two digits, then the channel count
// (lastChannelIndex + 1) padded to two digits. Type -1 therefore shows "-1" and "00", and 112
// keeps all three digits.
void TestModuleFacts::moduleName_data()
{
    QTest::addColumn<int>("moduleType");
    QTest::addColumn<QString>("name");

    QTest::newRow("40 channels") << 8 << QStringLiteral("LGX6008:40-Channel Armature Multiplexer");
    QTest::newRow("two channels, padded") << 5 << QStringLiteral("LGX6005:02-Channel Armature Multiplexer");
    QTest::newRow("one channel") << 13 << QStringLiteral("LGX6013:01-Channel Armature Multiplexer");
    QTest::newRow("type 0") << 0 << QStringLiteral("LGX6000:20-Channel Armature Multiplexer");
    QTest::newRow("no digits") << -1 << QStringLiteral("LGX60-1:00-Channel Armature Multiplexer");
    QTest::newRow("unknown type") << 17 << QStringLiteral("LGX6017:01-Channel Armature Multiplexer");
    QTest::newRow("three digits") << 112 << QStringLiteral("LGX60112:01-Channel Armature Multiplexer");
}

void TestModuleFacts::moduleName()
{
    QFETCH(int, moduleType);
    QFETCH(QString, name);

    QCOMPARE(CommFunc::moduleName(moduleType), name);
}

// The offset is half the channel count of the paired bank. Type 1 pairs only its 20 voltage
// channels and leaves out its two current channels, so its offset is 10, not 11. Types with one
// channel, no channels or an unknown type give 1.
void TestModuleFacts::pairedChannelOffset_data()
{
    QTest::addColumn<int>("moduleType");
    QTest::addColumn<int>("offset");

    QTest::newRow("no digits") << -1 << 1;
    QTest::newRow("20 channels") << 0 << 10;
    QTest::newRow("20 + 2 current channels") << 1 << 10;
    QTest::newRow("16 channels") << 2 << 8;
    QTest::newRow("32 channels") << 4 << 16;
    QTest::newRow("2 channels") << 5 << 1;
    QTest::newRow("40 channels") << 8 << 20;
    QTest::newRow("12 channels") << 10 << 6;
    QTest::newRow("1 channel") << 13 << 1;
    QTest::newRow("8 channels") << 16 << 4;
    QTest::newRow("unknown type") << 17 << 1;
    QTest::newRow("negative unknown type") << -5 << 1;
}

void TestModuleFacts::pairedChannelOffset()
{
    QFETCH(int, moduleType);
    QFETCH(int, offset);

    // Both the first and the last slot are tried so the slot index is checked at both ends of the
    // arrays. init() clears the earlier slot so that only this slot holds a module.
    for (const int slot : {1, SLOT_COUNT}) {
        init();
        placeModule(slot, moduleType);
        QCOMPARE(CommFunc::pairedChannelOffset(quint8(slot)), offset);
        // Every primary's partner lies on the same module, except where the
        // module is too small to pair at all.
        const int channels = CommFunc::lastChannelIndex(moduleType) + 1;
        // Sizes under two and types outside -1..16 cannot hold a partner. For type 8 the check is
        // 2 * 20 <= 40.
        if (channels >= 2 && moduleType >= -1 && moduleType <= 16)
            QVERIFY(2 * offset <= channels);
    }
}

// With present true, the slot under test is out of range while every valid slot holds a module.
// With present false, the slot is valid but left empty.
void TestModuleFacts::noPairingWithoutModule_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("present");

    QTest::newRow("empty first slot") << 1 << false;
    QTest::newRow("empty last slot") << int(SLOT_COUNT) << false;
    QTest::newRow("slot 0") << 0 << true;
    QTest::newRow("past the last slot") << SLOT_COUNT + 1 << true;
    QTest::newRow("largest 8-bit slot") << 255 << true;
}

void TestModuleFacts::noPairingWithoutModule()
{
    QFETCH(int, slot);
    QFETCH(bool, present);

    // Modules everywhere else, so only the slot's own state can decide.
    for (int s = 1; s <= SLOT_COUNT; ++s) {
        if (s != slot || present)
            placeModule(s, 0);
    }
    // A present type 0 module would pair at offset 10, so a result of 0 shows that absence alone
    // decides the outcome.
    if (!present)
        slotModuleType[slot] = 0;
    QCOMPARE(CommFunc::pairedChannelOffset(quint8(slot)), 0);
}

// n is the channel number within the module, numbered from 1. Channels 1..offset form the first
// bank and the next offset channels are their partners. Each second-bank set is the first-bank set
// without the functions that partnerLacksFourWire treats as four-wire.
void TestModuleFacts::offerings_data()
{
    QTest::addColumn<int>("moduleType");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("offered");

    const QString all = QStringLiteral("0-31");
    const QString senseBank = QStringLiteral("0-4,6-14,16-18,22-24,26-31");
    QTest::newRow("type 0 first channel") << 0 << 1 << QStringLiteral("0-13,26-31");
    QTest::newRow("type 0 end of first bank") << 0 << 10 << QStringLiteral("0-13,26-31");
    QTest::newRow("type 0 start of second bank") << 0 << 11 << QStringLiteral("0-4,6-13,26-31");
    QTest::newRow("type 0 channel 15") << 0 << 15 << QStringLiteral("0-4,6-13,26-31");
    QTest::newRow("type 0 last channel") << 0 << 20 << QStringLiteral("0-4,6-13,26-31");
    QTest::newRow("type 0 past the module") << 0 << 21 << QString();
    QTest::newRow("type 0 channel 0") << 0 << 0 << QString();
    QTest::newRow("type 1 end of first bank") << 1 << 10 << all;
    QTest::newRow("type 1 start of second bank") << 1 << 11 << senseBank;
    QTest::newRow("type 1 end of second bank") << 1 << 20 << senseBank;
    QTest::newRow("type 1 current channel 21") << 1 << 21 << QStringLiteral("32-33");
    QTest::newRow("type 1 current channel 22") << 1 << 22 << QStringLiteral("32-33");
    QTest::newRow("type 1 past the module") << 1 << 23 << QString();
    QTest::newRow("type 2 end of first bank") << 2 << 8 << all;
    QTest::newRow("type 2 start of second bank") << 2 << 9 << senseBank;
    QTest::newRow("type 2 last channel") << 2 << 16 << senseBank;
    QTest::newRow("type 2 past the module") << 2 << 17 << QString();
    QTest::newRow("type 8 first channel") << 8 << 1 << QStringLiteral("0-4,14,16-18,22-24,26-31");
    QTest::newRow("type 8 last channel") << 8 << 40 << QStringLiteral("0-4,14,16-18,22-24,26-31");
    QTest::newRow("type 14") << 14 << 3 << QStringLiteral("32-33");
    QTest::newRow("type 15") << 15 << 8 << QStringLiteral("0-1");
    QTest::newRow("type 16") << 16 << 1 << QStringLiteral("0-1");
    QTest::newRow("type 11") << 11 << 1 << QString();
    QTest::newRow("type 12") << 12 << 24 << QString();
}

void TestModuleFacts::offerings()
{
    QFETCH(int, moduleType);
    QFETCH(int, n);
    QFETCH(QString, offered);

    for (const int slot : {1, SLOT_COUNT}) {
        placeModule(slot, moduleType);
        // A channel id is slot * 100 + n, so slot 1 channel 11 is 111. The lists are compared as
        // indices, so the names must also come in ascending index order.
        QCOMPARE(toMeasTypes(CommFunc::functionNamesForChannel(slot * 100 + n)), measTypes(offered));
    }
}

// Each row expects only the single placeholder entry, whether the module type gives no table or
// the slot is out of range.
void TestModuleFacts::placeholderOfferings_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("moduleType");

    QTest::newRow("no digits in the model") << 1 << -1;
    QTest::newRow("type 3") << 1 << 3;
    QTest::newRow("type 9") << int(SLOT_COUNT) << 9;
    QTest::newRow("type 13") << 1 << 13;
    QTest::newRow("unknown type") << 1 << 17;
    QTest::newRow("slot 0") << 0 << 0;
    QTest::newRow("past the last slot") << SLOT_COUNT + 1 << 0;
}

void TestModuleFacts::placeholderOfferings()
{
    QFETCH(int, slot);
    QFETCH(int, moduleType);

    // An out-of-range slot puts a type 0 module in the last slot. init() has already left type 0
    // at index 0, so a real function list would appear if the slot range were not checked.
    if (slot >= 1 && slot <= SLOT_COUNT)
        placeModule(slot, moduleType);
    else
        placeModule(SLOT_COUNT, 0);
    QCOMPARE(CommFunc::functionNamesForChannel(slot * 100 + 1), QStringList{QStringLiteral("无")});
}

void TestModuleFacts::partnerLacksFourWire_data()
{
    QTest::addColumn<int>("moduleType");
    // Covers every type that lastChannelIndex reads from its table, plus -1.
    for (int type = -1; type <= 16; ++type)
        QTest::addRow("type %d", type) << type;
}

// A four-wire function on a primary takes its partner as the sense pair, so
// the partner offers the same functions except the four-wire ones.
void TestModuleFacts::partnerLacksFourWire()
{
    QFETCH(int, moduleType);

    const int slot = SLOT_COUNT;
    placeModule(slot, moduleType);
    const int offset = CommFunc::pairedChannelOffset(quint8(slot));
    const int channels = CommFunc::lastChannelIndex(moduleType) + 1;
    // Checks only primaries whose partner exists on the module. With offset 1 and one channel the
    // loop does not run. With type 1, current channels 21 and 22 are never reached.
    for (int n = 1; n <= offset && n + offset <= channels; ++n) {
        const int primary = slot * 100 + n;
        const QStringList primaryNames = CommFunc::functionNamesForChannel(primary);
        QStringList expected;
        for (const QString &name : primaryNames) {
            bool known = false;
            const int f = CommFunc::instance()->functionIndex(name, &known);
            // Names with no index, such as the placeholder, are kept, so a placeholder primary
            // expects the same placeholder on its partner.
            if (!known || !CommFunc::isFourWire(f))
                expected << name;
        }
        QCOMPARE(CommFunc::functionNamesForChannel(primary + offset), expected);
    }
}

// Only the module type is set and the slot stays absent, yet channel 101 still offers type 14's
// current functions. pairedChannelOffset, by contrast, returns 0 for an absent slot.
void TestModuleFacts::offeringIgnoresPresence()
{
    slotModuleType[1] = 14;
    QVERIFY(!slotPresent[1]);
    QCOMPARE(toMeasTypes(CommFunc::functionNamesForChannel(101)), measTypes(QStringLiteral("32-33")));
}

// The channel tree shows these names and turns the chosen one back into a
// function; all 34 must come back as themselves.
void TestModuleFacts::displayNamesRoundTrip()
{
    // Type 1 channel 1 offers functions 0-31 and channel 21 offers 32-33, so together they list
    // every function in index order.
    placeModule(1, 1);
    const QStringList names = CommFunc::functionNamesForChannel(101) + CommFunc::functionNamesForChannel(121);
    QCOMPARE(names.size(), int(MeasTypeCount));
    for (int f = 0; f < names.size(); ++f) {
        bool known = false;
        QCOMPARE(CommFunc::instance()->functionIndex(names.at(f), &known), f);
        QVERIFY(known);
        // If a name appeared twice, indexOf would find the earlier copy and two tree entries would
        // map to one function.
        QVERIFY(names.indexOf(names.at(f)) == f);
    }
}

// Runs the tests with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestModuleFacts)
#include "tst_modulefacts.moc"
