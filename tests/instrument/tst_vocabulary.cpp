// The measurement vocabulary: lookups by name, ranges and per-function facts.
#include <QtTest>

#include <climits>

#include "instrument/commfunc.h"
#include "instrument/meastype.h"

class TestVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void functionIndex_data();
    void functionIndex();
    void reportedFunctionsRoundTrip();
    void typeCommands_data();
    void typeCommands();
    void rangeRoundTrip_data();
    void rangeRoundTrip();
    void rangeIndex_data();
    void rangeIndex();
    void rangeValueAsSent_data();
    void rangeValueAsSent();
    void fourWire_data();
    void fourWire();
    void mathFunctions_data();
    void mathFunctions();
    void mathFunctionIndex_data();
    void mathFunctionIndex();
    void valuesOutsideTheEnumeration_data();
    void valuesOutsideTheEnumeration();
    void defaultScalingUnitFitsUnit();
    void temperatureUnitsOnlyForTemperatures();
    void headerSharesFunctionFamily();
    void singleton();
};

void TestVocabulary::functionIndex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("known");

    // Every miss expects DcVoltage, the value returned when no name matches. The rows show the
    // match is exact: case, leftover quotes and a trailing blank all miss.
    QTest::newRow("empty") << QString() << int(DcVoltage) << false;
    QTest::newRow("unknown SCPI name") << QStringLiteral("TEMP:XYZ") << int(DcVoltage) << false;
    QTest::newRow("lower case") << QStringLiteral("volt") << int(DcVoltage) << false;
    QTest::newRow("still quoted") << QStringLiteral("\"VOLT\"") << int(DcVoltage) << false;
    QTest::newRow("trailing blank") << QStringLiteral("VOLT ") << int(DcVoltage) << false;
    QTest::newRow("VOLT") << QStringLiteral("VOLT") << int(DcVoltage) << true;
    QTest::newRow("display DC voltage") << QStringLiteral("直流电压") << int(DcVoltage) << true;
    // A bare family header resolves to one fixed member of that family, as these rows give.
    QTest::newRow("thermocouple family") << QStringLiteral("TEMP:TC") << int(ThermocoupleB) << true;
    QTest::newRow("thermistor family") << QStringLiteral("TEMP:THER") << int(Thermistor10k) << true;
    QTest::newRow("4-wire thermistor family") << QStringLiteral("TEMP:FTH") << int(Thermistor4W10k) << true;
    QTest::newRow("display 4-wire 5k") << QStringLiteral("4线制热敏电阻(5K)") << int(Thermistor4W5k) << true;
    QTest::newRow("display Poisson") << QStringLiteral("全桥(弯曲柏松)") << int(StrainFullBridgeBendingPoisson)
                                     << true;
    QTest::newRow("AC current") << QStringLiteral("CURR:AC") << int(AcCurrent) << true;
}

void TestVocabulary::functionIndex()
{
    QFETCH(QString, name);
    QFETCH(int, expected);
    QFETCH(bool, known);

    const CommFunc *vocabulary = CommFunc::instance();
    // The flag starts as the opposite of the expected answer, so the test proves functionIndex
    // writes it on both a hit and a miss.
    bool found = !known;
    QCOMPARE(vocabulary->functionIndex(name, &found), expected);
    QCOMPARE(found, known);
    // The flag pointer is optional, and leaving it out must not change the result.
    QCOMPARE(vocabulary->functionIndex(name), expected);
    // The lookup must not insert what it did not find.
    vocabulary->functionIndex(name, &found);
    QCOMPARE(found, known);
}

// What the instrument reports for "FUNC?" is what "FUNC" was sent with: every
// function name must come back as a function selected by that same name.
void TestVocabulary::reportedFunctionsRoundTrip()
{
    // Exactly one command entry must exist for each function value, with keys 0 to MeasTypeCount -
    // 1.
    QCOMPARE(measTypeCommands.size(), MeasTypeCount);
    for (int f = 0; f < MeasTypeCount; ++f) {
        QVERIFY2(measTypeCommands.contains(f), qPrintable(QString::number(f)));
        const QString function = measTypeCommands.value(f).function;
        bool known = false;
        // The index found need not equal f. Only the SCPI name must survive the trip, so functions
        // that share one name still pass.
        const int back = CommFunc::instance()->functionIndex(function, &known);
        QVERIFY2(known, qPrintable(function));
        QCOMPARE(measTypeCommands.value(back).function, function);
    }
}

void TestVocabulary::typeCommands_data()
{
    QTest::addColumn<int>("measType");
    QTest::addColumn<QString>("sent");

    QTest::newRow("DC voltage") << int(DcVoltage) << QString();
    QTest::newRow("4-wire RTD") << int(Rtd4W) << QString();
    QTest::newRow("thermocouple B") << int(ThermocoupleB) << QStringLiteral("TEMP:TRAN:TC:TYPE B,(@101)");
    QTest::newRow("thermocouple T") << int(ThermocoupleT) << QStringLiteral("TEMP:TRAN:TC:TYPE T,(@101)");
    QTest::newRow("thermistor 2252") << int(Thermistor2252) << QStringLiteral("TEMP:TRAN:THER:TYPE +2252,(@101)");
    QTest::newRow("4-wire thermistor 10k") << int(Thermistor4W10k)
                                           << QStringLiteral("TEMP:TRAN:FTH:TYPE +10000,(@101)");
    QTest::newRow("capacitance") << int(Capacitance) << QString();
}

void TestVocabulary::typeCommands()
{
    QFETCH(int, measType);
    QFETCH(QString, sent);

    // value() on a missing key gives a default-constructed command, which the next check rejects
    // through its empty function name.
    const MeasTypeCommand command = measTypeCommands.value(measType);
    QVERIFY(!command.function.isEmpty());
    // The type parameter and the type command are either both present or both absent.
    QCOMPARE(command.typeParameter.isEmpty(), command.typeCommand.isEmpty());
    // Each arg fills the lowest remaining placeholder: first the type parameter, then 101. For
    // ThermocoupleB this builds "TEMP:TRAN:TC:TYPE B,(@101)".
    const QString built = command.typeCommand.isEmpty()
        ? QString()
        : command.typeCommand.arg(command.typeParameter).arg(101);
    QCOMPARE(built, sent);
}

void TestVocabulary::rangeRoundTrip_data()
{
    QTest::addColumn<int>("measType");
    QTest::addColumn<int>("entries");

    // entries counts the real ranges only; the name list also holds a leading automatic entry.
    QTest::newRow("DC voltage") << int(DcVoltage) << 5;
    QTest::newRow("period") << int(Period) << 5;
    QTest::newRow("frequency") << int(Frequency) << 5;
    QTest::newRow("full bridge Poisson") << int(StrainFullBridgePoisson) << 5;
    QTest::newRow("4-wire resistance") << int(Resistance4W) << 8;
    QTest::newRow("capacitance") << int(Capacitance) << 6;
    QTest::newRow("DC current") << int(DcCurrent) << 7;
    QTest::newRow("AC current") << int(AcCurrent) << 7;
}

// Every range the user can pick is sent as a value and must be found again
// when the instrument reports it back.
void TestVocabulary::rangeRoundTrip()
{
    QFETCH(int, measType);
    QFETCH(int, entries);

    const QStringList names = CommFunc::rangeNames(measType);
    QCOMPARE(names.size(), entries + 1);
    // Entry 0 is the automatic choice, which has no value of its own, so the loop starts at 1.
    QCOMPARE(names.first(), QStringLiteral("自动"));
    for (int i = 1; i < names.size(); ++i) {
        const double value = CommFunc::rangeValue(measType, i);
        QVERIFY2(value > 0, qPrintable(names.at(i)));
        // rangeIndex must exactly invert rangeValue for every listed range.
        QCOMPARE(CommFunc::rangeIndex(measType, value), i);
        // As read back from the instrument's own decimal text.
        const double reported = QString::number(value, 'E', 8).toDouble();
        QCOMPARE(CommFunc::rangeIndex(measType, reported), i);
        // Range values rise strictly with their index.
        if (i > 1)
            QVERIFY(value > CommFunc::rangeValue(measType, i - 1));
    }
}

void TestVocabulary::rangeIndex_data()
{
    QTest::addColumn<int>("measType");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("300 V") << int(DcVoltage) << 300.0 << 5;
    QTest::newRow("1 kOhm") << int(Resistance2W) << 1000.0 << 2;
    QTest::newRow("1 mA") << int(DcCurrent) << 0.001 << 4;
    QTest::newRow("1 uF") << int(Capacitance) << 1e-6 << 4;
    QTest::newRow("1 GOhm") << int(Resistance4W) << 1e9 << 8;
    // A relative deviation of 1e-14 is still matched, while 10.01 against the 10 V entry, a 0.1%
    // gap, gives -1, meaning no entry.
    QTest::newRow("within fuzz") << int(DcVoltage) << 0.1 * (1 + 1e-14) << 1;
    QTest::newRow("off by 0.1%") << int(DcVoltage) << 10.01 << -1;
    // A value one decade below the first DC voltage entry comes back as 0, the automatic index,
    // rather than -1.
    QTest::newRow("one decade under the list") << int(DcVoltage) << 0.01 << 0;
    // 1000 V maps onto index 5, the 300 V entry.
    QTest::newRow("1000 V on the 300 V entry") << int(DcVoltage) << 1000.0 << 5;
    QTest::newRow("10 A past the current list") << int(DcCurrent) << 10.0 << -1;
    QTest::newRow("10 GOhm past the resistance list") << int(Resistance2W) << 1e10 << -1;
    QTest::newRow("1 mF past the capacitance list") << int(Capacitance) << 1e-3 << -1;
    // Zero, negative, NaN and infinite values never match, and neither does any value for a
    // function with no range list.
    QTest::newRow("zero") << int(DcVoltage) << 0.0 << -1;
    QTest::newRow("negative") << int(DcVoltage) << -10.0 << -1;
    QTest::newRow("not a number") << int(DcVoltage) << qQNaN() << -1;
    QTest::newRow("infinite") << int(Resistance2W) << qInf() << -1;
    QTest::newRow("no ranges") << int(Diode) << 1.0 << -1;
    QTest::newRow("thermocouple") << int(ThermocoupleK) << 0.1 << -1;
}

void TestVocabulary::rangeIndex()
{
    QFETCH(int, measType);
    QFETCH(double, value);
    QFETCH(int, expected);

    QCOMPARE(CommFunc::rangeIndex(measType, value), expected);
}

void TestVocabulary::rangeValueAsSent_data()
{
    QTest::addColumn<int>("measType");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("sent");

    // The default 'g' format of QString::arg(double) gives these texts. 1e9 and 1e-6 switch to
    // exponent form, while 1e-4 has an exponent of -4 and stays fixed as "0.0001".
    QTest::newRow("100 mV") << int(DcVoltage) << 1 << QStringLiteral("0.1");
    QTest::newRow("300 V, not 1000") << int(AcVoltage) << 5 << QStringLiteral("300");
    QTest::newRow("1 GOhm") << int(Resistance2W) << 8 << QStringLiteral("1e+09");
    QTest::newRow("1 nF") << int(Capacitance) << 1 << QStringLiteral("1e-09");
    QTest::newRow("100 uF") << int(Capacitance) << 6 << QStringLiteral("0.0001");
    QTest::newRow("1 uA") << int(DcCurrent) << 1 << QStringLiteral("1e-06");
    QTest::newRow("1 A") << int(AcCurrent) << 7 << QStringLiteral("1");
    // A function without ranges, or an index outside the list, yields 0.0, which prints as "0".
    QTest::newRow("no ranges") << int(Diode) << 1 << QStringLiteral("0");
    QTest::newRow("index past 9") << int(DcVoltage) << 10 << QStringLiteral("0");
    QTest::newRow("negative index") << int(DcVoltage) << -1 << QStringLiteral("0");
}

void TestVocabulary::rangeValueAsSent()
{
    QFETCH(int, measType);
    QFETCH(int, index);
    QFETCH(QString, sent);

    QCOMPARE(QStringLiteral("%1").arg(CommFunc::rangeValue(measType, index)), sent);
}

void TestVocabulary::fourWire_data()
{
    QTest::addColumn<int>("measType");
    QTest::addColumn<bool>("fourWire");

    QTest::newRow("2-wire resistance") << int(Resistance2W) << false;
    QTest::newRow("4-wire resistance") << int(Resistance4W) << true;
    QTest::newRow("2-wire RTD") << int(Rtd2W) << false;
    QTest::newRow("4-wire RTD") << int(Rtd4W) << true;
    QTest::newRow("2-wire thermistor 10k") << int(Thermistor10k) << false;
    QTest::newRow("4-wire thermistor 2252") << int(Thermistor4W2252) << true;
    QTest::newRow("4-wire thermistor 10k") << int(Thermistor4W10k) << true;
    QTest::newRow("4-wire direct strain") << int(StrainDirect4W) << true;
    QTest::newRow("quarter bridge") << int(StrainQuarterBridge) << false;
    // Values outside the enumeration, INT_MIN included, report two-wire.
    QTest::newRow("34") << 34 << false;
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("INT_MIN") << INT_MIN << false;
}

void TestVocabulary::fourWire()
{
    QFETCH(int, measType);
    QFETCH(bool, fourWire);

    QCOMPARE(CommFunc::isFourWire(measType), fourWire);
}

void TestVocabulary::mathFunctions_data()
{
    QTest::addColumn<int>("measType");
    QTest::addColumn<QStringList>("functions");

    // DC voltage and DC current get the four functions SCAL, PCT, DBM, DB in that order; AC
    // functions and the diode get only the first two.
    const QStringList two{QStringLiteral("SCAL"), QStringLiteral("PCT")};
    const QStringList four = two + QStringList{QStringLiteral("DBM"), QStringLiteral("DB")};
    QTest::newRow("DC voltage") << int(DcVoltage) << four;
    QTest::newRow("DC current") << int(DcCurrent) << four;
    QTest::newRow("AC voltage") << int(AcVoltage) << two;
    QTest::newRow("AC current") << int(AcCurrent) << two;
    QTest::newRow("diode") << int(Diode) << two;
}

void TestVocabulary::mathFunctions()
{
    QFETCH(int, measType);
    QFETCH(QStringList, functions);

    QCOMPARE(CommFunc::mathFunctions(measType), functions);
}

void TestVocabulary::mathFunctionIndex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");

    // The index order here is not the list order of mathFunctions: DB is 2 and DBM is 3. Empty,
    // lower-case and unknown names fall back to 0, while a lone "P" gives the PCT index and a lone
    // "D" the DBM index.
    QTest::newRow("SCAL") << QStringLiteral("SCAL") << 0;
    QTest::newRow("PCT") << QStringLiteral("PCT") << 1;
    QTest::newRow("DB") << QStringLiteral("DB") << 2;
    QTest::newRow("DBM") << QStringLiteral("DBM") << 3;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("P alone") << QStringLiteral("P") << 1;
    QTest::newRow("D alone") << QStringLiteral("D") << 3;
    QTest::newRow("lower-case db") << QStringLiteral("db") << 0;
    QTest::newRow("other") << QStringLiteral("XYZ") << 0;
}

void TestVocabulary::mathFunctionIndex()
{
    QFETCH(QString, name);
    QFETCH(int, expected);

    QCOMPARE(CommFunc::mathFunctionIndex(name), expected);
}

void TestVocabulary::valuesOutsideTheEnumeration_data()
{
    QTest::addColumn<int>("measType");

    QTest::newRow("-1") << -1;
    QTest::newRow("34") << 34;
    QTest::newRow("INT_MIN") << INT_MIN;
    QTest::newRow("INT_MAX") << INT_MAX;
}

void TestVocabulary::valuesOutsideTheEnumeration()
{
    QFETCH(int, measType);

    // Every query must give a fixed fallback for values outside the enumeration, including INT_MIN
    // and INT_MAX, rather than read past a table. Text falls back to the DC voltage header and
    // unit, indices to 0 or -1, lists to empty and the range value to zero.
    QCOMPARE(CommFunc::scpiFunctionHeader(measType), QStringLiteral("VOLT:DC"));
    QCOMPARE(CommFunc::unitText(measType), QStringLiteral("Vdc"));
    QCOMPARE(CommFunc::defaultUnitIndex(measType), 0);
    QCOMPARE(CommFunc::settingsGroup(measType), 0);
    QVERIFY(CommFunc::rangeNames(measType).isEmpty());
    QVERIFY(CommFunc::temperatureUnits(measType).isEmpty());
    QCOMPARE(CommFunc::mathFunctions(measType).size(), 2);
    QCOMPARE(CommFunc::rangeValue(measType, 1), 0.0);
    QCOMPARE(CommFunc::rangeIndex(measType, 1.0), -1);
    QVERIFY(!CommFunc::isFourWire(measType));
}

// The scaled unit preset on a function change is the function's own unit,
// where the unit list has it.
void TestVocabulary::defaultScalingUnitFitsUnit()
{
    const QStringList units = CommFunc::unitList();
    // The unit list has 15 entries. Entry 0, "无", is what a function gets when its own unit is not
    // in the list.
    QCOMPARE(units.size(), 15);
    QCOMPARE(units.first(), QStringLiteral("无"));
    for (int f = 0; f < MeasTypeCount; ++f) {
        const int index = CommFunc::defaultUnitIndex(f);
        QVERIFY(index >= 0 && index < units.size());
        const QString unit = CommFunc::unitText(f);
        const QString expected = units.contains(unit) ? unit : units.first();
        // On failure the message shows the function number and the unit actually chosen.
        QVERIFY2(units.at(index) == expected, qPrintable(QStringLiteral("%1: %2").arg(f).arg(units.at(index))));
    }
}

void TestVocabulary::temperatureUnitsOnlyForTemperatures()
{
    for (int f = 0; f < MeasTypeCount; ++f) {
        // A temperature function is recognised by its unit text °C. The second comparison ties
        // that to its SCPI function name starting with "TEMP:".
        const bool temperature = CommFunc::unitText(f) == QStringLiteral("°C");
        const QStringList expected = temperature
            ? QStringList{QStringLiteral("C"), QStringLiteral("F"), QStringLiteral("K")}
            : QStringList();
        QCOMPARE(CommFunc::temperatureUnits(f), expected);
        QCOMPARE(temperature, measTypeCommands.value(f).function.startsWith(QStringLiteral("TEMP:")));
    }
}

// The read-back asks "%1:NPLC?" and the like with the header's first part:
// that must name the subsystem the function was selected in.
void TestVocabulary::headerSharesFunctionFamily()
{
    for (int f = 0; f < MeasTypeCount; ++f) {
        const QString header = CommFunc::scpiFunctionHeader(f);
        const QString function = measTypeCommands.value(f).function;
        // section(':', 0, 0) keeps the text before the first colon, so "VOLT:DC" gives "VOLT" and
        // "TEMP:TC" gives "TEMP". The header and the function name must agree there.
        QCOMPARE(header.section(QLatin1Char(':'), 0, 0), function.section(QLatin1Char(':'), 0, 0));
        // Every function's settings group lies between 0 and 12 inclusive.
        QVERIFY(CommFunc::settingsGroup(f) >= 0 && CommFunc::settingsGroup(f) <= 12);
    }
}

void TestVocabulary::singleton()
{
    CommFunc *first = CommFunc::instance();
    QVERIFY(first);
    // Repeated calls return the same object.
    QCOMPARE(CommFunc::instance(), first);
    // The instance has no parent, so its lifetime is not tied to any QObject tree.
    QVERIFY(!first->parent());
}

// No widgets are created here, so a guiless application is enough.
QTEST_GUILESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
