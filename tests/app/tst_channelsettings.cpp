// The channel rows' settings against the simulated instrument: the exact
// lines each edit sends, what the instrument then holds, four-wire pairing
// and mirroring, refused gain and offset texts, and the row popups.

#include "app/advancedsetting.h"
#include "app/mainwidget.h"
#include "display/widgets/customcombobox.h"
#include "display/widgets/customlineedit.h"
#include "display/widgets/custommessagedialog.h"
#include "instrument/cdevicevisa.h"
#include "instrument/sharedstate.h"
#include "support/simulatedinstrument.h"
#include "windowtesttools.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Setting commands and their "SYST:ERR?" only: the read-back's queries are left out.
QStringList settingLines(const QStringList &lines)
{
    // Keeps a line when it has no '?' at all, or when it is exactly "SYST:ERR?". For example,
    // "VOLT:DC:RANG 10,(@101)" and "SYST:ERR?" stay, but "VOLT:DC:RANG? (@101)" is dropped, so an
    // expected list can be compared without knowing how many queries the read-back made.
    QStringList out;
    for (const QString &line : lines) {
        if (!line.contains(QLatin1Char('?')) || line == QLatin1String("SYST:ERR?"))
            out << line;
    }
    return out;
}

// Compares an instrument answer with an expected text. Quotes are stripped from the answer first.
// When both sides parse as doubles they are compared numerically, so "1e9" matches "1e+09" and
// "-1000" matches "-1e3". Otherwise the texts must be equal, as with "\"#F\"" against "#F" or "K"
// against "K".
bool sameValue(const QString &held, const QString &expected)
{
    QString a = held;
    a.remove(QLatin1Char('"'));
    bool okA = false;
    bool okB = false;
    const double x = a.toDouble(&okA);
    const double y = expected.toDouble(&okB);
    // One is added to both sides because qFuzzyCompare cannot match values near zero. Without it,
    // a held "0" would never match an expected "0".
    return okA && okB ? qFuzzyCompare(x + 1.0, y + 1.0) : a == expected;
}

} // namespace

// All slots share one simulated instrument and one window, created once in initTestCase. State
// therefore carries from one test function and data row to the next. Most functions start with
// uncheckAllQuietly, and several put channel 101 back on "直流电压" before they return.
class TestChannelSettings : public QObject
{
    Q_OBJECT

private slots:
    // Opens the window against a simulator with the given module layout. It keeps the QTreeWidget
    // that findChild returns as the tree every helper searches.
    void initTestCase();
    void cleanupTestCase();
    // Hides the shared message dialog after each test function, so a message left by one test
    // cannot satisfy the dialog visibility check of the next.
    void cleanup();

    void columnEdits_data();
    void columnEdits();
    void slotsIgnoreStrangers();
    void refusedNumbers_data();
    void refusedNumbers();
    void fourWirePairing();
    void moduleClickSkipsPairedPartner();
    void mirroring_data();
    void mirroring();
    void scalingOnUnscannedChannel();
    void popupOpensBeside();

private:
    // Looks through every module's child rows for the one whose number-column button text reads as
    // the channel. Returns null when no row matches.
    QTreeWidgetItem *row(int channel) const;
    template<typename W>
    W *cell(int channel, int column) const
    {
        // Returns null when the column has no widget or the widget is not a W.
        return qobject_cast<W *>(m_tree->itemWidget(row(channel), column));
    }
    // Changes the combo only when the wanted entry differs from the current one, so asking for the
    // function already shown sends nothing. A missing name fails the test.
    void selectFunction(int channel, const QString &name);
    // Resets every module and channel to unchecked without sending a scan list, and empties
    // scanChannelUnits, so each test starts from an empty scan.
    void uncheckAllQuietly();

    // Owned here and released by closeWindow in cleanupTestCase.
    std::unique_ptr<SimulatedInstrument> m_sim;
    std::unique_ptr<MainWidget> m_window;
    // Not owned. It points into m_window.
    QTreeWidget *m_tree = nullptr;
};

void TestChannelSettings::initTestCase()
{
    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:1,2:8");
    QVERIFY(openWindow(options, &m_sim, &m_window));
    m_tree = m_window->findChild<QTreeWidget *>();
    QVERIFY(m_tree);
}

void TestChannelSettings::cleanupTestCase()
{
    closeWindow(&m_sim, &m_window);
}

void TestChannelSettings::cleanup()
{
    CustomMessageDialog::instance()->hide();
}

QTreeWidgetItem *TestChannelSettings::row(int channel) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *module = m_tree->topLevelItem(i);
        for (int k = 0; k < module->childCount(); ++k) {
            auto *number = qobject_cast<QPushButton *>(m_tree->itemWidget(module->child(k), MainWidget::ColNumber));
            if (number && number->text().toInt() == channel)
                return module->child(k);
        }
    }
    return nullptr;
}

void TestChannelSettings::selectFunction(int channel, const QString &name)
{
    auto *combo = cell<CustomComboBox>(channel, MainWidget::ColFunction);
    QVERIFY(combo);
    const int index = combo->findText(name);
    QVERIFY2(index >= 0, qPrintable(name));
    if (combo->currentIndex() != index)
        combo->setCurrentIndex(index);
}

void TestChannelSettings::uncheckAllQuietly()
{
    // Blocking the tree's signals keeps these check-state changes from reaching the window, so no
    // "ROUT:SCAN" goes out.
    const QSignalBlocker blocker(m_tree);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        m_tree->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        for (int k = 0; k < m_tree->topLevelItem(i)->childCount(); ++k)
            m_tree->topLevelItem(i)->child(k)->setCheckState(0, Qt::Unchecked);
    }
    // The blocked signals also kept the window from updating this map, so it is cleared by hand.
    // fourWirePairing relies on it being empty before it checks 111.
    scanChannelUnits.clear();
}

void TestChannelSettings::columnEdits_data()
{
    QTest::addColumn<QString>("function"); // picked first when not shown yet
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");   // combo index, edit text or check state
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("heldQuery");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("shown");    // the edit's text after the read-back, when an edit

    // Each setting command is expected to be followed by this error query.
    const QString err = QStringLiteral("SYST:ERR?");
    QTest::newRow("range 10 V") << "直流电压" << 101 << int(MainWidget::ColRange) << QVariant(3)
                                << QStringList{"VOLT:DC:RANG 10,(@101)", err} << "VOLT:DC:RANG? (@101)" << "10" << "";
    QTest::newRow("range automatic") << "直流电压" << 101 << int(MainWidget::ColRange) << QVariant(0)
                                     << QStringList{"VOLT:DC:RANG:AUTO ON,(@101)", err}
                                     << "VOLT:DC:RANG:AUTO? (@101)" << "1" << "";
    QTest::newRow("range 1 GOhm") << "双线ohm" << 205 << int(MainWidget::ColRange) << QVariant(8)
                                  << QStringList{"RES:RANG 1e+09,(@205)", err} << "RES:RANG? (@205)" << "1e9" << "";
    // A primary's new function restores its partner first: the flag change sends the list.
    QTest::newRow("thermocouple K") << "直流电压" << 101 << int(MainWidget::ColFunction) << QVariant(9)
                                    << QStringList{"ROUT:SCAN (@)", err, "FUNC \"TEMP:TC\",(@101)", err,
                                                   "TEMP:TRAN:TC:TYPE K,(@101)", err}
                                    << "TEMP:TRAN:TC:TYPE? (@101)" << "K" << "";
    QTest::newRow("temperature unit") << "热电偶(类型K)" << 101 << int(MainWidget::ColTempUnit) << QVariant(1)
                                      << QStringList{"UNIT:TEMP F,(@101)", err} << "UNIT:TEMP? (@101)" << "F" << "";
    QTest::newRow("scaling on") << "直流电压" << 203 << int(MainWidget::ColScaling) << QVariant(true)
                                << QStringList{"CALC:SCAL:STAT ON,(@203)", err} << "CALC:SCAL:STAT? (@203)" << "1" << "";
    QTest::newRow("scaling off") << "直流电压" << 203 << int(MainWidget::ColScaling) << QVariant(false)
                                 << QStringList{"CALC:SCAL:STAT OFF,(@203)", err} << "CALC:SCAL:STAT? (@203)" << "0" << "";
    QTest::newRow("scaling function") << "直流电压" << 203 << int(MainWidget::ColScaleFunction) << QVariant(1)
                                      << QStringList{"CALC:SCAL:FUNC PCT,(@203)", err}
                                      << "CALC:SCAL:FUNC? (@203)" << "PCT" << "";
    // The text goes out exactly as typed, "2.50". The instrument then holds 2.5, and the read-back
    // rewrites the edit to "2.5".
    QTest::newRow("gain as typed") << "直流电压" << 203 << int(MainWidget::ColGain) << QVariant("2.50")
                                   << QStringList{"CALC:SCAL:GAIN 2.50,(@203)", err}
                                   << "CALC:SCAL:GAIN? (@203)" << "2.5" << "2.5";
    // Surrounding blanks are trimmed but the exponent form is sent as typed. After the read-back
    // the edit shows "-1000".
    QTest::newRow("offset with exponent") << "直流电压" << 203 << int(MainWidget::ColOffset) << QVariant(" -1e3 ")
                                          << QStringList{"CALC:SCAL:OFFS -1e3,(@203)", err}
                                          << "CALC:SCAL:OFFS? (@203)" << "-1000" << "-1000";
    // The typed "°F" goes out as "#F" inside quotes.
    QTest::newRow("unit degrees F") << "直流电压" << 203 << int(MainWidget::ColUnit) << QVariant("°F")
                                    << QStringList{"CALC:SCAL:UNIT \"#F\",(@203)", err}
                                    << "CALC:SCAL:UNIT? (@203)" << "#F" << "";
    // Choosing "无" sends an empty quoted unit.
    QTest::newRow("unit none") << "直流电压" << 203 << int(MainWidget::ColUnit) << QVariant("无")
                               << QStringList{"CALC:SCAL:UNIT \"\",(@203)", err}
                               << "CALC:SCAL:UNIT? (@203)" << "" << "";
}

// For each row, this picks the function and then makes one edit, which is a combo pick, a
// check-box toggle or a finished line edit. It then checks, in order: the exact setting lines
// sent, a later read-back of the channel, what the simulator now holds, and what the widget shows.
void TestChannelSettings::columnEdits()
{
    QFETCH(QString, function);
    QFETCH(int, channel);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QStringList, lines);
    QFETCH(QString, heldQuery);
    QFETCH(QString, held);
    QFETCH(QString, shown);
    uncheckAllQuietly();
    // Any lines sent by this function change are sent before "before" is counted, so they are not
    // part of the comparison.
    selectFunction(channel, function);

    QWidget *widget = m_tree->itemWidget(row(channel), column);
    auto *combo = qobject_cast<CustomComboBox *>(widget);
    auto *box = qobject_cast<QCheckBox *>(widget);
    int index = -1;
    if (combo) {
        index = value.type() == QVariant::String ? combo->findText(value.toString()) : value.toInt();
        QVERIFY(index >= 0 && index < combo->count());
        // When the wanted index is already current, setCurrentIndex would emit nothing. For
        // example, "range automatic" wants index 0, so the combo first moves quietly to 1.
        if (combo->currentIndex() == index) {
            // Make the pick a change.
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(index == 0 ? 1 : 0);
        }
    } else if (box) {
        const QSignalBlocker blocker(box);
        // The box is set quietly to the opposite state, so the real setChecked below always
        // toggles it and emits.
        box->setChecked(!value.toBool());
    }

    const int before = receivedCount(*m_sim);
    if (combo)
        combo->setCurrentIndex(index);
    else if (box)
        box->setChecked(value.toBool());
    else
        emit qobject_cast<CustomLineEdit *>(widget)->textChangedAndFocusOut(value.toString());

    const QStringList sent = programLinesSince(*m_sim, before);
    // Read-back queries are filtered out, leaving only the commands and their error queries.
    QCOMPARE(settingLines(sent), lines);
    // Then the channel is read back (every read-back asks for the gain).
    const QString readBack = QStringLiteral("CALC:SCAL:GAIN? (@%1)").arg(channel);
    QVERIFY(sent.contains(readBack));
    // The second-to-last expected line is the last setting command, because the last line is
    // always its "SYST:ERR?". For "range 10 V" that is "VOLT:DC:RANG 10,(@101)", and the gain
    // query must come after it.
    QVERIFY(sent.lastIndexOf(readBack) > sent.lastIndexOf(lines.at(lines.size() - 2)));
    // The simulator is asked directly what it now holds for the changed setting.
    const QString answer = m_sim->control(heldQuery);
    QVERIFY2(sameValue(answer, held), qPrintable(answer));
    if (combo) // the read-back shows what the instrument now holds
        QCOMPARE(combo->currentIndex(), index);
    if (!shown.isEmpty())
        QCOMPARE(qobject_cast<QLineEdit *>(widget)->text(), shown);
}

void TestChannelSettings::slotsIgnoreStrangers()
{
    // invokeMethod only proves that the call ran. The test itself is that nothing at all is sent,
    // queries included.
    const int before = receivedCount(*m_sim);
    // No sender (a call by name), a sender of another type, a negative index.
    for (const char *slot : {"onMeasTypeChanged", "onRangeTypeChanged", "onResTypeChanged", "onFuncTypeChanged",
                             "onUnitChanged"})
        QVERIFY(QMetaObject::invokeMethod(m_window.get(), slot, Q_ARG(int, 1)));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "onZoomStateChanged", Q_ARG(bool, true)));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "onModificationEdited", Q_ARG(QString, "2")));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "onMoreButton1Clicked"));
    // A row widget of another type than the slot's column.
    auto *edit = cell<CustomLineEdit>(205, MainWidget::ColGain);
    edit->setText(QStringLiteral("12345"));
    // Moving the cursor in "12345" emits cursorPositionChanged, which calls the range slot with
    // that line edit as sender.
    QVERIFY(connect(edit, SIGNAL(cursorPositionChanged(int, int)), m_window.get(), SLOT(onRangeTypeChanged(int))));
    edit->setCursorPosition(2);
    // The connection is removed so that later cursor moves in this edit do not reach the range
    // slot.
    disconnect(edit, SIGNAL(cursorPositionChanged(int, int)), m_window.get(), SLOT(onRangeTypeChanged(int)));
    // This drives the real range combo's slot with an index of -1.
    cell<CustomComboBox>(205, MainWidget::ColRange)->setCurrentIndex(-1);
    QCOMPARE(programLinesSince(*m_sim, before), QStringList());
}

void TestChannelSettings::refusedNumbers_data()
{
    QTest::addColumn<QString>("text");
    // True when the text must raise the message dialog. Empty and blank texts are refused without
    // a message.
    QTest::addColumn<bool>("message");
    QTest::newRow("letters") << "abc" << true;
    // These texts would carry a second instrument command after a valid number.
    QTest::newRow("second command by line") << "1\nABOR" << true;
    QTest::newRow("second command by semicolon") << "2;*RST" << true;
    QTest::newRow("infinity") << "inf" << true;
    QTest::newRow("not a number") << "nan" << true;
    QTest::newRow("overflow") << "1e999" << true;
    QTest::newRow("hex") << "0x10" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks") << "   " << false;
}

// Each text is tried on channel 204's gain edit and then its offset edit. The test expects no line
// at all to be sent, the dialog to appear only when "message" is true, and the edit to keep the
// text it had before.
void TestChannelSettings::refusedNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, message);
    CustomMessageDialog *dialog = CustomMessageDialog::instance();
    dialog->hide();
    for (const int column : {int(MainWidget::ColGain), int(MainWidget::ColOffset)}) {
        auto *edit = cell<CustomLineEdit>(204, column);
        const QString kept = edit->text();
        const int before = receivedCount(*m_sim);
        emit edit->textChangedAndFocusOut(text);
        QCOMPARE(programLinesSince(*m_sim, before), QStringList());
        QCOMPARE(dialog->isVisible(), message);
        if (message) {
            bool found = false;
            // The dialog counts as showing the refusal when any of its labels carries that exact
            // text.
            for (const QLabel *label : dialog->findChildren<QLabel *>())
                found = found || label->text() == QStringLiteral("非法字符请重新输入");
            QVERIFY(found);
        }
        dialog->hide();
        QCOMPARE(edit->text(), kept);
    }
}

void TestChannelSettings::fourWirePairing()
{
    // Channel 101 is set back to "直流电压" first, so the switch below is a real change.
    selectFunction(101, QStringLiteral("直流电压"));
    uncheckAllQuietly();
    // This check is not blocked, so the window records 111 in scanChannelUnits as the only scanned
    // channel.
    row(111)->setCheckState(0, Qt::Checked);
    QCOMPARE(scanChannelUnits.keys(), QList<int>{111});

    const QString err = QStringLiteral("SYST:ERR?");
    int before = receivedCount(*m_sim);
    selectFunction(101, QStringLiteral("四线ohm"));
    // The uncheck and the flag change each send the list, then the function goes out.
    QCOMPARE(settingLines(programLinesSince(*m_sim, before)),
             (QStringList{"ROUT:SCAN (@)", err, "ROUT:SCAN (@)", err, "FUNC \"FRES\",(@101)", err}));
    // Once 101 has a four-wire function, row 111 becomes its partner. The partner is unchecked, it
    // cannot be checked, and every widget from the number column through ColScaleMore is disabled.
    QTreeWidgetItem *partner = row(111);
    QCOMPARE(partner->checkState(0), Qt::Unchecked);
    QVERIFY(!(partner->flags() & Qt::ItemIsUserCheckable));
    for (int column = MainWidget::ColNumber; column <= MainWidget::ColScaleMore; ++column)
        QVERIFY(!m_tree->itemWidget(partner, column)->isEnabled());
    auto *partnerFunction = cell<CustomComboBox>(111, MainWidget::ColFunction);
    // While paired, the partner's function combo holds as many entries as the primary's.
    QCOMPARE(partnerFunction->count(), cell<CustomComboBox>(101, MainWidget::ColFunction)->count());
    QCOMPARE(m_sim->control(QStringLiteral("FUNC? (@101)")).remove(QLatin1Char('"')), QStringLiteral("FRES"));

    before = receivedCount(*m_sim);
    // Going back to a two-wire function sends one scan list and the new function, but no second
    // list for an uncheck. The partner becomes checkable again, its widgets through
    // ColScaleFunction are enabled again, and its function combo returns to its first entry and to
    // a shorter list than the primary's.
    selectFunction(101, QStringLiteral("直流电压"));
    QCOMPARE(settingLines(programLinesSince(*m_sim, before)),
             (QStringList{"ROUT:SCAN (@)", err, "FUNC \"VOLT\",(@101)", err}));
    QVERIFY(partner->flags() & Qt::ItemIsUserCheckable);
    for (int column = MainWidget::ColNumber; column <= MainWidget::ColScaleFunction; ++column)
        QVERIFY(m_tree->itemWidget(partner, column)->isEnabled());
    QCOMPARE(partnerFunction->currentIndex(), 0);
    QVERIFY(partnerFunction->count() < cell<CustomComboBox>(101, MainWidget::ColFunction)->count());
}

// Checks the first module while 101 uses a four-wire function. One scan list goes out, and it
// skips partner 111. The partner stays unchecked while the module shows as fully checked.
void TestChannelSettings::moduleClickSkipsPairedPartner()
{
    uncheckAllQuietly();
    selectFunction(101, QStringLiteral("四线ohm"));
    const int before = receivedCount(*m_sim);
    QTreeWidgetItem *module = m_tree->topLevelItem(0);
    module->setCheckState(0, Qt::Checked);
    QCOMPARE(settingLines(programLinesSince(*m_sim, before)),
             (QStringList{"ROUT:SCAN (@101:110,112:122)", "SYST:ERR?"}));
    QCOMPARE(row(111)->checkState(0), Qt::Unchecked);
    QCOMPARE(module->checkState(0), Qt::Checked);
    // Every checkable row checked by hand still leaves the module partly checked.
    row(105)->setCheckState(0, Qt::Unchecked);
    row(105)->setCheckState(0, Qt::Checked);
    QCOMPARE(module->checkState(0), Qt::PartiallyChecked);
    // Channel 101 is put back on "直流电压" and the scan is cleared, so later tests start unpaired.
    selectFunction(101, QStringLiteral("直流电压"));
    uncheckAllQuietly();
}

void TestChannelSettings::mirroring_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("lines");
    const QString err = QStringLiteral("SYST:ERR?");
    QTest::newRow("range") << "四线ohm" << int(MainWidget::ColRange) << QVariant(2)
                           << QStringList{"FRES:RANG 1000,(@101)", err};
    QTest::newRow("temperature unit") << "温度四线制RTD" << int(MainWidget::ColTempUnit) << QVariant(2)
                                      << QStringList{"UNIT:TEMP K,(@101)", err};
    QTest::newRow("scaling on") << "四线ohm" << int(MainWidget::ColScaling) << QVariant(true)
                                << QStringList{"CALC:SCAL:STAT ON,(@101)", err};
    QTest::newRow("scaling function") << "四线ohm" << int(MainWidget::ColScaleFunction) << QVariant(1)
                                      << QStringList{"CALC:SCAL:FUNC PCT,(@101)", err};
    QTest::newRow("gain") << "四线ohm" << int(MainWidget::ColGain) << QVariant("3.5")
                          << QStringList{"CALC:SCAL:GAIN 3.5,(@101)", err};
    QTest::newRow("offset") << "四线ohm" << int(MainWidget::ColOffset) << QVariant("-2")
                            << QStringList{"CALC:SCAL:OFFS -2,(@101)", err};
    // The partner's unit is set live: its own command and read-back come first.
    QTest::newRow("unit") << "四线ohm" << int(MainWidget::ColUnit) << QVariant("°C")
                          << QStringList{"CALC:SCAL:UNIT \"#C\",(@111)", err, "CALC:SCAL:UNIT \"#C\",(@101)", err};
}

// This pairs 101 with 111 through the row's function and edits one column on 101. It then checks
// the lines sent and that 111's widget in the same column now shows the same choice.
void TestChannelSettings::mirroring()
{
    QFETCH(QString, function);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QStringList, lines);
    uncheckAllQuietly();
    selectFunction(101, function);
    QWidget *widget = m_tree->itemWidget(row(101), column);
    QWidget *mirror = m_tree->itemWidget(row(111), column);
    if (auto *combo = qobject_cast<CustomComboBox *>(widget)) {
        const int index = value.type() == QVariant::String ? combo->findText(value.toString()) : value.toInt();
        // The index must be above 0 because the combo and its mirror are first set quietly to 0.
        // Picking 0 again would emit nothing.
        QVERIFY(index > 0);
        {
            const QSignalBlocker blocker(combo);
            const QSignalBlocker blockMirror(mirror);
            combo->setCurrentIndex(0);
            qobject_cast<QComboBox *>(mirror)->setCurrentIndex(0);
        }
        const int before = receivedCount(*m_sim);
        combo->setCurrentIndex(index);
        const QStringList sent = programLinesSince(*m_sim, before);
        QCOMPARE(settingLines(sent), lines);
        // Only the unit row expects four lines. In that case the partner's function query must
        // come before the primary's own unit command.
        if (lines.size() == 4) // the partner read itself back before the primary sent
            QVERIFY(sent.indexOf(QStringLiteral("FUNC? (@111)")) < sent.indexOf(lines.at(2)));
        // The partner keeps its own lists: it takes the index where it has one.
        if (lines.size() == 2) {
            auto *mirrorCombo = qobject_cast<QComboBox *>(mirror);
            // For example, temperature unit index 2 should show as index 2 on the mirror if its
            // list has at least three entries, and as -1 otherwise.
            QCOMPARE(mirrorCombo->currentIndex(), index < mirrorCombo->count() ? index : -1);
        }
    } else if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        {
            const QSignalBlocker blocker(box);
            box->setChecked(false);
            qobject_cast<QCheckBox *>(mirror)->setChecked(false);
        }
        const int before = receivedCount(*m_sim);
        box->setChecked(true);
        QCOMPARE(settingLines(programLinesSince(*m_sim, before)), lines);
        // Mirroring must tick the partner's box even though it was unticked quietly.
        QVERIFY(qobject_cast<QCheckBox *>(mirror)->isChecked());
    } else {
        const int before = receivedCount(*m_sim);
        emit qobject_cast<CustomLineEdit *>(widget)->textChangedAndFocusOut(value.toString());
        QCOMPARE(settingLines(programLinesSince(*m_sim, before)), lines);
        // The mirror edit must show the typed text unchanged.
        QCOMPARE(qobject_cast<QLineEdit *>(mirror)->text(), value.toString());
    }
    // Channel 101 is set back to "直流电压", which also releases partner 111 for the next row.
    selectFunction(101, QStringLiteral("直流电压"));
}

// Toggling scaling on 207, which is not scanned, must leave scanChannelUnits unchanged. On 206,
// which is scanned, the recorded unit must follow the scaling state: "°C" while scaling is on,
// "Vdc" after it is turned off.
void TestChannelSettings::scalingOnUnscannedChannel()
{
    uncheckAllQuietly();
    row(206)->setCheckState(0, Qt::Checked);
    const QMap<int, QString> scanned = scanChannelUnits;
    auto *box = cell<QCheckBox>(207, MainWidget::ColScaling);
    box->setChecked(!box->isChecked());
    QCOMPARE(scanChannelUnits, scanned);
    // On a scanned channel the unit follows the scaling state.
    auto *scanning = cell<QCheckBox>(206, MainWidget::ColScaling);
    {
        const QSignalBlocker blocker(scanning);
        scanning->setChecked(false);
    }
    auto *unit = cell<CustomComboBox>(206, MainWidget::ColUnit);
    {
        // The unit combo and the simulator are both set to "°C" without going through the window's
        // slots, so the read-back after scaling is turned on agrees with the combo.
        const QSignalBlocker blocker(unit);
        unit->setCurrentIndex(unit->findText(QStringLiteral("°C")));
    }
    m_sim->control(QStringLiteral("CALC:SCAL:UNIT \"#C\",(@206)"));
    scanning->setChecked(true);
    QCOMPARE(scanChannelUnits.value(206), QStringLiteral("°C"));
    scanning->setChecked(false);
    QCOMPARE(scanChannelUnits.value(206), QStringLiteral("Vdc"));
}

// The window is shown at a fixed size so the popup gets real screen geometry. Any AdvancedSetting
// that is already visible is hidden first, so the only visible one after the click is the one this
// button opened.
void TestChannelSettings::popupOpensBeside()
{
    auto *button = cell<QPushButton>(102, MainWidget::ColMore);
    m_window->resize(1600, 800);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    AdvancedSetting *popup = nullptr;
    for (AdvancedSetting *p : m_window->findChildren<AdvancedSetting *>()) {
        if (!p->isVisible())
            continue;
        p->hide();
    }
    button->click();
    for (AdvancedSetting *p : m_window->findChildren<AdvancedSetting *>()) {
        if (p->isVisible())
            popup = p;
    }
    QVERIFY(popup);
    // The popup's top-left corner must sit at the button's top-right corner, in global
    // coordinates.
    QCOMPARE(popup->pos(), button->mapToGlobal(QPoint(button->width(), 0)));
    // A second click while it is open changes nothing.
    popup->move(popup->pos() + QPoint(5, 5));
    const QPoint moved = popup->pos();
    // After the popup has been moved by hand, clicking the button again must leave it where it
    // was.
    button->click();
    QCOMPARE(popup->pos(), moved);
    popup->hide();
    m_window->hide();
}

QTEST_MAIN(TestChannelSettings)
#include "tst_channelsettings.moc"
