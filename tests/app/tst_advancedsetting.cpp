/*
 * Drives the AdvancedSetting popup against a simulated instrument opened through visaDevice and
 * checks three things: which command lines each user action sends, which setting groups each
 * measurement type or math function shows, and how the popup looks and closes. Helpers in the
 * anonymous namespace find groups by key, replay text-encoded actions ("combo:…", "spin:…") and
 * setter calls, and snapshot every control's state so two popups can be compared. initTestCase
 * starts the simulator and opens the device once for the whole run. Each test then takes only the
 * lines sent since its own start through newLines. A "--popup-child" argument makes main run a
 * separate process that the X11 test drives under Xvfb.
 */
#include "app/advancedsetting.h"
#include "display/widgets/customcombobox.h"
#include "instrument/cdevicevisa.h"
#include "instrument/commfunc.h"
#include "instrument/meastype.h"
#include "instrument/sharedstate.h"
#include "support/programstylesheet.h"
#include "support/simulatedinstrument.h"
#include "support/xvfbdisplay.h"
#include "windowtesttools.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTextStream>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// "title" for most groups; the two thermocouple groups share a title, so
// theirs carry the check box's text too.
QString groupKey(const QGroupBox *group)
{
    // The key is the title, with "/" and the check box's text appended when the group holds a
    // check box; this is how kTcCheck and kTcRef come to differ although both groups share one
    // title.
    QString key = group->title();
    if (const auto *box = group->findChild<QCheckBox *>())
        key += QLatin1Char('/') + box->text();
    return key;
}

// Groups in layout order.
QList<QGroupBox *> groupsOf(const AdvancedSetting &popup)
{
    QList<QGroupBox *> out;
    QLayout *layout = popup.layout();
    // Only direct items of the popup's top-level layout are walked. A popup with no layout yet
    // yields an empty list, which oneFamilyPerPopup relies on before the first show.
    for (int i = 0; layout && i < layout->count(); ++i) {
        // Spacer and nested-layout items have no widget, and qobject_cast turns that null into
        // null, so only group boxes are collected.
        if (auto *group = qobject_cast<QGroupBox *>(layout->itemAt(i)->widget()))
            out.append(group);
    }
    return out;
}

// Visibility is taken relative to the popup, so the answer holds even while the popup window
// itself has never been shown.
QStringList visibleGroups(const AdvancedSetting &popup)
{
    QStringList out;
    for (QGroupBox *group : groupsOf(popup)) {
        if (group->isVisibleTo(&popup))
            out.append(groupKey(group));
    }
    return out;
}

QGroupBox *groupTitled(const AdvancedSetting &popup, const QString &key)
{
    for (QGroupBox *group : groupsOf(popup)) {
        // Either the composed key or the bare title matches. For the two thermocouple groups a
        // bare title returns whichever comes first in layout order. Null when no group matches.
        if (groupKey(group) == key || group->title() == key)
            return group;
    }
    return nullptr;
}

// Searches every descendant of the popup, hidden groups included, and returns the first exact text
// match in findChildren order. The text must match whole, including any parenthesised suffix such
// as "(高速)".
template <typename T>
T *childWithText(const AdvancedSetting &popup, const QString &text)
{
    for (T *child : popup.findChildren<T *>()) {
        if (child->text() == text)
            return child;
    }
    return nullptr;
}

QDoubleSpinBox *spinOf(const AdvancedSetting &popup, const QString &group)
{
    // Null when the group is absent, for example a math group asked of a function popup; otherwise
    // the first spin box inside the group.
    QGroupBox *box = groupTitled(popup, group);
    return box ? box->findChild<QDoubleSpinBox *>() : nullptr;
}

QComboBox *comboOf(const AdvancedSetting &popup, const QString &group)
{
    // Same lookup as spinOf, but for the group's first combo box.
    QGroupBox *box = groupTitled(popup, group);
    return box ? box->findChild<QComboBox *>() : nullptr;
}

// Group keys as groupKey builds them, used by groupTitled, spinOf and comboOf; the two
// thermocouple entries carry the "/check box text" form.
const QString kNplc = QStringLiteral("电源线周期数(NPLC)");
const QString kBand = QStringLiteral("频率下限");
const QString kOffset = QStringLiteral("偏移补偿");
const QString kDelay = QStringLiteral("通道延迟(秒)");
const QString kInputRes = QStringLiteral("直流输入电阻");
const QString kTcCheck = QStringLiteral("热电偶/自动检查");
const QString kTcRef = QStringLiteral("热电偶/设置为参考");
const QString kRefJunc = QStringLiteral("参考结温度");
const QString kRtd = QStringLiteral("RTD类型");
const QString kGauge = QStringLiteral("仪器系数");
const QString kGaugeRes = QStringLiteral("应变仪电阻");
const QString kPoisson = QStringLiteral("柏松比");
const QString kExcitation = QStringLiteral("激励电压");
const QString kRefRes = QStringLiteral("参考电阻");
const QString kDbRef = QStringLiteral("dB参考值");
const QString kPctRef = QStringLiteral("参考值");

// The popup the way the channel tree makes it: "math:<function>" or a MeasType.
std::unique_ptr<AdvancedSetting> makePopup(QWidget *window, const QString &kind, int channel)
{
    auto popup = std::make_unique<AdvancedSetting>(window);
    // The "math:" prefix is five characters long, so mid(5) leaves the function name, e.g.
    // "math:DBM" gives "DBM".
    if (kind.startsWith(QLatin1String("math:"))) {
        popup->showForMath(kind.mid(5), channel);
    } else {
        // Otherwise the whole string is the MeasType number; toInt yields 0 for text that is not a
        // number.
        const int measType = kind.toInt();
        // The title becomes "f" plus the number, e.g. "f15". The commands test never reads the
        // title.
        popup->showForFunction(QStringLiteral("f%1").arg(measType), measType, channel);
    }
    return popup;
}

// One user action: "combo:<group>:<item>", "radio:<text>", "check:<text>",
// "spin:<group>:<value>" or "clear:<group>" (a combo left with no item).
bool act(AdvancedSetting &popup, const QString &action)
{
    // Splitting on ':' turns "spin:通道延迟(秒):0.25" into kind "spin", what kDelay and arg "0.25". arg
    // takes every field from the third on, so it stays whole. For radio and check actions, what is
    // the button text and arg is empty.
    const QString kind = action.section(QLatin1Char(':'), 0, 0);
    const QString what = action.section(QLatin1Char(':'), 1, 1);
    const QString arg = action.section(QLatin1Char(':'), 2);
    if (kind == QLatin1String("combo")) {
        QComboBox *combo = comboOf(popup, what);
        // An unknown combo or item returns false, so the caller's QVERIFY2 names the action
        // instead of the test going on having done nothing.
        if (!combo || combo->findText(arg) < 0)
            return false;
        // findText matches exactly, so "10" picks the "10" item and never "100".
        combo->setCurrentIndex(combo->findText(arg));
    } else if (kind == QLatin1String("clear")) {
        QComboBox *combo = comboOf(popup, what);
        if (!combo)
            return false;
        // Index -1 leaves the combo with no current item; the "no item" rows expect that to send
        // nothing.
        combo->setCurrentIndex(-1);
    } else if (kind == QLatin1String("radio")) {
        auto *radio = childWithText<QRadioButton>(popup, what);
        if (!radio)
            return false;
        // click() goes through the same path as a user press. Clicking an already checked radio in
        // an exclusive group leaves it checked, and the "band already checked" row expects no line
        // from that.
        radio->click();
    } else if (kind == QLatin1String("check")) {
        auto *box = childWithText<QCheckBox>(popup, what);
        if (!box)
            return false;
        // Each click toggles the box, so two clicks in the "tc check" row send ON and then OFF.
        box->click();
    } else if (kind == QLatin1String("spin")) {
        QDoubleSpinBox *spin = spinOf(popup, what);
        if (!spin)
            return false;
        // setValue clamps to the spin's range and rounds to its decimals. It reports a change only
        // when the stored value actually moves.
        spin->setValue(arg.toDouble());
    } else {
        return false;
    }
    return true;
}


// Every control's state, group by group, for comparing two popups.
QStringList controlStates(const AdvancedSetting &popup)
{
    QStringList out;
    for (QGroupBox *group : groupsOf(popup)) {
        // The key gets "+" or "-" for visible or hidden relative to the popup, so controls of
        // hidden groups are compared as well, e.g. "频率下限- combo …".
        const QString key = groupKey(group) + (group->isVisibleTo(&popup) ? "+" : "-");
        for (QComboBox *combo : group->findChildren<QComboBox *>())
            out << QStringLiteral("%1 combo %2 %3").arg(key, combo->currentText()).arg(combo->isEnabled());
        for (QRadioButton *radio : group->findChildren<QRadioButton *>())
            out << QStringLiteral("%1 radio %2 %3").arg(key, radio->text()).arg(radio->isChecked());
        for (QCheckBox *box : group->findChildren<QCheckBox *>())
            out << QStringLiteral("%1 check %2").arg(key).arg(box->isChecked());
        for (QDoubleSpinBox *spin : group->findChildren<QDoubleSpinBox *>())
            out << QStringLiteral("%1 spin %2 %3").arg(key).arg(spin->value()).arg(spin->isEnabled());
    }
    return out;
}

// One call on a popup: "function:<measType>:<channel>", "math:<function>:<channel>"
// or "set:<setter>:<value>".
void callPopup(AdvancedSetting &popup, const QString &call)
{
    // Fields are plain ':'-separated: "function:15:106" gives type 15 on channel 106, and
    // "set:delay:0.5" gives setter "delay" with value 0.5.
    const QStringList p = call.split(QLatin1Char(':'));
    if (p.at(0) == QLatin1String("function")) {
        // The title is built as in makePopup, so a popup made here and one made there get the same
        // label.
        popup.showForFunction(QStringLiteral("f") + p.at(1), p.at(1).toInt(), p.at(2).toInt());
    } else if (p.at(0) == QLatin1String("math")) {
        popup.showForMath(p.at(1), p.at(2).toInt());
    } else {
        // Every setter receives this one parsed value: booleans are taken as v != 0 and the delay
        // mode is truncated to int.
        const double v = p.at(2).toDouble();
        // Maps the setter names used by builtOnFirstShow_data to popup calls. The lambdas capture
        // popup and v by reference and run at once, within this call.
        const QMap<QString, std::function<void()>> setters = {
            {"nplc", [&] { popup.setNplc(v); }},
            {"band", [&] { popup.setBandwidth(v); }},
            {"ocom", [&] { popup.setOffsetCompensation(v != 0); }},
            {"delaymode", [&] { popup.setDelayMode(int(v)); }},
            {"delay", [&] { popup.setDelay(v); }},
            {"imp", [&] { popup.setInputImpedanceAuto(v != 0); }},
            {"rjunfixed", [&] { popup.setRefJunctionFixed(v != 0); }},
            {"rjun", [&] { popup.setRefJunctionTemperature(v); }},
            {"r0", [&] { popup.setRtdR0(v); }},
            {"gfac", [&] { popup.setGaugeFactor(v); }},
            {"gres", [&] { popup.setGaugeResistance(v); }},
            {"pois", [&] { popup.setPoissonRatio(v); }},
            {"exc", [&] { popup.setExcitationVoltage(v); }},
            {"dbmref", [&] { popup.setDbmReference(v); }},
            {"dbref", [&] { popup.setDbReference(v); }},
            {"ref", [&] { popup.setReference(v); }},
        };
        // An unknown setter name fails with the whole call text, instead of being silently
        // skipped.
        QVERIFY2(setters.contains(p.at(1)), qPrintable(call));
        setters.value(p.at(1))();
    }
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. All tests share one simulator, one open device and one parent window.
class TestAdvancedSetting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commands_data();
    void commands();
    void groupsShown_data();
    void groupsShown();
    void mathGroupsShown_data();
    void mathGroupsShown();
    void oneFamilyPerPopup();
    void frame();
    void comboBackground();
    void functionSettersNeverSend();
    void mathSettersNeverSend();
    void setterMatchesAndMisses();
    void restoreDefaults_data();
    void restoreDefaults();
    void restoreTwiceSendsOnce();
    void outsidePressCloses_data();
    void outsidePressCloses();
    void deactivationCloses();
    void outsidePressReachesNothingOffscreen();
    // Skips itself when no Xvfb display can be started.
    void outsidePressReachesNothingUnderX11();
    void typedValueGoesOutOnce();
    void rejectedR0ReturnsToOwnValue();
    void builtOnFirstShow_data();
    void builtOnFirstShow();
    void screenshot();

private:
    // Lines the program sent since the last call, in order.
    QStringList newLines();

    // Created once in initTestCase; visaDevice stays open on it for every test.
    std::unique_ptr<SimulatedInstrument> m_sim;
    // Parent for the popups; most tests never show it.
    std::unique_ptr<QWidget> m_window;
    // Position in the simulator's session log already consumed. It is passed to sessionLinesSince
    // by address so that each newLines call returns only later lines.
    int m_seen = 0;
};

void TestAdvancedSetting::initTestCase()
{
    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:1,2:1");
    m_sim = std::make_unique<SimulatedInstrument>(options);
    // On failure the simulator's own error text becomes the test message.
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    // Every popup sends through the shared visaDevice, and the simulator logs what arrives; that
    // log is what newLines reads back.
    QVERIFY(visaDevice->open(m_sim->resource()));
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
}

void TestAdvancedSetting::init()
{
    newLines(); // start each test from a quiet log
}

void TestAdvancedSetting::cleanup()
{
    // A popup that a failing test left open would otherwise stay the application's active popup
    // into the next test.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

QStringList TestAdvancedSetting::newLines()
{
    return sessionLinesSince(*m_sim, &m_seen);
}

void TestAdvancedSetting::commands_data()
{
    // Each row gives the popup kind as makePopup takes it, the channel, the actions in order, and
    // the exact lines expected in that order.
    QTest::addColumn<QString>("popup");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("expected");

    const auto nplc10 = QStringList{QStringLiteral("combo:%1:10").arg(kNplc)};
    // The same NPLC action goes out under the prefix of the measurement: type 0 gives "VOLT:NPLC",
    // type 26 gives "STR:NPLC" and type 32 gives "CURR:NPLC".
    QTest::newRow("nplc dc voltage") << "0" << 203 << nplc10 << QStringList{"VOLT:NPLC 10,(@203)"};
    QTest::newRow("nplc strain") << "26" << 203 << nplc10 << QStringList{"STR:NPLC 10,(@203)"};
    QTest::newRow("nplc dc current") << "32" << 203 << nplc10 << QStringList{"CURR:NPLC 10,(@203)"};
    QTest::newRow("nplc rtd") << "15" << 102 << QStringList{QStringLiteral("combo:%1:0.02").arg(kNplc)}
                              << QStringList{"TEMP:NPLC 0.02,(@102)"};
    // Leaving the combo with no item must send nothing.
    QTest::newRow("nplc no item") << "0" << 101 << QStringList{"clear:" + kNplc} << QStringList{};

    const auto band20 = QStringList{QStringLiteral("radio:20Hz(中速)")};
    QTest::newRow("band ac voltage") << "1" << 101 << band20 << QStringList{"VOLT:AC:BAND 20,(@101)"};
    QTest::newRow("band frequency") << "3" << 101 << band20 << QStringList{"FREQ:VOLT:BAND 20,(@101)"};
    QTest::newRow("band period") << "2" << 101 << QStringList{"radio:3Hz(低速)"}
                                 << QStringList{"PER:VOLT:BAND 3,(@101)"};
    // Each click moves the check to another radio, so going away and back gives two lines.
    QTest::newRow("band ac current, away and back")
        << "33" << 105 << QStringList{"radio:3Hz(低速)", "radio:200Hz(高速)"}
        << QStringList{"CURR:AC:BAND 3,(@105)", "CURR:AC:BAND 200,(@105)"};
    // 200Hz is checked from the start (frame() checks this), so clicking it again sends nothing.
    QTest::newRow("band already checked") << "1" << 101 << QStringList{"radio:200Hz(高速)"} << QStringList{};

    QTest::newRow("offset on then off") << "5" << 104 << QStringList{"radio:开启", "radio:关闭"}
                                        << QStringList{"FRES:OCOM ON,(@104)", "FRES:OCOM OFF,(@104)"};

    // Picking the time mode first turns automatic delay off; only after that does a spin value
    // send a delay.
    QTest::newRow("delay time then value")
        << "22" << 101 << QStringList{"combo:" + kDelay + ":时间", "spin:" + kDelay + ":0.25"}
        << QStringList{"ROUT:CHAN:DEL:AUTO OFF,(@101)", "ROUT:CHAN:DEL 0.25,(@101)"};
    QTest::newRow("delay back to auto") << "22" << 101
                                        << QStringList{"combo:" + kDelay + ":时间", "combo:" + kDelay + ":自动"}
                                        << QStringList{"ROUT:CHAN:DEL:AUTO OFF,(@101)", "ROUT:CHAN:DEL:AUTO ON,(@101)"};
    QTest::newRow("delay no item") << "22" << 101 << QStringList{"clear:" + kDelay} << QStringList{};

    QTest::newRow("input resistance") << "0" << 101 << QStringList{"radio:高", "radio:10M"}
                                      << QStringList{"INP:IMP:AUTO ON,(@101)", "INP:IMP:AUTO OFF,(@101)"};

    QTest::newRow("tc check") << "9" << 101 << QStringList{"check:自动检查", "check:自动检查"}
                              << QStringList{"TEMP:TRAN:TC:CHEC ON,(@101)", "TEMP:TRAN:TC:CHEC OFF,(@101)"};
    // The check box exists, but its group is hidden for a strain type. Clicking it there must send
    // nothing.
    QTest::newRow("tc check on a strain channel") << "24" << 101 << QStringList{"check:自动检查"} << QStringList{};
    QTest::newRow("set as reference thermistor") << "19" << 101 << QStringList{"check:设置为参考"}
                                                 << QStringList{"TEMP:TRAN:FTH:REF ON,(@101)"};
    QTest::newRow("set as reference on dc voltage") << "0" << 101 << QStringList{"check:设置为参考"}
                                                    << QStringList{};

    // The fixed junction is chosen first, and then the temperature goes out as its own line.
    QTest::newRow("junction fixed then value")
        << "9" << 101 << QStringList{"radio:固定", "spin:" + kRefJunc + ":25.5"}
        << QStringList{"TEMP:TRAN:TC:RJUN:TYPE FIX,(@101)", "TEMP:TRAN:TC:RJUN 25.5,(@101)"};
    QTest::newRow("junction back to internal")
        << "9" << 101 << QStringList{"radio:固定", "radio:内部"}
        << QStringList{"TEMP:TRAN:TC:RJUN:TYPE FIX,(@101)", "TEMP:TRAN:TC:RJUN:TYPE INT,(@101)"};
    // On DC voltage the junction controls exist but are hidden, so neither the radio nor the spin
    // may send anything.
    QTest::newRow("junction on dc voltage") << "0" << 101 << QStringList{"radio:固定", "spin:" + kRefJunc + ":30"}
                                            << QStringList{};

    // Type 15 sends under "FRTD" and type 14 under "RTD", on the same R0 spin.
    QTest::newRow("r0 1000") << "15" << 102 << QStringList{"spin:" + kRtd + ":1000"}
                             << QStringList{"TEMP:TRAN:FRTD:RES 1000,(@102)"};
    // Accepted R0 values lie in two windows. 99 and 101 bound the lower one, and 990 and 1010
    // bound the upper one, where 99 and 1010 are also the spin's range ends.
    QTest::newRow("r0 window ends") << "14" << 102
                                    << QStringList{"spin:" + kRtd + ":99", "spin:" + kRtd + ":1010",
                                                   "spin:" + kRtd + ":101", "spin:" + kRtd + ":990"}
                                    << QStringList{"TEMP:TRAN:RTD:RES 99,(@102)", "TEMP:TRAN:RTD:RES 1010,(@102)",
                                                   "TEMP:TRAN:RTD:RES 101,(@102)", "TEMP:TRAN:RTD:RES 990,(@102)"};
    // 500 lies between the windows, so nothing is sent.
    QTest::newRow("r0 500 refused") << "15" << 102 << QStringList{"spin:" + kRtd + ":500"} << QStringList{};
    // 101.5 and 989.9999 lie just outside the two windows and are both refused; the four-decimal
    // spin keeps 989.9999 as typed.
    QTest::newRow("r0 between windows refused")
        << "15" << 102 << QStringList{"spin:" + kRtd + ":101.5", "spin:" + kRtd + ":989.9999"} << QStringList{};

    QTest::newRow("gauge factor") << "24" << 301 << QStringList{"spin:" + kGauge + ":2.15"}
                                  << QStringList{"STR:GFAC 2.15,(@301)"};
    QTest::newRow("gauge resistance") << "25" << 301 << QStringList{"spin:" + kGaugeRes + ":350"}
                                      << QStringList{"STR:RES 350,(@301)"};
    QTest::newRow("poisson") << "28" << 301 << QStringList{"spin:" + kPoisson + ":-0.25"}
                             << QStringList{"STR:POIS -0.25,(@301)"};
    QTest::newRow("excitation") << "31" << 301 << QStringList{"spin:" + kExcitation + ":10"}
                                << QStringList{"STR:EXC 10,(@301)"};
    // The gauge factor group exists but is hidden for a thermocouple, so setting it sends nothing.
    QTest::newRow("gauge factor on a thermocouple") << "9" << 101 << QStringList{"spin:" + kGauge + ":3"}
                                                    << QStringList{};

    QTest::newRow("dbm reference") << "math:DBM" << 101 << QStringList{"combo:" + kRefRes + ":50"}
                                   << QStringList{"CALC:SCAL:DBM:REF 50,(@101)"};
    QTest::newRow("dbm no item") << "math:DBM" << 101 << QStringList{"clear:" + kRefRes} << QStringList{};
    QTest::newRow("db reference") << "math:DB" << 101 << QStringList{"spin:" + kDbRef + ":-3"}
                                  << QStringList{"CALC:SCAL:DB:REF -3,(@101)"};
    // 2000000 goes out in short exponent form as "2e+06"; a small value such as 0.001 stays as
    // written, and a four-digit channel such as 1512 passes through unchanged.
    QTest::newRow("percent reference") << "math:PCT" << 101 << QStringList{"spin:" + kPctRef + ":2000000"}
                                       << QStringList{"CALC:SCAL:REF 2e+06,(@101)"};
    QTest::newRow("percent reference small") << "math:PCT" << 1512 << QStringList{"spin:" + kPctRef + ":0.001"}
                                             << QStringList{"CALC:SCAL:REF 0.001,(@1512)"};
}

void TestAdvancedSetting::commands()
{
    QFETCH(QString, popup);
    QFETCH(int, channel);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, expected);

    auto dialog = makePopup(m_window.get(), popup, channel);
    // Creating the popup and showing a function or math view must not talk to the instrument.
    QCOMPARE(newLines(), QStringList()); // building sends nothing
    // The spy is attached only after building, so it counts just the signals caused by the
    // actions.
    QSignalSpy spy(dialog.get(), &AdvancedSetting::sigComponentChanged);
    for (const QString &action : qAsConst(actions))
        QVERIFY2(act(*dialog, action), qPrintable(action));

    // Lines must arrive in action order with nothing extra; an empty expected list means the
    // actions were refused or ignored.
    QCOMPARE(newLines(), expected);
    // There must be one sigComponentChanged per line sent.
    QCOMPARE(spy.count(), expected.size());
    for (const QList<QVariant> &emitted : qAsConst(spy))
        QCOMPARE(emitted.at(0).toInt(), channel);
}

void TestAdvancedSetting::groupsShown_data()
{
    QTest::addColumn<int>("measType");
    QTest::addColumn<QStringList>("groups");

    const QStringList dc{kNplc, kDelay, kInputRes};
    const QStringList ac{kBand, kDelay};
    const QStringList res{kNplc, kOffset, kDelay};
    const QStringList tc{kNplc, kDelay, kTcCheck, kRefJunc};
    const QStringList rtd{kNplc, kDelay, kTcRef, kRtd};
    const QStringList thermistor{kNplc, kDelay, kTcRef};
    const QStringList delayOnly{kDelay};
    const QStringList strainDirect{kNplc, kDelay, kGauge, kGaugeRes};
    const QStringList bridge{kNplc, kDelay, kGauge, kExcitation};
    const QStringList poisson{kNplc, kDelay, kGauge, kPoisson, kExcitation};
    const QStringList current{kNplc, kDelay};

    // Expected groups indexed by MeasType, 34 entries. The size check below makes a newly added
    // type fail here until it gets an entry.
    const QList<QStringList> byType = {
        dc, ac, ac, ac, res, res, tc, tc, tc, tc, tc, tc, tc, tc, rtd, rtd,
        thermistor, thermistor, thermistor, thermistor, thermistor, thermistor,
        delayOnly, delayOnly, strainDirect, strainDirect, bridge, bridge, poisson, bridge, poisson, poisson,
        current, ac};
    QCOMPARE(byType.size(), MeasTypeCount);
    for (int t = 0; t < MeasTypeCount; ++t)
        QTest::addRow("type %d", t) << t << byType.at(t);
    // Values outside 0..MeasTypeCount-1 show no group at all.
    QTest::newRow("type 34") << 34 << QStringList{};
    QTest::newRow("type -1") << -1 << QStringList{};
}

void TestAdvancedSetting::groupsShown()
{
    QFETCH(int, measType);
    QFETCH(QStringList, groups);

    // Shown after another function first: the earlier groups must go.
    AdvancedSetting popup(m_window.get());
    // A thermocouple is shown first so that its groups must be hidden again by the second call.
    popup.showForFunction(QStringLiteral("热电偶(类型K)"), ThermocoupleK, 101);
    // The title is the same for every row, so the label check below holds whatever the type.
    popup.showForFunction(QStringLiteral("直流电压"), measType, 203);
    QCOMPARE(visibleGroups(popup), groups);
    // A function label reads "高级设置 " plus the title, "-" and the channel.
    QCOMPARE(popup.findChild<QLabel *>()->text(), QStringLiteral("高级设置 直流电压-203"));
    QCOMPARE(newLines(), QStringList());
}

void TestAdvancedSetting::mathGroupsShown_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QStringList>("groups");
    QTest::newRow("SCAL") << "SCAL" << QStringList{};
    QTest::newRow("PCT") << "PCT" << QStringList{kPctRef};
    QTest::newRow("DB") << "DB" << QStringList{kRefRes, kDbRef};
    QTest::newRow("DBM") << "DBM" << QStringList{kRefRes};
    // Function names are matched case-sensitively, so lower-case "pct" shows no group.
    QTest::newRow("pct") << "pct" << QStringList{};
}

void TestAdvancedSetting::mathGroupsShown()
{
    QFETCH(QString, function);
    QFETCH(QStringList, groups);

    AdvancedSetting popup(m_window.get());
    // DB first leaves both the reference-resistance and dB groups visible, and the second call
    // must hide what it does not need.
    popup.showForMath(QStringLiteral("DB"), 101);
    popup.showForMath(function, 101);
    QCOMPARE(visibleGroups(popup), groups);
    // A math label has no prefix: just the function, "-" and the channel.
    QCOMPARE(popup.findChild<QLabel *>()->text(), function + QStringLiteral("-101"));
    QCOMPARE(newLines(), QStringList());
}

void TestAdvancedSetting::oneFamilyPerPopup()
{
    AdvancedSetting functions(m_window.get());
    // Nothing is built before the first show, so the layout holds no group.
    QVERIFY(groupsOf(functions).isEmpty()); // nothing before the first show
    functions.showForFunction(QStringLiteral("直流电压"), DcVoltage, 101);
    functions.showForFunction(QStringLiteral("电容"), Capacitance, 101);
    QStringList keys;
    for (QGroupBox *group : groupsOf(functions))
        keys.append(groupKey(group));
    // After two different functions the layout still holds one set of all 13 function groups in
    // this fixed order, and no math group.
    QCOMPARE(keys, (QStringList{kNplc, kBand, kOffset, kDelay, kInputRes, kTcCheck, kTcRef, kRefJunc, kRtd,
                                kGauge, kGaugeRes, kPoisson, kExcitation}));

    AdvancedSetting math(m_window.get());
    math.showForMath(QStringLiteral("DB"), 101);
    math.showForMath(QStringLiteral("PCT"), 101);
    keys.clear();
    for (QGroupBox *group : groupsOf(math))
        keys.append(groupKey(group));
    // Likewise a math popup holds only the three math groups, whatever it showed first.
    QCOMPARE(keys, (QStringList{kRefRes, kDbRef, kPctRef}));
}

void TestAdvancedSetting::frame()
{
    AdvancedSetting popup(m_window.get());
    // The popup must be both a Qt::Popup and frameless.
    QCOMPARE(popup.windowFlags() & (Qt::Popup | Qt::FramelessWindowHint), Qt::Popup | Qt::FramelessWindowHint);
    auto *label = popup.findChild<QLabel *>();
    // Before any show the label has this default text, which has spaces around the dash, unlike
    // the "-" a show produces.
    QCOMPARE(label->text(), QStringLiteral("高级设置 交流电压 - 102"));
    QCOMPARE(label->parentWidget()->height(), 30);
    auto *close = childWithText<QPushButton>(popup, QStringLiteral("X"));
    QVERIFY(close);
    QCOMPARE(close->size(), QSize(20, 20));
    QVERIFY(childWithText<QPushButton>(popup, QStringLiteral("恢复默认值")));

    // Controls as the table gives them.
    popup.showForFunction(QStringLiteral("温度四线制RTD"), Rtd4W, 102);
    // Expected range, start value and decimals of each spin box. All of them also step by 1,
    // centre their text and commit only when editing finishes, since keyboard tracking is off.
    const struct { QString group; double min, max, value; int decimals; } spins[] = {
        {kDelay, 0, 60, 0, 3}, {kRefJunc, -20, 80, 20, 2}, {kRtd, 99, 1010, 100, 4}, {kGauge, 0.5, 5, 2, 3},
        {kGaugeRes, 80, 1100, 120, 3}, {kPoisson, -0.999, 0.5, 0.3, 3}, {kExcitation, 0.9, 12, 5, 3}};
    for (const auto &s : spins) {
        QDoubleSpinBox *spin = spinOf(popup, s.group);
        QVERIFY2(spin, qPrintable(s.group));
        QCOMPARE(spin->minimum(), s.min);
        QCOMPARE(spin->maximum(), s.max);
        QCOMPARE(spin->value(), s.value);
        QCOMPARE(spin->decimals(), s.decimals);
        QCOMPARE(spin->alignment(), Qt::AlignCenter);
        QCOMPARE(spin->singleStep(), 1.0);
        QVERIFY(!spin->keyboardTracking());
    }
    // The delay spin starts disabled while the mode is automatic, and the junction spin while the
    // junction is internal.
    QVERIFY(!spinOf(popup, kDelay)->isEnabled());
    QVERIFY(!spinOf(popup, kRefJunc)->isEnabled());
    QComboBox *nplc = comboOf(popup, kNplc);
    QCOMPARE(nplc->currentText(), QStringLiteral("1"));
    // Five NPLC items, with "1" current by default.
    QCOMPARE(nplc->count(), 5);
    QCOMPARE(nplc->focusPolicy(), Qt::NoFocus);
    QCOMPARE(nplc->minimumWidth(), 100);
    QVERIFY(childWithText<QRadioButton>(popup, QStringLiteral("200Hz(高速)"))->isChecked());
    QVERIFY(childWithText<QRadioButton>(popup, QStringLiteral("关闭"))->isChecked());
    QVERIFY(childWithText<QRadioButton>(popup, QStringLiteral("10M"))->isChecked());
    QVERIFY(childWithText<QRadioButton>(popup, QStringLiteral("内部"))->isChecked());
    // The NPLC group's layout is left-aligned, while the bandwidth group keeps no alignment.
    QCOMPARE(groupTitled(popup, kNplc)->layout()->alignment(), Qt::AlignLeft);
    QCOMPARE(groupTitled(popup, kBand)->layout()->alignment(), Qt::Alignment());

    AdvancedSetting math(m_window.get());
    math.showForMath(QStringLiteral("DB"), 101);
    // The DB view offers 17 reference resistances, with 600 current.
    QCOMPARE(comboOf(math, kRefRes)->count(), 17);
    QCOMPARE(comboOf(math, kRefRes)->currentText(), QStringLiteral("600"));
    QCOMPARE(spinOf(math, kDbRef)->minimum(), -200.0);
    math.showForMath(QStringLiteral("PCT"), 101);
    // The percent reference spans ±1e15.
    QCOMPARE(spinOf(math, kPctRef)->maximum(), 1e15);
    QCOMPARE(spinOf(math, kPctRef)->minimum(), -1e15);
}

// Under the program's sheet the popup's combos and their drop-downs show the
// same colours as a combo carrying "background:#171717;" itself.
void TestAdvancedSetting::comboBackground()
{
    // Installs the program's application-wide sheet; it is cleared again at the end of the test so
    // later tests run unstyled.
    QVERIFY(applyProgramStyleSheet());
    {
        AdvancedSetting popup(m_window.get());
        popup.showForFunction(QStringLiteral("直流电压"), DcVoltage, 101);
        auto *combo = qobject_cast<CustomComboBox *>(comboOf(popup, kNplc));
        QVERIFY(combo);
        // The reference combo lives in its own holder widget and carries the colour itself, not
        // through the popup.
        QWidget holder;
        auto *reference = new CustomComboBox(&holder);
        reference->setStyleSheet(QStringLiteral("background:#171717;"));
        reference->addItems({QStringLiteral("1")});
        popup.show();
        holder.show();
        // Polishing applies the style sheets now, so the palettes read below are the styled ones.
        combo->ensurePolished();
        reference->ensurePolished();
        const QColor dark(0x17, 0x17, 0x17);
        for (QPalette::ColorRole role : {QPalette::Button, QPalette::Base, QPalette::Window}) {
            QCOMPARE(combo->palette().color(role), reference->palette().color(role));
        }
        // The role the combo paints its background with must come out as exactly #171717.
        QCOMPARE(combo->palette().color(combo->backgroundRole()), dark);

        // The drop-down views exist only once opened, so both are shown before their palettes are
        // compared.
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        reference->showPopup();
        QTRY_VERIFY(reference->view()->isVisible());
        QCOMPARE(combo->view()->palette().color(QPalette::Base), reference->view()->palette().color(QPalette::Base));
        QCOMPARE(combo->view()->viewport()->palette().color(QPalette::Base), dark);
        reference->hidePopup();
        combo->hidePopup();
    }
    qApp->setStyleSheet(QString());
}

void TestAdvancedSetting::functionSettersNeverSend()
{
    AdvancedSetting popup(m_window.get());
    popup.showForFunction(QStringLiteral("热电偶(类型K)"), ThermocoupleK, 101);
    QSignalSpy spy(&popup, &AdvancedSetting::sigComponentChanged);
    // Looks a radio up anywhere in the popup by its exact text and reports whether it is checked.
    auto checked = [&popup](const char *text) {
        return childWithText<QRadioButton>(popup, QString::fromUtf8(text))->isChecked();
    };

    // Each radio setter both ways: the radio losing its check reports too.
    popup.setBandwidth(3);
    QVERIFY(checked("3Hz(低速)"));
    popup.setBandwidth(20);
    QVERIFY(checked("20Hz(中速)"));
    // 50 is not one of the radio values, so the current check stays on 20Hz.
    popup.setBandwidth(50); // not a bandwidth: nothing changes
    QVERIFY(checked("20Hz(中速)"));
    popup.setBandwidth(200);
    QVERIFY(checked("200Hz(高速)"));
    popup.setOffsetCompensation(true);
    QVERIFY(checked("开启"));
    popup.setOffsetCompensation(false);
    QVERIFY(checked("关闭"));
    popup.setInputImpedanceAuto(true);
    QVERIFY(checked("高"));
    popup.setInputImpedanceAuto(false);
    QVERIFY(checked("10M"));
    popup.setRefJunctionFixed(true);
    QVERIFY(checked("固定"));
    // Fixing the junction enables its temperature spin, and going back to internal disables it
    // again.
    QVERIFY(spinOf(popup, kRefJunc)->isEnabled());
    popup.setRefJunctionFixed(false);
    QVERIFY(checked("内部"));
    QVERIFY(!spinOf(popup, kRefJunc)->isEnabled());

    popup.setDelayMode(1);
    QCOMPARE(comboOf(popup, kDelay)->currentText(), QStringLiteral("时间"));
    QVERIFY(spinOf(popup, kDelay)->isEnabled());
    // Only modes 0 and 1 exist, so 2 leaves combo and spin as they were.
    popup.setDelayMode(2); // ignored
    QCOMPARE(comboOf(popup, kDelay)->currentText(), QStringLiteral("时间"));
    QVERIFY(spinOf(popup, kDelay)->isEnabled());
    popup.setDelayMode(0);
    QCOMPARE(comboOf(popup, kDelay)->currentText(), QStringLiteral("自动"));
    QVERIFY(!spinOf(popup, kDelay)->isEnabled());

    popup.setNplc(10);
    QCOMPARE(comboOf(popup, kNplc)->currentText(), QStringLiteral("10"));
    popup.setNplc(0.02);
    QCOMPARE(comboOf(popup, kNplc)->currentText(), QStringLiteral("0.02"));

    // Spin boxes, the last row clamped to the range.
    const struct { void (AdvancedSetting::*set)(double); QString group; double value, shown; } spins[] = {
        {&AdvancedSetting::setDelay, kDelay, 1.5, 1.5},
        {&AdvancedSetting::setDelay, kDelay, 100, 60},
        {&AdvancedSetting::setRefJunctionTemperature, kRefJunc, 25.5, 25.5},
        {&AdvancedSetting::setRefJunctionTemperature, kRefJunc, -50, -20},
        {&AdvancedSetting::setRtdR0, kRtd, 1000, 1000},
        {&AdvancedSetting::setRtdR0, kRtd, 5000, 1010},
        {&AdvancedSetting::setGaugeFactor, kGauge, 2.15, 2.15},
        {&AdvancedSetting::setGaugeFactor, kGauge, 9, 5},
        {&AdvancedSetting::setGaugeResistance, kGaugeRes, 350, 350},
        {&AdvancedSetting::setGaugeResistance, kGaugeRes, 10, 80},
        {&AdvancedSetting::setPoissonRatio, kPoisson, -0.25, -0.25},
        {&AdvancedSetting::setPoissonRatio, kPoisson, 1, 0.5},
        {&AdvancedSetting::setExcitationVoltage, kExcitation, 10, 10},
        {&AdvancedSetting::setExcitationVoltage, kExcitation, 0, 0.9},
    };
    for (const auto &s : spins) {
        (popup.*s.set)(s.value);
        QCOMPARE(spinOf(popup, s.group)->value(), s.shown);
    }

    // The setters are meant for reading values back into the popup, so none of them may send a
    // line or emit the change signal.
    QCOMPARE(newLines(), QStringList());
    QCOMPARE(spy.count(), 0);
}

void TestAdvancedSetting::mathSettersNeverSend()
{
    AdvancedSetting popup(m_window.get());
    popup.showForMath(QStringLiteral("DB"), 101);
    QSignalSpy spy(&popup, &AdvancedSetting::sigComponentChanged);

    popup.setDbmReference(50);
    QCOMPARE(comboOf(popup, kRefRes)->currentText(), QStringLiteral("50"));
    // Unlike setNplc, a miss here keeps 50 and logs nothing.
    popup.setDbmReference(601); // no such item, no warning
    QCOMPARE(comboOf(popup, kRefRes)->currentText(), QStringLiteral("50"));
    popup.setDbmReference(600);
    QCOMPARE(comboOf(popup, kRefRes)->currentText(), QStringLiteral("600"));
    popup.setDbReference(-3);
    QCOMPARE(spinOf(popup, kDbRef)->value(), -3.0);
    popup.setDbReference(500);
    // 500 is clamped to the dB spin's upper bound of 200.
    QCOMPARE(spinOf(popup, kDbRef)->value(), 200.0);
    popup.setReference(2e6);
    QCOMPARE(spinOf(popup, kPctRef)->value(), 2e6);

    // Setters of the other family find no controls and do nothing.
    popup.setNplc(10);
    popup.setBandwidth(3);
    popup.setRefJunctionFixed(true);
    popup.setRtdR0(1000);
    popup.setDelayMode(1);

    QCOMPARE(newLines(), QStringList());
    QCOMPARE(spy.count(), 0);
}

void TestAdvancedSetting::setterMatchesAndMisses()
{
    AdvancedSetting popup(m_window.get());
    popup.showForFunction(QStringLiteral("直流电压"), DcVoltage, 101);
    QComboBox *nplc = comboOf(popup, kNplc);
    popup.setNplc(10);
    // The warning must be logged exactly once, by the 0.5 call, which matches no NPLC item; the
    // selection stays at 10.
    QTest::ignoreMessage(QtWarningMsg, "未找到与值 0.5 匹配的选项");
    popup.setNplc(0.5);
    QCOMPARE(nplc->currentText(), QStringLiteral("10"));
    // 1.0 selects the item whose text is "1".
    popup.setNplc(1.0);
    QCOMPARE(nplc->currentText(), QStringLiteral("1"));
    popup.setNplc(1.0 + 1e-14); // equal under the fuzzy comparison
    QCOMPARE(nplc->currentText(), QStringLiteral("1"));
    popup.setNplc(100);
    QCOMPARE(nplc->currentText(), QStringLiteral("100"));
    QCOMPARE(newLines(), QStringList());
}

void TestAdvancedSetting::restoreDefaults_data()
{
    QTest::addColumn<QString>("popup");
    QTest::addColumn<QStringList>("actions"); // read back before the press
    QTest::addColumn<QStringList>("expected");

    // Each row's setter calls bring the controls off their defaults, and the expected lines are
    // what the restore button then sends, in order.
    QTest::newRow("capacitance delay") << "22" << QStringList{"delayMode:1", "delay:1.5"}
                                       << QStringList{"ROUT:CHAN:DEL:AUTO ON,(@101)", "ROUT:CHAN:DEL 0,(@101)"};
    // The press sends AUTO ON although nothing was changed, since the popup starts on 10M.
    QTest::newRow("dc voltage input resistance") << "0" << QStringList{}
                                                 << QStringList{"INP:IMP:AUTO ON,(@101)"};
    // Only changed settings go out: NPLC 10 back to 1, delay back to automatic, junction back to
    // internal and its temperature back to 20.
    QTest::newRow("thermocouple")
        << "9" << QStringList{"nplc:10", "fixed:1", "junction:30", "delayMode:1"}
        << QStringList{"TEMP:NPLC 1,(@101)", "ROUT:CHAN:DEL:AUTO ON,(@101)", "TEMP:TRAN:TC:RJUN:TYPE INT,(@101)",
                       "TEMP:TRAN:TC:RJUN 20,(@101)"};
    // Type 15 restores R0 to 100 under the "FRTD" prefix.
    QTest::newRow("rtd") << "15" << QStringList{"r0:1000"} << QStringList{"TEMP:TRAN:FRTD:RES 100,(@101)"};
    QTest::newRow("ac voltage") << "1" << QStringList{"band:3"} << QStringList{"VOLT:AC:BAND 200,(@101)"};
    QTest::newRow("resistance") << "4" << QStringList{"offset:1"} << QStringList{"RES:OCOM OFF,(@101)"};
    QTest::newRow("strain poisson")
        << "30" << QStringList{"gauge:3", "poisson:-0.5", "excitation:10"}
        << QStringList{"STR:GFAC 2,(@101)", "STR:POIS 0.3,(@101)", "STR:EXC 5,(@101)"};
    QTest::newRow("strain direct") << "24" << QStringList{"gaugeRes:350"} << QStringList{"STR:RES 120,(@101)"};
    // SCAL shows no group, so even after the setters nothing is restored.
    QTest::newRow("SCAL") << "math:SCAL" << QStringList{"dbm:50", "db:-3", "pct:7"} << QStringList{};
    // DB restores the reference resistance to 600 and the dB reference to 0. The percent reference
    // sits in a hidden group here and is not sent.
    QTest::newRow("DB") << "math:DB" << QStringList{"dbm:50", "db:-3", "pct:7"}
                        << QStringList{"CALC:SCAL:DBM:REF 600,(@101)", "CALC:SCAL:DB:REF 0,(@101)"};
    QTest::newRow("PCT") << "math:PCT" << QStringList{"pct:7"} << QStringList{"CALC:SCAL:REF 0,(@101)"};
}

void TestAdvancedSetting::restoreDefaults()
{
    QFETCH(QString, popup);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, expected);

    auto dialog = makePopup(m_window.get(), popup, 101);
    // Each "name:value" entry goes to the matching setter, and an unknown name fails the row.
    // Setters send nothing, which is checked right after the loop.
    for (const QString &action : qAsConst(actions)) {
        const QString name = action.section(QLatin1Char(':'), 0, 0);
        const double v = action.section(QLatin1Char(':'), 1).toDouble();
        if (name == QLatin1String("delayMode")) dialog->setDelayMode(int(v));
        else if (name == QLatin1String("delay")) dialog->setDelay(v);
        else if (name == QLatin1String("nplc")) dialog->setNplc(v);
        else if (name == QLatin1String("fixed")) dialog->setRefJunctionFixed(v != 0);
        else if (name == QLatin1String("junction")) dialog->setRefJunctionTemperature(v);
        else if (name == QLatin1String("r0")) dialog->setRtdR0(v);
        else if (name == QLatin1String("band")) dialog->setBandwidth(v);
        else if (name == QLatin1String("offset")) dialog->setOffsetCompensation(v != 0);
        else if (name == QLatin1String("gauge")) dialog->setGaugeFactor(v);
        else if (name == QLatin1String("gaugeRes")) dialog->setGaugeResistance(v);
        else if (name == QLatin1String("poisson")) dialog->setPoissonRatio(v);
        else if (name == QLatin1String("excitation")) dialog->setExcitationVoltage(v);
        else if (name == QLatin1String("dbm")) dialog->setDbmReference(v);
        else if (name == QLatin1String("db")) dialog->setDbReference(v);
        else if (name == QLatin1String("pct")) dialog->setReference(v);
        else QFAIL(qPrintable(action));
    }
    QCOMPARE(newLines(), QStringList());

    // Only signals caused by the press are counted.
    QSignalSpy spy(dialog.get(), &AdvancedSetting::sigComponentChanged);
    auto *restore = childWithText<QPushButton>(*dialog, QStringLiteral("恢复默认值"));
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(newLines(), expected);
    QCOMPARE(spy.count(), expected.size());
    // Where present, the junction and delay spins are disabled again, because their modes are back
    // to internal and automatic.
    if (QDoubleSpinBox *junction = spinOf(*dialog, kRefJunc))
        QVERIFY(!junction->isEnabled());
    if (QDoubleSpinBox *delay = spinOf(*dialog, kDelay))
        QVERIFY(!delay->isEnabled());
}

void TestAdvancedSetting::restoreTwiceSendsOnce()
{
    AdvancedSetting popup(m_window.get());
    popup.showForFunction(QStringLiteral("电容"), Capacitance, 101);
    popup.setDelayMode(1);
    popup.setDelay(1.5);
    auto *restore = childWithText<QPushButton>(popup, QStringLiteral("恢复默认值"));
    // The first press sends both delay lines, since both settings were changed.
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(newLines(), (QStringList{"ROUT:CHAN:DEL:AUTO ON,(@101)", "ROUT:CHAN:DEL 0,(@101)"}));
    QSignalSpy spy(&popup, &AdvancedSetting::sigComponentChanged);
    // The values are now at their defaults, so a second press sends nothing and emits no signal.
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(newLines(), QStringList());
    QCOMPARE(spy.count(), 0);
}

void TestAdvancedSetting::outsidePressCloses_data()
{
    QTest::addColumn<bool>("fromCorner"); // offset from (w, h), else from (0, 0)
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<bool>("closes");
    QTest::newRow("top-left pixel") << false << QPointF(0, 0) << false;
    // The press position is rounded to the nearest pixel and then tested against the popup's area:
    // -0.4 rounds to 0 and stays inside, while -0.6 rounds to -1 and lies outside.
    QTest::newRow("rounds onto the top-left edge") << false << QPointF(-0.4, -0.4) << false;
    QTest::newRow("rounds past the left edge") << false << QPointF(-0.6, 5) << true;
    QTest::newRow("above") << false << QPointF(5, -3) << true;
    // Counted from (w, h), an offset of (-1, -1) is the last pixel inside, and +0.6 to the right
    // rounds past the edge.
    QTest::newRow("bottom-right pixel") << true << QPointF(-1, -1) << false;
    QTest::newRow("right of it") << true << QPointF(0.6, -5) << true;
    QTest::newRow("below") << true << QPointF(-10, 1) << true;
    QTest::newRow("well inside") << true << QPointF(-10, -10) << false;
}

void TestAdvancedSetting::outsidePressCloses()
{
    QFETCH(bool, fromCorner);
    QFETCH(QPointF, offset);
    QFETCH(bool, closes);

    AdvancedSetting popup(m_window.get());
    popup.showForFunction(QStringLiteral("直流电压"), DcVoltage, 101);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    // Rows measure from the origin or from the bottom-right corner (w, h), as fromCorner says.
    const QPointF pos = (fromCorner ? QPointF(popup.width(), popup.height()) : QPointF()) + offset;
    // The global position uses the rounded point, as a real press would carry.
    QMouseEvent press(QEvent::MouseButtonPress, pos, popup.mapToGlobal(pos.toPoint()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns whether the popup accepted the press.
    const bool consumed = QApplication::sendEvent(&popup, &press);
    QCOMPARE(popup.isVisible(), !closes);
    // A press that closes the popup must also be consumed by it.
    if (closes)
        QVERIFY(consumed);
}

void TestAdvancedSetting::deactivationCloses()
{
    AdvancedSetting popup(m_window.get());
    popup.showForMath(QStringLiteral("PCT"), 101);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QEvent deactivate(QEvent::WindowDeactivate);
    // Losing activation must be accepted and must hide the popup.
    QVERIFY(QApplication::sendEvent(&popup, &deactivate));
    QVERIFY(!popup.isVisible());
    // Closing is hiding: the popup keeps its values for the next show.
    popup.show();
    QVERIFY(popup.isVisible());
    auto *close = childWithText<QPushButton>(popup, QStringLiteral("X"));
    // The title bar's X button hides the popup as well.
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!popup.isVisible());
}

void TestAdvancedSetting::outsidePressReachesNothingOffscreen()
{
    QWidget window;
    window.resize(800, 600);
    auto *button = new QPushButton(QStringLiteral("under"), &window);
    button->setGeometry(0, 0, 800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(button, &QPushButton::clicked);

    AdvancedSetting popup(&window);
    popup.showForFunction(QStringLiteral("直流电压"), DcVoltage, 101);
    // Places the popup over the window's top-left corner, above the full-size button.
    popup.move(window.mapToGlobal(QPoint(0, 0)));
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    // The popup must have become the application's active popup, since that is the state the
    // outside click relies on.
    QCOMPARE(QApplication::activePopupWidget(), &popup);

    // A point outside the popup but still on the button beneath it.
    const QPoint outside(popup.width() + 50, popup.height() + 50);
    // Clicking through the window's QWindow delivers the press the way the platform would, not
    // straight to a widget.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, outside);
    QTRY_VERIFY(!popup.isVisible());
    // A short wait lets any replayed or delayed press arrive before the button's clicks are
    // counted.
    QTest::qWait(50);
    // The press that closed the popup must not have reached the button.
    QCOMPARE(clicked.count(), 0);
    // With the popup gone the same click does reach the button.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, outside);
    QTRY_COMPARE(clicked.count(), 1);
}

namespace {

// Child mode for the X11 run: a window with one big button, the popup over
// its top-left corner. Reports "READY x y w h" (popup geometry), then
// "CLOSED" and "CLICKED" as they happen.
int runPopupChild(int argc, char **argv)
{
    // The child process needs its own application object, because main returns before creating one
    // in this mode.
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QWidget window;
    window.setWindowTitle(QStringLiteral("popup-under"));
    window.setGeometry(0, 0, 800, 600);
    auto *button = new QPushButton(QStringLiteral("under"), &window);
    button->setGeometry(0, 0, 800, 600);
    // Each button click prints "CLICKED"; this output is the only way the parent learns of it.
    QObject::connect(button, &QPushButton::clicked, [&out]() { out << "CLICKED" << Qt::endl; });
    window.show();
    // Exit codes 2 and 3 tell apart which window never appeared.
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;

    AdvancedSetting popup(&window);
    popup.showForFunction(QStringLiteral("直流电压"), DcVoltage, 101);
    // Placed at (10, 10) in the window, so the popup lies over the button.
    popup.move(window.mapToGlobal(QPoint(10, 10)));
    popup.show();
    if (!QTest::qWaitForWindowExposed(&popup))
        return 3;
    // Gives the popup 200 ms more on screen before its geometry is reported.
    QTest::qWait(200);

    // Prints "CLOSED" when the popup hides. It returns false so the popup still handles the event
    // itself.
    struct HideWatch : QObject
    {
        QTextStream *out;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Hide)
                *out << "CLOSED" << Qt::endl;
            return false;
        }
    } watch;
    watch.out = &out;
    popup.installEventFilter(&watch);
    // Frame geometry is used so the reported position and size include any frame.
    const QRect g = popup.frameGeometry();
    // The parent waits for this line and parses its four numbers.
    out << "READY " << g.x() << ' ' << g.y() << ' ' << g.width() << ' ' << g.height() << Qt::endl;
    // Runs until the parent kills the process.
    return app.exec();
}

} // namespace

void TestAdvancedSetting::outsidePressReachesNothingUnderX11()
{
    // A private X display; without Xvfb the test is skipped rather than failed.
    XvfbDisplay x;
    if (!x.start())
        QSKIP(qPrintable(QStringLiteral("no Xvfb: %1").arg(x.errorString())));
    QProcess child;
    // The child inherits the environment that points it at that display.
    child.setProcessEnvironment(x.environment());
    // Re-runs this same test binary with "--popup-child", which main routes to runPopupChild.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--popup-child")});
    QVERIFY(child.waitForStarted());
    QString output;
    // Appends the child's stdout in 50 ms polls until the word appears or the deadline passes, and
    // reports whether it was seen. The accumulated output is kept across calls.
    auto waitFor = [&](const QString &word, int ms) {
        QDeadlineTimer deadline(ms);
        while (!output.contains(word) && !deadline.hasExpired()) {
            child.waitForReadyRead(50);
            output += QString::fromUtf8(child.readAllStandardOutput());
        }
        return output.contains(word);
    };
    QVERIFY2(waitFor(QStringLiteral("READY"), 15000), qPrintable(output + child.readAllStandardError()));
    // Takes the text from "READY" to the end of its line and splits it at spaces into the word and
    // four numbers.
    const QStringList ready = output.mid(output.indexOf(QStringLiteral("READY"))).section(QLatin1Char('\n'), 0, 0)
                                  .split(QLatin1Char(' '));
    QCOMPARE(ready.size(), 5);
    // A point 40 px right of the popup's right edge and 20 px below its top, e.g. READY 10 10 300
    // 400 gives (350, 30).
    const int x0 = ready.at(1).toInt() + ready.at(3).toInt() + 40;
    const int y0 = ready.at(2).toInt() + 20;
    // The point must still fall on the 800-wide button, or the comparison below would prove
    // nothing.
    QVERIFY(x0 < 780);

    const QStringList click{QStringLiteral("mousemove"), QString::number(x0), QString::number(y0),
                            QStringLiteral("click"), QStringLiteral("1")};
    // xdotool moves the pointer and clicks button 1 as a real X client, with its exit status
    // checked.
    QCOMPARE(x.runClient(QStringLiteral("xdotool"), click), 0);
    QVERIFY2(waitFor(QStringLiteral("CLOSED"), 5000), qPrintable(output));
    // Waits up to 700 ms for a stray "CLICKED"; here the word's absence is what passes.
    waitFor(QStringLiteral("CLICKED"), 700);
    QVERIFY2(!output.contains(QStringLiteral("CLICKED")), qPrintable(output));

    // The same click with no popup open reaches the button: the check above can fail.
    QCOMPARE(x.runClient(QStringLiteral("xdotool"), click), 0);
    QVERIFY2(waitFor(QStringLiteral("CLICKED"), 5000), qPrintable(output));
    // The child runs its event loop indefinitely, so it is killed once the checks are done.
    child.kill();
    child.waitForFinished(5000);
}

void TestAdvancedSetting::typedValueGoesOutOnce()
{
    AdvancedSetting popup(m_window.get());
    popup.showForFunction(QStringLiteral("直流电压"), DcVoltage, 101);
    // The window's read-back, as it runs on every change.
    connect(&popup, &AdvancedSetting::sigComponentChanged, &popup, [&popup](int channel) {
        const QString reply = visaDevice->sendCommand(QStringLiteral("ROUT:CHAN:DEL? (@%1)").arg(channel), 5000);
        popup.setDelay(reply.toDouble());
    });
    // Switching to the time mode enables the spin; the AUTO OFF line this sends is drained on the
    // next line.
    QVERIFY(act(popup, QStringLiteral("combo:%1:时间").arg(kDelay)));
    newLines();

    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QDoubleSpinBox *spin = spinOf(popup, kDelay);
    QVERIFY(spin->isEnabled());
    // Typing replaces the selected text; with keyboard tracking off, the value is committed only
    // at Return.
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("12.5"));
    QTest::keyClick(spin, Qt::Key_Return);

    QStringList delays;
    for (const QString &line : newLines()) {
        if (line.startsWith(QLatin1String("ROUT:CHAN:DEL ")))
            delays.append(line);
    }
    // Exactly one delay line may go out. The read-back's setDelay(12.5) must not send the value a
    // second time.
    QCOMPARE(delays, QStringList{QStringLiteral("ROUT:CHAN:DEL 12.5,(@101)")});
    // The simulator now holds 12.5 for the channel.
    QCOMPARE(m_sim->control(QStringLiteral("ROUT:CHAN:DEL? (@101)")).toDouble(), 12.5);
    QCOMPARE(spin->value(), 12.5);
}

void TestAdvancedSetting::rejectedR0ReturnsToOwnValue()
{
    AdvancedSetting first(m_window.get());
    first.showForFunction(QStringLiteral("温度四线制RTD"), Rtd4W, 101);
    AdvancedSetting second(m_window.get());
    second.showForFunction(QStringLiteral("温度四线制RTD"), Rtd4W, 102);

    // The first popup accepts 1000 and sends it for channel 101.
    QVERIFY(act(first, "spin:" + kRtd + ":1000"));
    QVERIFY(act(second, "spin:" + kRtd + ":500"));
    // The refused 500 returns the second popup to its own value, 100, not the 1000 that the other
    // popup accepted.
    QCOMPARE(spinOf(second, kRtd)->value(), 100.0);
    QCOMPARE(spinOf(first, kRtd)->value(), 1000.0);

    // A read-back value is what the instrument holds, so it is the fallback too.
    second.setRtdR0(990);
    QVERIFY(act(second, "spin:" + kRtd + ":500"));
    QCOMPARE(spinOf(second, kRtd)->value(), 990.0);
    // Only the first popup's accepted value went out.
    QCOMPARE(newLines(), QStringList{QStringLiteral("TEMP:TRAN:FRTD:RES 1000,(@101)")});
}

void TestAdvancedSetting::builtOnFirstShow_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("shows"); // among controlStates() once shown
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");

    // Prefix for delay-group entries in controlStates, visible and followed by the control kind.
    const QString delay = kDelay + "+ ";
    // Each row gives the calls made before any show, entries expected among controlStates once
    // shown, one user action, and the lines that action must send.
    QTest::newRow("dc voltage read back")
        << QStringList{"function:0:203", "set:nplc:10", "set:imp:1", "set:delaymode:1", "set:delay:0.5"}
        << QStringList{kNplc + "+ combo 10 1", delay + "combo 时间 1", delay + "spin 0.5 1", kInputRes + "+ radio 高 1"}
        << "combo:" + kNplc + ":100" << QStringList{"VOLT:NPLC 100,(@203)"};
    // Setters called before any function is chosen still end up in the built controls.
    QTest::newRow("read back before the function is known")
        << QStringList{"set:delaymode:1", "set:delay:2", "function:0:101"}
        << QStringList{delay + "combo 时间 1", delay + "spin 2 1"}
        << "spin:" + kDelay + ":3" << QStringList{"ROUT:CHAN:DEL 3,(@101)"};
    // Band 50, delay mode 2 and NPLC 0.5 are all ignored; NPLC is hidden for AC voltage but keeps
    // its default "1".
    QTest::newRow("misses change nothing")
        << QStringList{"function:1:101", "set:band:20", "set:band:50", "set:delaymode:2", "set:nplc:0.5"}
        << QStringList{kBand + "+ radio 20Hz(中速) 1", delay + "combo 自动 1", kNplc + "- combo 1 1"}
        << "radio:200Hz(高速)" << QStringList{"VOLT:AC:BAND 200,(@101)"};
    QTest::newRow("thermocouple junction")
        << QStringList{"function:9:105", "set:rjunfixed:1", "set:rjun:25", "set:nplc:0.2"}
        << QStringList{kRefJunc + "+ radio 固定 1", kRefJunc + "+ spin 25 1", kNplc + "+ combo 0.2 1"}
        << "radio:内部" << QStringList{"TEMP:TRAN:TC:RJUN:TYPE INT,(@105)"};
    QTest::newRow("rtd r0 read back is the fallback")
        << QStringList{"function:15:106", "set:r0:1000"} << QStringList{kRtd + "+ spin 1000 1"}
        << "spin:" + kRtd + ":500" << QStringList{};
    // The fixed junction set for the thermocouple survives the switch to DC voltage in its now
    // hidden group.
    QTest::newRow("function changed before the first show")
        << QStringList{"function:9:101", "set:rjunfixed:1", "function:0:101", "set:nplc:100"}
        << QStringList{kRefJunc + "- radio 固定 1", kNplc + "+ combo 100 1", kInputRes + "+ radio 10M 1"}
        << "radio:高" << QStringList{"INP:IMP:AUTO ON,(@101)"};
    // A gauge factor of 9 is clamped to 5. Type 31 hides the gauge-resistance group, yet the group
    // keeps 350.
    QTest::newRow("strain, values clamped")
        << QStringList{"function:31:301", "set:gfac:9", "set:exc:10", "set:pois:-0.25", "set:gres:350"}
        << QStringList{kGauge + "+ spin 5 1", kExcitation + "+ spin 10 1", kPoisson + "+ spin -0.25 1",
                       kGaugeRes + "- spin 350 1"}
        << "spin:" + kExcitation + ":5" << QStringList{"STR:EXC 5,(@301)"};
    // 51 is not an item, so the reference resistance stays at 50; the percent group is hidden but
    // holds 5.
    QTest::newRow("dB references")
        << QStringList{"math:DB:101", "set:dbmref:50", "set:dbref:-3", "set:ref:5", "set:dbmref:51"}
        << QStringList{kRefRes + "+ combo 50 1", kDbRef + "+ spin -3 1", kPctRef + "- spin 5 1"}
        << "combo:" + kRefRes + ":75" << QStringList{"CALC:SCAL:DBM:REF 75,(@101)"};
    // The switch from DB to PCT before the first show hides the resistance group, which keeps its
    // default 600.
    QTest::newRow("math function changed before the first show")
        << QStringList{"math:DB:102", "set:ref:7", "math:PCT:102"}
        << QStringList{kPctRef + "+ spin 7 1", kRefRes + "- combo 600 1"}
        << "spin:" + kPctRef + ":8" << QStringList{"CALC:SCAL:REF 8,(@102)"};
    QTest::newRow("restore after read-back")
        << QStringList{"function:22:101", "set:delaymode:1", "set:delay:1.5"}
        << QStringList{delay + "combo 时间 1", delay + "spin 1.5 1"} << "restore"
        << QStringList{"ROUT:CHAN:DEL:AUTO ON,(@101)", "ROUT:CHAN:DEL 0,(@101)"};
}

// A popup that builds itself at its first show ends up as one built at once
// given the same calls, sends nothing until the user acts, then the same.
void TestAdvancedSetting::builtOnFirstShow()
{
    QFETCH(QStringList, calls);
    QFETCH(QStringList, shows);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);

    // One warning is expected per popup, two in all, because both popups receive the same 0.5
    // call.
    if (calls.contains(QStringLiteral("set:nplc:0.5")))
        QTest::ignoreMessage(QtWarningMsg, "未找到与值 0.5 匹配的选项");
    // Built at its first show: until then the calls must only be recorded.
    AdvancedSetting deferred(m_window.get(), AdvancedSetting::Build::OnFirstShow);
    QSignalSpy spy(&deferred, &AdvancedSetting::sigComponentChanged);
    for (const QString &call : qAsConst(calls))
        callPopup(deferred, call);
    // No child widget exists before the show, and nothing has been sent.
    QVERIFY(!deferred.isBuilt());
    QVERIFY(deferred.findChildren<QWidget *>().isEmpty());
    QCOMPARE(newLines(), QStringList());

    if (calls.contains(QStringLiteral("set:nplc:0.5")))
        QTest::ignoreMessage(QtWarningMsg, "未找到与值 0.5 匹配的选项");
    AdvancedSetting immediate(m_window.get());
    for (const QString &call : qAsConst(calls))
        callPopup(immediate, call);

    // Showing builds the popup, and the recorded calls must then give the same label, groups and
    // states as the popup built at once.
    deferred.show();
    QVERIFY(deferred.isBuilt());
    QCOMPARE(deferred.findChild<QLabel *>()->text(), immediate.findChild<QLabel *>()->text());
    QCOMPARE(visibleGroups(deferred), visibleGroups(immediate));
    QCOMPARE(controlStates(deferred), controlStates(immediate));
    for (const QString &state : qAsConst(shows))
        QVERIFY2(controlStates(deferred).contains(state), qPrintable(state));
    QCOMPARE(newLines(), QStringList());
    QCOMPARE(spy.count(), 0);

    // The same action runs on both popups, and each must send the expected lines.
    for (AdvancedSetting *popup : {&immediate, &deferred}) {
        if (action == QLatin1String("restore"))
            childWithText<QPushButton>(*popup, QStringLiteral("恢复默认值"))->click();
        else
            QVERIFY2(act(*popup, action), qPrintable(action));
        QCOMPARE(newLines(), expected);
    }
    // The spy watches only the deferred popup, so it counts one signal per expected line.
    QCOMPARE(spy.count(), expected.size());
    QCOMPARE(controlStates(deferred), controlStates(immediate));
    deferred.close();
}

void TestAdvancedSetting::screenshot()
{
    QVERIFY(applyProgramStyleSheet());
    // The guard clears the sheet on every way out of the test, failures included.
    const auto unsetSheet = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    AdvancedSetting popup(m_window.get());
    popup.showForFunction(QStringLiteral("热电偶(类型K)"), ThermocoupleK, 101);
    // A fixed junction enables its spin, so the picture shows the thermocouple groups in their
    // fullest state.
    popup.setRefJunctionFixed(true);
    popup.setRefJunctionTemperature(25.5);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    const QPixmap shot = popup.grab();

    // What the picture shows: the popup in the dark theme, and every group of a
    // thermocouple down to the fixed reference junction whole, none cut off.
    const QImage picture = shot.toImage();
    // Sums the grey level of every pixel to judge the theme.
    qint64 lightness = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            lightness += qGray(picture.pixel(x, y));
    }
    // The mean grey ranges over 0–255; below 100 counts as the dark theme.
    const qint64 mean = lightness / (qint64(picture.width()) * picture.height());
    QVERIFY2(mean < 100, qPrintable(QStringLiteral("mean grey %1").arg(mean)));
    QGroupBox *junction = groupTitled(popup, kRefJunc);
    QVERIFY(junction && junction->isVisibleTo(&popup));
    for (QGroupBox *group : groupsOf(popup)) {
        if (!group->isVisibleTo(&popup))
            continue;
        // Every visible group must lie wholly inside the captured image.
        QVERIFY2(picture.rect().contains(QRect(group->mapTo(&popup, QPoint(0, 0)), group->size())),
                 qPrintable(groupKey(group)));
        // No group may be squeezed below its minimum size hint.
        QVERIFY2(group->height() >= group->minimumSizeHint().height(), qPrintable(groupKey(group)));
    }

    // Pictures go under DL_BUILD_DIR when it is set, else under the temporary directory.
    const QString dir = qEnvironmentVariable("DL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(shot.save(dir + QStringLiteral("/advancedsetting_thermocouple.png")));
}

int main(int argc, char **argv)
{
    // Child mode is chosen before any application object exists, since runPopupChild creates its
    // own.
    if (argc > 1 && qstrcmp(argv[1], "--popup-child") == 0)
        return runPopupChild(argc, argv);
    QApplication app(argc, argv);
    TestAdvancedSetting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_advancedsetting.moc"
