// The real main window against the simulated instrument: its layout, the
// channel tree's shape, checks and the scan list it sends.

#include "app/mainwidget.h"
#include "display/widgets/imagebutton.h"
#include "instrument/cdevicevisa.h"
#include "instrument/sharedstate.h"
#include "support/simulatedinstrument.h"
#include "windowtesttools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

// QtTest runs these slots in declaration order, between initTestCase and cleanupTestCase, on one
// shared window, so checks and widget states left by one slot are still there in the next;
// checkClicks clears the checks itself for that reason.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void settingsTabs();
    void channelTabs();
    void bottomBar();
    void instrumentPage();
    void treeShape();
    void channelItemLookup();
    void checkClicks_data();
    void checkClicks();
    void scaledUnitOfCheckedRow();

private:
    // Returns the first QTreeWidget among the window's descendants; channelTabs confirms it is the
    // page of the first channel tab, so every test here works on the channel tree.
    QTreeWidget *tree() const { return m_window->findChild<QTreeWidget *>(); }

    // Filled by openWindow in initTestCase and released by closeWindow in cleanupTestCase; shared
    // by every slot.
    std::unique_ptr<SimulatedInstrument> m_sim;
    std::unique_ptr<MainWidget> m_window;
};

void TestMainWindow::initTestCase()
{
    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:0,3:2");
    // openWindow fills both pointers; a failure here aborts the whole run, since every later slot
    // dereferences them.
    QVERIFY(openWindow(options, &m_sim, &m_window));
}

void TestMainWindow::cleanupTestCase()
{
    closeWindow(&m_sim, &m_window);
}

void TestMainWindow::settingsTabs()
{
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("myTabWidget"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("仪器设置"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("数据记录设置"));
    // The second tab is current when the window opens.
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(tabs->minimumWidth(), 320);
    QCOMPARE(tabs->maximumWidth(), 320);
    // Each tab is a scroll area around its page.
    for (int i = 0; i < 2; ++i) {
        // qobject_cast yields null when the page is not a QScrollArea, which QVERIFY then reports.
        auto *area = qobject_cast<QScrollArea *>(tabs->widget(i));
        QVERIFY(area);
        QVERIFY(area->widget());
    }

    // The settings tabs keep their width; the channel tabs take the rest.
    m_window->resize(1400, 700);
    m_window->show();
    // Geometry is only settled once the window is exposed, so the widths are read after this wait.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *channelTabs = m_window->findChild<QTabWidget *>(QStringLiteral("myTabWidget1"));
    QCOMPARE(tabs->width(), 320);
    // Equality demands that the layout leaves no margin or spacing between the two tab widgets:
    // 1400 - 320 = 1080 exactly.
    QCOMPARE(channelTabs->width(), 1400 - 320);
    // Hidden again so later slots work on the widgets without a shown window.
    m_window->hide();
}

void TestMainWindow::channelTabs()
{
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("myTabWidget1"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("配置通道"));
    // The tree is the tab's page itself, not wrapped in another widget.
    QCOMPARE(tabs->widget(0), tree());
    QCOMPARE(tabs->tabText(1), QStringLiteral("图形设置"));
    // QCOMPARE on two C strings compares their characters, not their pointers.
    QCOMPARE(tabs->widget(1)->metaObject()->className(), "GraphicSettingWidget");
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(!tabs->tabIcon(0).isNull());
    QVERIFY(!tabs->tabIcon(1).isNull());
}

void TestMainWindow::bottomBar()
{
    // Both buttons share one object name, so findChildren gives no fixed order and the next two
    // lines pick each one by its text.
    const QList<ImageButton *> buttons = m_window->findChildren<ImageButton *>(QStringLiteral("imageButton"));
    QCOMPARE(buttons.size(), 2);
    ImageButton *start = buttons.at(0)->text() == QStringLiteral("开始") ? buttons.at(0) : buttons.at(1);
    ImageButton *exportButton = start == buttons.at(0) ? buttons.at(1) : buttons.at(0);
    QCOMPARE(start->text(), QStringLiteral("开始"));
    QCOMPARE(exportButton->text(), QStringLiteral("导出"));
    QCOMPARE(start->size(), QSize(100, 40));
    QCOMPARE(exportButton->size(), QSize(90, 40));

    // Start, spacer, Export: the running label is not placed before a run.
    QWidget *bar = start->parentWidget();
    QCOMPARE(exportButton->parentWidget(), bar);
    auto *layout = qobject_cast<QHBoxLayout *>(bar->layout());
    QVERIFY(layout);
    // Exactly three items: any widget added to the bar before a run, such as the running label,
    // would raise the count.
    QCOMPARE(layout->count(), 3);
    QCOMPARE(layout->itemAt(0)->widget(), start);
    QVERIFY(layout->itemAt(1)->spacerItem());
    QCOMPARE(layout->itemAt(2)->widget(), exportButton);
    QCOMPARE(bar->minimumHeight(), 40);
    QCOMPARE(bar->maximumHeight(), 40);
    // No label anywhere in the window shows the running text before a run.
    for (const QLabel *label : m_window->findChildren<QLabel *>())
        QVERIFY(label->text() != QStringLiteral("数据记录正在运行.."));
}

void TestMainWindow::instrumentPage()
{
    auto *setup = m_window->findChild<QPushButton *>(QStringLiteral("setupButton"));
    QVERIFY(setup);
    QCOMPARE(setup->text(), QStringLiteral("更多设置..."));
    QWidget *page = setup->parentWidget();
    // Three slot rows, each with its own exclusive pair of mode radios.
    const QList<QRadioButton *> radios = page->findChildren<QRadioButton *>();
    QCOMPARE(radios.size(), 6);
    // The six radios form three exclusive pairs in findChildren order: checking index 1 clears 0
    // and checking 3 clears 2, while the untouched third pair keeps its initial choice, index 4.
    radios.at(1)->setChecked(true);
    radios.at(3)->setChecked(true);
    QVERIFY(!radios.at(0)->isChecked());
    QVERIFY(radios.at(1)->isChecked());
    QVERIFY(!radios.at(2)->isChecked());
    QVERIFY(radios.at(3)->isChecked());
    QVERIFY(radios.at(4)->isChecked());
    QVERIFY(!radios.at(5)->isChecked());
}

void TestMainWindow::treeShape()
{
    QTreeWidget *t = tree();
    QVERIFY(t);
    // Fourteen columns but only thirteen widths: the last column stretches to the free space, so
    // its size is not fixed.
    QCOMPARE(t->columnCount(), 14);
    const QStringList labels = {"扫描 ", "编号", "名称", "函数", "范围", "Res", "更多", "缩放",
                                "函数", "增益(M)", "偏移(B)", "单位", "更多", " "};
    const QList<int> widths = {60, 130, 110, 160, 110, 90, 60, 60, 90, 90, 90, 90, 60};
    for (int c = 0; c < labels.size(); ++c)
        QCOMPARE(t->headerItem()->text(c), labels.at(c));
    for (int c = 0; c < widths.size(); ++c)
        QCOMPARE(t->header()->sectionSize(c), widths.at(c));
    QCOMPARE(t->header()->sectionResizeMode(13), QHeaderView::Stretch);
    QCOMPARE(t->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(t->indentation(), 10);

    // Modules in slots 1 and 3, in slot order.
    QCOMPARE(t->topLevelItemCount(), 2);
    // Slot 1's module has 20 channel rows and slot 3's has 16.
    const QList<int> childCounts = {20, 16};
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem *module = t->topLevelItem(i);
        QCOMPARE(module->childCount(), childCounts.at(i));
        QVERIFY(!module->isExpanded());
        // The module row's title spans all columns instead of sitting in column 0 alone.
        QVERIFY(module->isFirstColumnSpanned());
        QCOMPARE(module->checkState(0), Qt::Unchecked);
    }
    QVERIFY(t->topLevelItem(0)->text(0).startsWith(QStringLiteral("LGX6000:20-Channel")));
    // The second module (slot 3), child index 3: channel 3 * 100 + 3 + 1 = 304.
    QTreeWidgetItem *row = t->topLevelItem(1)->child(3);
    auto *number = qobject_cast<QPushButton *>(t->itemWidget(row, 1));
    QVERIFY(number);
    QCOMPARE(number->text(), QStringLiteral("304"));
    // Only the cells that hold combo boxes are checked; other widgets and empty cells are skipped.
    for (int c = 3; c <= 11; ++c) {
        if (auto *combo = qobject_cast<QComboBox *>(t->itemWidget(row, c)))
            QCOMPARE(combo->focusPolicy(), Qt::NoFocus);
    }
    // Column 12's widget is disabled on this row, while column 6's is enabled and column 7 holds a
    // check box.
    QVERIFY(!t->itemWidget(row, 12)->isEnabled());
    QVERIFY(t->itemWidget(row, 6)->isEnabled());
    QVERIFY(qobject_cast<QCheckBox *>(t->itemWidget(row, 7)));
}

void TestMainWindow::channelItemLookup()
{
    QTreeWidget *t = tree();
    // Rows are found by their number button; slot 2 has no module row.
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        QTreeWidgetItem *module = t->topLevelItem(i);
        // Only two modules exist, so index 0 is slot 1 and any other index is slot 3.
        const int slot = i == 0 ? 1 : 3;
        for (int k = 0; k < module->childCount(); ++k) {
            auto *number = qobject_cast<QPushButton *>(t->itemWidget(module->child(k), 1));
            // Numbers run from slot * 100 + 1 upward: slot 3, k = 15 gives 316, the last of its 16
            // rows.
            QCOMPARE(number->text().toInt(), slot * 100 + 1 + k);
        }
    }
    // A press on the number button sends nothing.
    const int before = receivedCount(*m_sim);
    qobject_cast<QPushButton *>(t->itemWidget(t->topLevelItem(0)->child(0), 1))->click();
    QCOMPARE(programLinesSince(*m_sim, before), QStringList());
}

// Maps a channel number to its tree row: hundreds of 1 give the first module and any other
// hundreds the second, and the last two digits minus one give the child index, so 316 gives the
// second module's child 15.
static QTreeWidgetItem *rowOf(QTreeWidget *t, int channel)
{
    QTreeWidgetItem *module = t->topLevelItem(channel / 100 == 1 ? 0 : 1);
    return module->child(channel % 100 - 1);
}

// Each action changes the tree once; scanLines lists the scan commands expected in order, and
// moduleStates gives the top-level check state of each module afterwards.
void TestMainWindow::checkClicks_data()
{
    // Actions: "+101"/"-101" (un)check a channel row, "+m1"/"-m1" a module
    // row by slot, "t101" edits the row's column 1 text (not a check).
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("scanLines");
    QTest::addColumn<QList<int>>("moduleStates");
    QTest::newRow("module on: one list")
        << QStringList{"+m1"} << QStringList{"ROUT:SCAN (@101:120)"} << QList<int>{Qt::Checked, Qt::Unchecked};
    QTest::newRow("one channel off")
        << QStringList{"+m1", "-105"} << QStringList{"ROUT:SCAN (@101:120)", "ROUT:SCAN (@101:104,106:120)"}
        << QList<int>{Qt::PartiallyChecked, Qt::Unchecked};
    QTest::newRow("last channel off")
        << QStringList{"+101", "-101"} << QStringList{"ROUT:SCAN (@101)", "ROUT:SCAN (@)"}
        << QList<int>{Qt::Unchecked, Qt::Unchecked};
    QTest::newRow("pair and single across modules")
        << QStringList{"+101", "+102", "+316"}
        << QStringList{"ROUT:SCAN (@101)", "ROUT:SCAN (@101,102)", "ROUT:SCAN (@101,102,316)"}
        << QList<int>{Qt::PartiallyChecked, Qt::PartiallyChecked};
    // "+m3" selects the second top-level item, since any module number other than 1 does.
    QTest::newRow("module off") << QStringList{"+m3", "-m3"}
                                << QStringList{"ROUT:SCAN (@301:316)", "ROUT:SCAN (@)"}
                                << QList<int>{Qt::Unchecked, Qt::Unchecked};
    // Changing column 1's text changes the item without a check change, and nothing is sent.
    QTest::newRow("other column sends nothing") << QStringList{"t101"} << QStringList{}
                                                << QList<int>{Qt::Unchecked, Qt::Unchecked};
}

void TestMainWindow::checkClicks()
{
    QFETCH(QStringList, actions);
    QFETCH(QStringList, scanLines);
    QFETCH(QList<int>, moduleStates);
    QTreeWidget *t = tree();
    {
        // Start from an empty list without sending anything.
        const QSignalBlocker blocker(t);
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            t->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
            for (int k = 0; k < t->topLevelItem(i)->childCount(); ++k)
                t->topLevelItem(i)->child(k)->setCheckState(0, Qt::Unchecked);
        }
    }
    const int before = receivedCount(*m_sim);
    for (const QString &action : actions) {
        // "t101" has '1' at index 1, so it is treated as a channel row, like "+101".
        const bool module = action.at(1) == QLatin1Char('m');
        // "+m3" yields 3 and "-105" yields 105.
        const int number = action.mid(module ? 2 : 1).toInt();
        QTreeWidgetItem *item = module ? t->topLevelItem(number == 1 ? 0 : 1) : rowOf(t, number);
        if (action.startsWith(QLatin1Char('t')))
            item->setText(1, QStringLiteral("x"));
        else
            item->setCheckState(0, action.startsWith(QLatin1Char('+')) ? Qt::Checked : Qt::Unchecked);
    }
    QStringList expected;
    for (const QString &line : scanLines)
        expected << line << QStringLiteral("SYST:ERR?");
    QCOMPARE(programLinesSince(*m_sim, before), expected);
    for (int i = 0; i < moduleStates.size(); ++i)
        QCOMPARE(int(t->topLevelItem(i)->checkState(0)), moduleStates.at(i));
    // The instrument holds the last list sent.
    if (!scanLines.isEmpty()) {
        // The shared map of scanned channels; its keys, in the order the container yields them,
        // must match the list the instrument holds.
        QVector<int> checked = scanChannelUnits.keys().toVector();
        QStringList held;
        for (int c : checked)
            held << QString::number(c);
        // Keeps the text after '@' with ')' removed; after "module off" both sides are empty
        // strings.
        QCOMPARE(m_sim->control(QStringLiteral("ROUT:SCAN?")).section(QLatin1Char('@'), 1).remove(QLatin1Char(')')),
                 held.join(QLatin1Char(',')));
    }
}

void TestMainWindow::scaledUnitOfCheckedRow()
{
    QTreeWidget *t = tree();
    QTreeWidgetItem *row = rowOf(t, 103);
    auto *scaling = qobject_cast<QCheckBox *>(t->itemWidget(row, 7));
    auto *unit = qobject_cast<QComboBox *>(t->itemWidget(row, 11));
    {
        // Blocked so that setting scaling and unit sends nothing and triggers no updates before
        // the row is checked.
        const QSignalBlocker blockScaling(scaling);
        const QSignalBlocker blockUnit(unit);
        scaling->setChecked(true);
        unit->setCurrentIndex(0);
    }
    // Index 0 of the unit combo is this entry.
    QCOMPARE(unit->currentText(), QStringLiteral("无"));
    row->setCheckState(0, Qt::Checked);
    // Checking a row records its unit; a scaled row with this unit records a single blank.
    QCOMPARE(scanChannelUnits.value(103), QStringLiteral(" "));
    // Without scaling the function's own unit.
    QTreeWidgetItem *plain = rowOf(t, 104);
    plain->setCheckState(0, Qt::Checked);
    QCOMPARE(scanChannelUnits.value(104), QStringLiteral("Vdc"));
    {
        const QSignalBlocker blockScaling(scaling);
        // Scaling is cleared silently; rows 103 and 104 stay checked.
        scaling->setChecked(false);
    }
}

// QTEST_MAIN creates the application object for the widgets; the moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
