// Reading the channels back: a simulator preset with one channel per settings
// group shows in the rows and popups at connection; a reconnection shows
// what changed while the instrument was lost; bad answers change nothing.

#include "app/advancedsetting.h"
#include "app/mainwidget.h"
#include "display/widgets/customcombobox.h"
#include "display/widgets/loadingview.h"
#include "instrument/cdevicevisa.h"
#include "instrument/sharedstate.h"
#include "support/simulatedinstrument.h"
#include "windowtesttools.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <type_traits>

namespace {

// Channel commands carry a channel list; the read-back may only ask.
QStringList channelCommands(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        // A line counts as a setting when it names a channel list and has no '?'. For example
        // "VOLT:DC:NPLC 10,(@101)" is kept, while "VOLT:DC:NPLC? (@101)" and "SYST:ERR?" are
        // dropped.
        if (!line.contains(QLatin1Char('?')) && line.contains(QLatin1String("(@")))
            out << line;
    }
    return out;
}

// These are the simulator's startup lines, with one channel per settings group as the inline notes
// mark. The expected data below repeats these values, so a change here must be made there too. The
// first line is the scan list that connectionSentNoSetting and scanListReadBack expect to find
// checked.
const QStringList kPreset = {
    "ROUT:SCAN (@101:103,121)",
    // group 0, scaling Mx+B with a unit
    "FUNC \"VOLT\",(@101)", "VOLT:DC:RANG 10,(@101)", "VOLT:DC:NPLC 10,(@101)", "INP:IMP:AUTO ON,(@101)",
    "ROUT:CHAN:DEL:AUTO OFF,(@101)", "ROUT:CHAN:DEL 0.5,(@101)", "CALC:SCAL:GAIN 2.5,(@101)",
    "CALC:SCAL:OFFS -1,(@101)", "CALC:SCAL:STAT ON,(@101)", "CALC:SCAL:UNIT \"#C\",(@101)",
    // group 1, percent
    "FUNC \"VOLT:AC\",(@102)", "VOLT:AC:BAND 20,(@102)", "CALC:SCAL:FUNC PCT,(@102)", "CALC:SCAL:REF 5,(@102)",
    // group 2, dBm
    "FUNC \"FREQ\",(@103)", "FREQ:RANG:LOW 3,(@103)", "CALC:SCAL:FUNC DBM,(@103)",
    // group 3, dB
    "FUNC \"RES\",(@104)", "RES:OCOM ON,(@104)", "RES:NPLC 100,(@104)", "CALC:SCAL:FUNC DB,(@104)",
    "CALC:SCAL:FUNC DB,(@203)", "CALC:SCAL:DB:REF -3,(@203)",
    // group 4
    "FUNC \"TEMP:TC\",(@105)", "TEMP:TRAN:TC:TYPE K,(@105)", "UNIT:TEMP F,(@105)",
    "TEMP:TRAN:TC:RJUN:TYPE FIX,(@105)", "TEMP:TRAN:TC:RJUN 25,(@105)",
    // group 5
    "FUNC \"TEMP:FRTD\",(@106)", "TEMP:TRAN:FRTD:RES 1000,(@106)",
    // group 6: the four-wire thermistor of 10 kOhm
    "FUNC \"TEMP:FTH\",(@107)", "TEMP:TRAN:FTH:TYPE 10000,(@107)", "UNIT:TEMP K,(@107)",
    // group 7
    "FUNC \"STR:DIR\",(@108)", "STR:GFAC 2.5,(@108)", "STR:RES 350,(@108)",
    // group 8, 9, 10, 11
    "FUNC \"CAP\",(@109)", "FUNC \"DIOD\",(@110)",
    "FUNC \"STR:QUAR\",(@201)", "STR:EXC 5,(@201)",
    "FUNC \"STR:FULL:POIS\",(@202)", "STR:POIS 0.3,(@202)",
    // group 12
    "FUNC \"CURR\",(@121)", "CURR:DC:NPLC 0.2,(@121)",
};

} // namespace

// All slots share one window and one simulator, so their order matters. State left by one slot,
// such as reply overrides, the scan list, a reconnection or a setting sent, is seen by every later
// slot.
class TestChannelReadback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectionSentNoSetting();
    void rowsShowTheInstrument_data();
    void rowsShowTheInstrument();
    void popupsBuiltOnFirstOpening();
    void popupsShowTheInstrument();
    void unknownFunctionLeavesRow_data();
    void unknownFunctionLeavesRow();
    void thermistorNames();
    void reconnectionShowsChanges();
    void scanListReadBack_data();
    void scanListReadBack();
    void quietChannelsLeaveTheirSlot_data();
    void quietChannelsLeaveTheirSlot();
    void unchangedReconnectionKeepsGraphWindows();
    // Last: it sends a setting, which the tests above count as none.
    void readBackReachesUnopenedPopup();

private:
    QTreeWidgetItem *row(int channel) const;
    // Returns the widget set in that row and column, or null when none is set. The casts in the
    // tests rely on each column holding its own widget type.
    QWidget *cell(int channel, int column) const { return m_tree->itemWidget(row(channel), column); }
    QString comboText(int channel, int column) const
    {
        // Assumes the cell holds a combo box; a combo with no current item gives an empty text.
        return qobject_cast<QComboBox *>(cell(channel, column))->currentText();
    }
    AdvancedSetting *openPopup(int channel, int column);
    // Loses the instrument, runs `whileLost`, reconnects and waits for the
    // read-back; `afterConnection` runs once the connection step has asked
    // every channel's function, before the read-back asks again.
    bool reconnect(const std::function<void()> &whileLost, const std::function<void()> &afterConnection = {});

    // The simulated instrument. control() reaches it directly, not through the window, so state
    // can be changed or queried behind the window's back.
    std::unique_ptr<SimulatedInstrument> m_sim;
    std::unique_ptr<MainWidget> m_window;
    // This is the window's channel tree, with one top-level item per module slot and one child per
    // channel, as row() indexes it.
    QTreeWidget *m_tree = nullptr;
};

void TestChannelReadback::initTestCase()
{
    SimulatedInstrument::Options options;
    // The module string is passed to the simulator as given. The rows used below run from 101 to
    // 122 in slot 1 and from 201 to 240 in slot 2.
    options.modules = QStringLiteral("1:1,2:8");
    // The preset is in the simulator before the window connects, so only the connection's
    // read-back can put these values into the tree.
    options.startupLines = kPreset;
    QVERIFY(openWindow(options, &m_sim, &m_window));
    // The first QTreeWidget found under the window is taken as the channel tree.
    m_tree = m_window->findChild<QTreeWidget *>();
    QVERIFY(m_tree);
}

void TestChannelReadback::cleanupTestCase()
{
    closeWindow(&m_sim, &m_window);
}

QTreeWidgetItem *TestChannelReadback::row(int channel) const
{
    // The hundreds pick the module and the rest picks the child, both counted from 1. For example
    // 203 gives top-level 1, child 2, and 121 gives top-level 0, child 20.
    QTreeWidgetItem *module = m_tree->topLevelItem(channel / 100 - 1);
    // Null for a slot with no module. child() also gives null for an index past the last channel.
    return module ? module->child(channel % 100 - 1) : nullptr;
}

AdvancedSetting *TestChannelReadback::openPopup(int channel, int column)
{
    // Hiding every popup first makes the one the click shows the only visible popup found
    // afterwards.
    for (AdvancedSetting *popup : m_window->findChildren<AdvancedSetting *>())
        popup->hide();
    // The cell must hold a QPushButton. The popup has to show during the click, since nothing is
    // waited for.
    qobject_cast<QPushButton *>(cell(channel, column))->click();
    for (AdvancedSetting *popup : m_window->findChildren<AdvancedSetting *>()) {
        if (popup->isVisible())
            return popup;
    }
    // Null when the click showed no popup.
    return nullptr;
}

bool TestChannelReadback::reconnect(const std::function<void()> &whileLost,
                                    const std::function<void()> &afterConnection)
{
    // Makes the simulator drop the connection, then waits up to 10 s for the shared
    // instrumentConnected flag to fall.
    m_sim->control(QStringLiteral("SIM:FAULT:EVEN2048 1"));
    if (!QTest::qWaitFor([] { return !instrumentConnected; }, 10000))
        return false;
    // The LoadingView left visible is taken as the reconnection prompt. Its hiding later marks the
    // end of the read-back.
    LoadingView *prompt = nullptr;
    for (LoadingView *view : m_window->findChildren<LoadingView *>()) {
        if (!view->isHidden())
            prompt = view;
    }
    if (!prompt)
        return false;
    // Changes made here reach the instrument while the window cannot see them, so only the
    // read-back can show them in the tree.
    whileLost();
    // Marks where this reconnection's traffic starts in the simulator's received log.
    const int from = receivedCount(*m_sim);
    // Invokes the window's slot by name, as the prompt's button would, to start connecting again.
    QMetaObject::invokeMethod(m_window.get(), "recvLoadBtnSlot");
    if (afterConnection) {
        // The worker then waits for the GUI thread, which this test is, to take the tables.
        int last = 0;
        // Finds the highest channel over all present slots as slot*100 + 1 + its last channel
        // index. For example slot 2 with a last index of 39 gives 240, whose FUNC? is the last one
        // the connection step sends.
        for (int slot = 1; slot <= SLOT_COUNT; ++slot) {
            if (slotPresent[slot])
                last = slot * 100 + 1 + slotLastChannelIndex[slot];
        }
        const QString lastQuery = QStringLiteral("FUNC? (@%1)").arg(last);
        // Looks only at this reconnection's traffic, waiting up to 30 s, so queries from earlier
        // connections do not count.
        if (!QTest::qWaitFor([&] { return m_sim->received().mid(from).contains(lastQuery); }, 30000))
            return false;
        // Runs while the worker waits for this thread. Overrides set here therefore hit the
        // read-back's queries and miss the connection step's.
        afterConnection();
    }
    // A hang detector.
    return QTest::qWaitFor([prompt] { return prompt->isHidden(); }, 120000) && instrumentConnected;
}

void TestChannelReadback::connectionSentNoSetting()
{
    // Everything received since the run began, which at this point is only the first connection
    // and its read-back.
    const QStringList sent = programLinesSince(*m_sim, 0);
    QCOMPARE(channelCommands(sent), QStringList());
    // The preset list names rows only: it is kept and not sent again.
    QVERIFY(!sent.contains(QStringLiteral("ROUT:SCAN (@101:103,121)")));
    // The keys of scanChannelUnits are the channels the window treats as scanned, and they match
    // the preset list.
    QCOMPARE(scanChannelUnits.keys(), (QList<int>{101, 102, 103, 121}));
    // Module 1 has some channels checked and some not, so its item shows a partial check.
    QCOMPARE(m_tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
}

void TestChannelReadback::rowsShowTheInstrument_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("temperatureUnit");
    QTest::addColumn<QString>("scaleFunction");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("scaling");
    QTest::addColumn<QString>("gain");
    QTest::addColumn<QString>("offset");
    // Each row gives the expected texts of the function, range, temperature unit, scale function
    // and unit combos, the scaling check state, and the gain and offset texts. An empty string
    // expects a combo showing nothing.
    QTest::newRow("dc voltage, Mx+B in °C") << 101 << "直流电压" << "+/-10V" << "" << "SCAL" << "°C" << true << "2.5" << "-1";
    // Channel 102 scales in percent, so its Mx+B gain and offset keep 1 and 0.
    QTest::newRow("ac voltage, percent") << 102 << "交流电压" << "自动" << "" << "PCT" << "无" << false << "1" << "0";
    // DBM on frequency shows no scale function text, while DB on DC voltage at 203 shows DB.
    QTest::newRow("frequency, dBm") << 103 << "频率" << "自动" << "" << "" << "无" << false << "1" << "0";
    // Resistance offers no dB: the answer leaves the combo without a current item.
    QTest::newRow("2-wire ohms, dB") << 104 << "双线ohm" << "自动" << "" << "" << "无" << false << "1" << "0";
    QTest::newRow("dc voltage, dB") << 203 << "直流电压" << "自动" << "" << "DB" << "无" << false << "1" << "0";
    // Temperature rows show no range. The unit combo shows F or K as read back, and 106, which
    // sets no unit, shows C.
    QTest::newRow("thermocouple K") << 105 << "热电偶(类型K)" << "" << "F" << "SCAL" << "无" << false << "1" << "0";
    QTest::newRow("4-wire RTD") << 106 << "温度四线制RTD" << "" << "C" << "SCAL" << "无" << false << "1" << "0";
    QTest::newRow("4-wire thermistor 10k") << 107 << "4线制热敏电阻(10K)" << "" << "K" << "SCAL" << "无" << false << "1" << "0";
    QTest::newRow("direct strain") << 108 << "直接应变" << "" << "" << "SCAL" << "无" << false << "1" << "0";
    QTest::newRow("dc current") << 121 << "直流电流" << "自动" << "" << "SCAL" << "无" << false << "1" << "0";
}

void TestChannelReadback::rowsShowTheInstrument()
{
    QFETCH(int, channel);
    QFETCH(QString, function);
    QFETCH(QString, range);
    QFETCH(QString, temperatureUnit);
    QFETCH(QString, scaleFunction);
    QFETCH(QString, unit);
    QFETCH(bool, scaling);
    QFETCH(QString, gain);
    QFETCH(QString, offset);
    QCOMPARE(comboText(channel, MainWidget::ColFunction), function);
    QCOMPARE(comboText(channel, MainWidget::ColRange), range);
    QCOMPARE(comboText(channel, MainWidget::ColTempUnit), temperatureUnit);
    QCOMPARE(comboText(channel, MainWidget::ColScaleFunction), scaleFunction);
    QCOMPARE(comboText(channel, MainWidget::ColUnit), unit);
    QCOMPARE(qobject_cast<QCheckBox *>(cell(channel, MainWidget::ColScaling))->isChecked(), scaling);
    QCOMPARE(qobject_cast<QLineEdit *>(cell(channel, MainWidget::ColGain))->text(), gain);
    QCOMPARE(qobject_cast<QLineEdit *>(cell(channel, MainWidget::ColOffset))->text(), offset);
    // The states a pick of the scaling function gives, from the one read back.
    const bool mxb = qobject_cast<QComboBox *>(cell(channel, MainWidget::ColScaleFunction))->currentIndex() == 0;
    QCOMPARE(cell(channel, MainWidget::ColGain)->isEnabled(), mxb);
    QCOMPARE(cell(channel, MainWidget::ColScaleMore)->isEnabled(), !mxb);
}

// The read-back fills the popups without building them: every one waits for
// its first opening (the popups' own test compares both ways of building).
void TestChannelReadback::popupsBuiltOnFirstOpening()
{
    // Counts every channel row over all modules.
    int rows = 0;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        rows += m_tree->topLevelItem(i)->childCount();
    const QList<AdvancedSetting *> popups = m_window->findChildren<AdvancedSetting *>();
    // Each row owns two popups, the ones behind ColMore and ColScaleMore that openPopup is used
    // with.
    QCOMPARE(popups.size(), 2 * rows);
    for (AdvancedSetting *popup : popups) {
        QVERIFY(!popup->isBuilt());
        // An unbuilt popup has no child widgets, so nothing of it exists until its first opening.
        QVERIFY(popup->findChildren<QWidget *>().isEmpty());
    }
    AdvancedSetting *popup = openPopup(104, MainWidget::ColMore);
    QVERIFY(popup);
    QVERIFY(popup->isBuilt());
    // The title label joins the function's text and the channel number.
    QCOMPARE(popup->findChild<QLabel *>()->text(), QStringLiteral("高级设置 双线ohm-104"));
    popup->hide();
}

void TestChannelReadback::popupsShowTheInstrument()
{
    // Returns the first spin box value of the visible group box with this title. The -1 returned
    // when no group matches equals no expected value below.
    const auto spin = [](AdvancedSetting *popup, const QString &group) {
        for (QGroupBox *box : popup->findChildren<QGroupBox *>()) {
            if (box->title() == group && !box->isHidden())
                return box->findChild<QDoubleSpinBox *>()->value();
        }
        return -1.0;
    };
    // The same search, returning the combo's text, or '?' when no visible group matches.
    const auto combo = [](AdvancedSetting *popup, const QString &group) {
        for (QGroupBox *box : popup->findChildren<QGroupBox *>()) {
            if (box->title() == group && !box->isHidden())
                return box->findChild<QComboBox *>()->currentText();
        }
        return QStringLiteral("?");
    };
    // Returns the text of the checked radio button in the visible group, or '?' when none is
    // checked.
    const auto checkedRadio = [](AdvancedSetting *popup, const QString &group) {
        for (QGroupBox *box : popup->findChildren<QGroupBox *>()) {
            if (box->title() != group || box->isHidden())
                continue;
            for (QRadioButton *radio : box->findChildren<QRadioButton *>()) {
                if (radio->isChecked())
                    return radio->text();
            }
        }
        return QStringLiteral("?");
    };

    AdvancedSetting *popup = openPopup(101, MainWidget::ColMore);
    QVERIFY(popup);
    // Channel 101's values come from the preset: NPLC 10, a delay fixed at 0.5 with auto delay
    // off, and auto input impedance.
    QCOMPARE(combo(popup, "电源线周期数(NPLC)"), QStringLiteral("10"));
    QCOMPARE(combo(popup, "通道延迟(秒)"), QStringLiteral("时间"));
    QCOMPARE(spin(popup, "通道延迟(秒)"), 0.5);
    QCOMPARE(checkedRadio(popup, "直流输入电阻"), QStringLiteral("高"));

    popup = openPopup(102, MainWidget::ColMore);
    // 102's AC bandwidth of 20 and 103's frequency low limit of 3 each select one radio in the
    // same-titled group.
    QCOMPARE(checkedRadio(popup, "频率下限"), QStringLiteral("20Hz(中速)"));
    popup = openPopup(103, MainWidget::ColMore);
    QCOMPARE(checkedRadio(popup, "频率下限"), QStringLiteral("3Hz(低速)"));
    popup = openPopup(104, MainWidget::ColMore);
    QCOMPARE(checkedRadio(popup, "偏移补偿"), QStringLiteral("开启"));
    QCOMPARE(combo(popup, "电源线周期数(NPLC)"), QStringLiteral("100"));
    popup = openPopup(105, MainWidget::ColMore);
    QCOMPARE(checkedRadio(popup, "参考结温度"), QStringLiteral("固定"));
    QCOMPARE(spin(popup, "参考结温度"), 25.0);
    popup = openPopup(106, MainWidget::ColMore);
    QCOMPARE(spin(popup, "RTD类型"), 1000.0);
    popup = openPopup(108, MainWidget::ColMore);
    QCOMPARE(spin(popup, "仪器系数"), 2.5);
    QCOMPARE(spin(popup, "应变仪电阻"), 350.0);
    popup = openPopup(201, MainWidget::ColMore);
    QCOMPARE(spin(popup, "激励电压"), 5.0);
    popup = openPopup(202, MainWidget::ColMore);
    QCOMPARE(spin(popup, "柏松比"), 0.3);
    popup = openPopup(121, MainWidget::ColMore);
    QCOMPARE(combo(popup, "电源线周期数(NPLC)"), QStringLiteral("0.2"));

    // Scaling popups: the references read back.
    popup = openPopup(102, MainWidget::ColScaleMore);
    QVERIFY(popup);
    QCOMPARE(spin(popup, "参考值"), 5.0);
    // 203's dB reference of -3 is read from a DC voltage channel, because 104's resistance
    // function offers no dB.
    popup = openPopup(203, MainWidget::ColScaleMore);
    QCOMPARE(spin(popup, "dB参考值"), -3.0);
    popup->hide();
}

// Settings read back into a popup never opened show when it opens, and an
// edit in it goes out as from any popup, then reads the channel back.
void TestChannelReadback::readBackReachesUnopenedPopup()
{
    // Counts the popups built so far. A read-back must leave this count unchanged.
    const auto builtCount = [this] {
        int built = 0;
        for (AdvancedSetting *popup : m_window->findChildren<AdvancedSetting *>())
            built += popup->isBuilt() ? 1 : 0;
        return built;
    };
    // Channel 112 is set on the simulator only. No earlier slot opens its popup, so that popup is
    // still unbuilt.
    m_sim->control(QStringLiteral("VOLT:DC:NPLC 100,(@112)"));
    m_sim->control(QStringLiteral("ROUT:CHAN:DEL:AUTO OFF,(@112)"));
    m_sim->control(QStringLiteral("ROUT:CHAN:DEL 2,(@112)"));
    const int built = builtCount();
    // Reads channel 112 back as a changed setting would, through the window's slot invoked by
    // name.
    QMetaObject::invokeMethod(m_window.get(), "recvAdvancedSettingChanged", Q_ARG(int, 112));
    QCOMPARE(builtCount(), built);

    AdvancedSetting *popup = openPopup(112, MainWidget::ColMore);
    QVERIFY(popup);
    // Opening builds exactly this one popup.
    QCOMPARE(builtCount(), built + 1);
    // Finds the first child of the pointer's type in the visible group with this title. The null
    // pointer passed in only carries the type.
    const auto groupChild = [popup](const QString &title, auto *type) {
        using T = std::remove_pointer_t<decltype(type)>;
        for (QGroupBox *box : popup->findChildren<QGroupBox *>()) {
            if (box->title() == title && !box->isHidden())
                return box->findChild<T *>();
        }
        return static_cast<T *>(nullptr);
    };
    QComboBox *nplc = groupChild(QStringLiteral("电源线周期数(NPLC)"), static_cast<QComboBox *>(nullptr));
    QVERIFY(nplc);
    QCOMPARE(nplc->currentText(), QStringLiteral("100"));
    QCOMPARE(groupChild(QStringLiteral("通道延迟(秒)"), static_cast<QComboBox *>(nullptr))->currentText(),
             QStringLiteral("时间"));
    QDoubleSpinBox *delay = groupChild(QStringLiteral("通道延迟(秒)"), static_cast<QDoubleSpinBox *>(nullptr));
    QCOMPARE(delay->value(), 2.0);
    // With auto delay off, the delay spin box is expected to be editable.
    QVERIFY(delay->isEnabled());

    const int before = receivedCount(*m_sim);
    // Picking NPLC 1 sends the setting at once. It goes out as VOLT:NPLC, while the read-back
    // query that follows uses VOLT:DC:NPLC?.
    nplc->setCurrentIndex(nplc->findText(QStringLiteral("1")));
    const QStringList sent = programLinesSince(*m_sim, before);
    QCOMPARE(channelCommands(sent), QStringList{QStringLiteral("VOLT:NPLC 1,(@112)")});
    // The setting is the first line sent and the only one with a channel list and no '?'.
    QCOMPARE(sent.value(0), QStringLiteral("VOLT:NPLC 1,(@112)"));
    QVERIFY(sent.contains(QStringLiteral("VOLT:DC:NPLC? (@112)")));
    // Queries the simulator itself to confirm that the value arrived.
    QCOMPARE(m_sim->control(QStringLiteral("VOLT:DC:NPLC? (@112)")).toDouble(), 1.0);
    // The read-back that follows the edit still leaves 1 shown.
    QCOMPARE(nplc->currentText(), QStringLiteral("1"));
    popup->hide();
}

void TestChannelReadback::unknownFunctionLeavesRow_data()
{
    QTest::addColumn<QString>("answer");
    // An empty reply, and a quoted function the window has no entry for.
    QTest::newRow("empty") << "";
    QTest::newRow("not in the vocabulary") << "\"VOLT:XYZ\"";
}

void TestChannelReadback::unknownFunctionLeavesRow()
{
    QFETCH(QString, answer);
    // Only the next FUNC? (count 1) gets this answer; later ones are answered normally.
    QVERIFY(m_sim->overrideReply(QStringLiteral("FUNC?"), answer, 1));
    const QString function = comboText(105, MainWidget::ColFunction);
    const QString range = comboText(105, MainWidget::ColTempUnit);
    const int before = receivedCount(*m_sim);
    QMetaObject::invokeMethod(m_window.get(), "recvAdvancedSettingChanged", Q_ARG(int, 105));
    const QStringList sent = programLinesSince(*m_sim, before);
    // The read-back ends after the function: no lists of another function are asked for or loaded.
    QCOMPARE(sent, (QStringList{"ROUT:CHAN:LAB? (@105)", "FUNC? (@105)"}));
    // Neither combo changes: 105 keeps its thermocouple function and its unit.
    QCOMPARE(comboText(105, MainWidget::ColFunction), function);
    QCOMPARE(comboText(105, MainWidget::ColTempUnit), range);
}

void TestChannelReadback::thermistorNames()
{
    // The four-wire thermistor's resistance is asked in its own spelling.
    int before = receivedCount(*m_sim);
    QMetaObject::invokeMethod(m_window.get(), "recvAdvancedSettingChanged", Q_ARG(int, 107));
    // The query is expected with lower-case fth exactly as written, and the row still resolves to
    // the 10 kOhm four-wire thermistor.
    QVERIFY(programLinesSince(*m_sim, before).contains(QStringLiteral("TEMP:TRAN:fth:TYPE? (@107)")));
    QCOMPARE(comboText(107, MainWidget::ColFunction), QStringLiteral("4线制热敏电阻(10K)"));

    // A thermistor of 3000 Ohm has no item: the function stays, its settings are read.
    m_sim->control(QStringLiteral("FUNC \"TEMP:THER\",(@109)"));
    // Only the next thermistor type query returns +3000.
    QVERIFY(m_sim->overrideReply(QStringLiteral("TEMP:TRAN:THER:TYPE?"), QStringLiteral("+3000"), 1));
    before = receivedCount(*m_sim);
    QMetaObject::invokeMethod(m_window.get(), "recvAdvancedSettingChanged", Q_ARG(int, 109));
    const QStringList sent = programLinesSince(*m_sim, before);
    // The NPLC query in its temperature form shows that the channel's settings were still read.
    QVERIFY(sent.contains(QStringLiteral("TEMP:NPLC? (@109)")));
    // The function combo keeps the capacitance text that 109 had before.
    QCOMPARE(comboText(109, MainWidget::ColFunction), QStringLiteral("电容"));
    // After the read-back the temperature unit combo holds three entries.
    QCOMPARE(qobject_cast<QComboBox *>(cell(109, MainWidget::ColTempUnit))->count(), 3);
    // Puts 109 back to capacitance on the simulator and in the row, so later slots see the preset
    // again.
    m_sim->control(QStringLiteral("FUNC \"CAP\",(@109)"));
    QMetaObject::invokeMethod(m_window.get(), "recvAdvancedSettingChanged", Q_ARG(int, 109));
}

void TestChannelReadback::reconnectionShowsChanges()
{
    // Three changes are made while the instrument is lost: a function, a gain and a temperature
    // unit.
    QVERIFY(reconnect([this] {
        m_sim->control(QStringLiteral("FUNC \"VOLT:AC\",(@103)"));
        m_sim->control(QStringLiteral("CALC:SCAL:GAIN 7,(@101)"));
        m_sim->control(QStringLiteral("UNIT:TEMP C,(@105)"));
    }));
    QCOMPARE(comboText(103, MainWidget::ColFunction), QStringLiteral("交流电压"));
    QCOMPARE(qobject_cast<QLineEdit *>(cell(101, MainWidget::ColGain))->text(), QStringLiteral("7"));
    QCOMPARE(comboText(105, MainWidget::ColTempUnit), QStringLiteral("C"));
    // Counted from the run's start, this reconnection included: no setting with a channel list was
    // sent, so the window only read.
    const QStringList sent = programLinesSince(*m_sim, 0);
    QCOMPARE(channelCommands(sent), QStringList());
}

void TestChannelReadback::scanListReadBack_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<QStringList>("scanLines");
    // The preset's list, which is expected back when the instrument answers it unchanged.
    const QList<int> kept = {101, 102, 103, 121};
    // The tree shows no list that it could not read, and sends none: the
    // instrument keeps whatever it holds.
    QTest::newRow("empty answer") << "" << QList<int>{} << QStringList{};
    // An answer without the list form is not taken as a list, so nothing is checked and nothing is
    // sent.
    QTest::newRow("no list") << "101:2000000000" << QList<int>{} << QStringList{};
    // A restarted instrument holds no list.
    QTest::newRow("empty list") << "#13(@)" << QList<int>{} << QStringList{};
    QTest::newRow("same list") << "#223(@101,102,103,121)" << kept << QStringList{};
    // Channels without a row: the instrument is told the list the tree holds.
    QTest::newRow("bad elements") << "#18(@abc,,105)" << QList<int>{105} << QStringList{"ROUT:SCAN (@105)"};
    // Rows from 121 up are 121 and 122 in slot 1 and 201 to 240 in slot 2. The huge range keeps
    // only channels that have rows and sends them as (@121,122,201:240).
    QList<int> tail = {121, 122};
    for (int c = 201; c <= 240; ++c)
        tail << c;
    QTest::newRow("huge range") << "#223(@121:2000000000)" << tail << QStringList{"ROUT:SCAN (@121,122,201:240)"};
}

void TestChannelReadback::scanListReadBack()
{
    QFETCH(QString, answer);
    QFETCH(QList<int>, checked);
    QFETCH(QStringList, scanLines);
    // Start from the preset's checks without sending anything.
    {
        // With the tree's signals blocked, setting the checks makes the window neither react nor
        // send, so every case starts from the preset.
        const QSignalBlocker blocker(m_tree);
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
            for (int k = 0; k < m_tree->topLevelItem(i)->childCount(); ++k) {
                QTreeWidgetItem *item = m_tree->topLevelItem(i)->child(k);
                // Gives the channel number from the tree position, the inverse of row().
                const int channel = (i + 1) * 100 + k + 1;
                item->setCheckState(0, QList<int>{101, 102, 103, 121}.contains(channel) ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
    const int before = receivedCount(*m_sim);
    // The range of 2,000,000,000 channels costs by the rows (tst_scanlisttext):
    // the read-back ends within the reconnection's hang detector.
    QVERIFY(reconnect([&] { m_sim->overrideReply(QStringLiteral("ROUT:SCAN?"), answer, 1); }));
    QCOMPARE(scanChannelUnits.keys(), checked);
    QStringList expected;
    for (const QString &line : scanLines)
        expected << line << QStringLiteral("SYST:ERR?");
    QStringList sentScan;
    const QStringList sent = programLinesSince(*m_sim, before);
    for (int i = 0; i < sent.size(); ++i) {
        // Pairs each scan line sent with the line that follows it.
        if (sent.at(i).startsWith(QLatin1String("ROUT:SCAN ")))
            sentScan << sent.at(i) << sent.value(i + 1);
    }
    QCOMPARE(sentScan, expected);
    // Puts the preset list back on the simulator for the slots that follow.
    m_sim->control(QStringLiteral("ROUT:SCAN (@101:103,121)"));
}

void TestChannelReadback::quietChannelsLeaveTheirSlot_data()
{
    QTest::addColumn<bool>("silent");        // no answer at all, else an empty one
    QTest::addColumn<int>("times");          // the read-back's first "FUNC?" so answered; -1: all
    QTest::addColumn<QList<int>>("asked");   // whose function the read-back asks
    QTest::addColumn<QList<int>>("notAsked");
    QTest::addColumn<bool>("slot2Read");     // slot 2's settings read back
    // Two quiet channels leave the rest of slot 1; slot 2 is read as usual.
    QTest::newRow("two empty answers in slot 1") << false << 2 << QList<int>{101, 102, 201, 240}
                                                 << QList<int>{103, 122} << true;
    QTest::newRow("two silent channels in slot 1") << true << 2 << QList<int>{101, 102, 201, 240}
                                                   << QList<int>{103, 122} << true;
    // An instrument that answers, however badly, is read slot by slot.
    QTest::newRow("empty answers everywhere") << false << -1 << QList<int>{101, 102, 201, 202}
                                              << QList<int>{103, 203} << false;
    // A silence running on into the next slot: the instrument is gone, the read-back ends.
    QTest::newRow("silence running on into slot 2") << true << 3 << QList<int>{101, 102, 201}
                                                    << QList<int>{103, 202} << false;
}

void TestChannelReadback::quietChannelsLeaveTheirSlot()
{
    QFETCH(bool, silent);
    QFETCH(int, times);
    QFETCH(QList<int>, asked);
    QFETCH(QList<int>, notAsked);
    QFETCH(bool, slot2Read);
    int from = 0;
    QVERIFY(reconnect([] {}, [&] {
        // Taken after the connection step's FUNC? queries, so only the read-back's traffic is
        // checked.
        from = receivedCount(*m_sim);
        if (silent)
            QVERIFY(m_sim->withholdReply(QStringLiteral("FUNC?"), times));
        else
            QVERIFY(m_sim->overrideReply(QStringLiteral("FUNC?"), QString(), times));
    }));
    // Removes whatever override is left, for example when fewer queries were asked than `times`
    // allowed.
    m_sim->clearReplyOverride();
    // Stays 0 unless afterConnection ran.
    QVERIFY(from > 0);
    const QStringList sent = programLinesSince(*m_sim, from);
    for (const int channel : asked)
        QVERIFY2(sent.contains(QStringLiteral("FUNC? (@%1)").arg(channel)), qPrintable(QString::number(channel)));
    for (const int channel : notAsked) {
        // A channel that was not asked must appear in no line at all, not only in FUNC? lines.
        QVERIFY2(sent.filter(QStringLiteral("(@%1)").arg(channel)).isEmpty(), qPrintable(QString::number(channel)));
    }
    QCOMPARE(sent.contains(QStringLiteral("CALC:SCAL:GAIN? (@240)")), slot2Read);
    // No gain query for any slot-1 channel is sent in any case.
    QCOMPARE(sent.filter(QStringLiteral("CALC:SCAL:GAIN? (@1")).size(), 0);
}

void TestChannelReadback::unchangedReconnectionKeepsGraphWindows()
{
    QVERIFY(reconnect([] {})); // tree and instrument agree from here on
    QObject *page = nullptr;
    // The graph page is found by its class name through the meta-object.
    for (QWidget *w : m_window->findChildren<QWidget *>()) {
        if (QByteArray(w->metaObject()->className()) == "GraphicSettingWidget")
            page = w;
    }
    QVERIFY(page);
    // The page's slot, invoked by name, must leave a DataNetwork child whose combo is checked
    // next.
    QVERIFY(QMetaObject::invokeMethod(page, "recvDataNetworkBtnSlots"));
    QComboBox *pick = nullptr;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (QByteArray(w->metaObject()->className()) == "DataNetwork")
            pick = w->findChild<QComboBox *>();
    }
    QVERIFY(pick);
    QVERIFY(pick->count() > 2);
    // Choosing index 2 means a reset to index 0 would show in the comparisons that follow.
    pick->setCurrentIndex(2);

    // A reconnection that changes nothing leaves the windows' choices alone.
    QVERIFY(reconnect([] {}));
    // The combo still shows the choice made before the reconnection.
    QCOMPARE(pick->currentIndex(), 2);
    // A changed scan list reaches them.
    row(104)->setCheckState(0, Qt::Checked);
    // A changed list resets the choice to the first entry.
    QCOMPARE(pick->currentIndex(), 0);
    // The combo now offers 104 together with its unit from scanChannelUnits.
    QVERIFY(pick->findText(QStringLiteral("104(%1)").arg(scanChannelUnits.value(104))) > 0);
}

QTEST_MAIN(TestChannelReadback)
#include "tst_channelreadback.moc"
