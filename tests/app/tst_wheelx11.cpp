// The mouse wheel over the real main window on a private X server (xcb,
// xdotool) against the simulated instrument: scrolling the channel tree over
// its combos and the data-logging page over its editors sends nothing and
// scrolls; an editor the user clicked into takes the wheel and sends its value;
// the advanced-settings popup's editors send nothing.

#include "app/advancedsetting.h"
#include "app/mainwidget.h"
#include "display/widgets/customcombobox.h"
#include "display/widgets/loadingview.h"
#include "display/widgets/wheelfocusguard.h"
#include "support/programstylesheet.h"
#include "support/simulatedinstrument.h"
#include "support/xvfbdisplay.h"
#include "support/xvfbtestmain.h"
#include "windowtesttools.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// What every combo of the tree shows, row by row.
QStringList comboTexts(QTreeWidget *tree)
{
    QStringList out;
    for (QComboBox *combo : tree->findChildren<QComboBox *>())
        out << combo->currentText();
    return out;
}

} // namespace

class TestWheelX11 : public QObject
{
    Q_OBJECT

public:
    explicit TestWheelX11(const XvfbDisplay *x)
        : m_x(x)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void treeScrollsAndSendsNothing();
    void dataLogPageScrollsUntilClickedInto();
    void popupEditorsSendNothing();

private:
    bool xdotool(const QStringList &args) { return m_x->runClient(QStringLiteral("xdotool"), args) == 0; }
    bool wheel(QPoint at, int button);
    bool click(QPoint at);
    QWidget *rowWidget(int channel, int column) const;

    const XvfbDisplay *m_x;
    std::unique_ptr<SimulatedInstrument> m_sim;
    std::unique_ptr<MainWidget> m_window;
    QTreeWidget *m_tree = nullptr;
};

void TestWheelX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // As main() does before it builds the window.
    QVERIFY(applyProgramStyleSheet());
    WheelFocusGuard::install(qApp);

    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:2,2:1");
    // A count stop, so the page's count editor is enabled.
    options.startupLines = QStringList{QStringLiteral("TRIG:COUN 5")};
    QVERIFY(openWindow(options, &m_sim, &m_window));
    m_tree = m_window->findChild<QTreeWidget *>();
    QVERIFY(m_tree);
    m_tree->expandAll();
    m_window->setGeometry(0, 0, 1280, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The busy view covers the window at first.
    auto *busy = m_window->findChild<LoadingView *>();
    QTRY_VERIFY_WITH_TIMEOUT(!busy || !busy->isVisible(), 10000);
}

void TestWheelX11::cleanupTestCase()
{
    closeWindow(&m_sim, &m_window);
}

bool TestWheelX11::wheel(QPoint at, int button)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QString::number(button)});
}

bool TestWheelX11::click(QPoint at)
{
    return wheel(at, 1);
}

QWidget *TestWheelX11::rowWidget(int channel, int column) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *module = m_tree->topLevelItem(i);
        for (int k = 0; k < module->childCount(); ++k) {
            auto *number = qobject_cast<QPushButton *>(m_tree->itemWidget(module->child(k), MainWidget::ColNumber));
            if (number && number->text().toInt() == channel)
                return m_tree->itemWidget(module->child(k), column);
        }
    }
    return nullptr;
}

// Both directions, with the function and the range combos of rows passing
// under the pointer.
void TestWheelX11::treeScrollsAndSendsNothing()
{
    QWidget *function = rowWidget(103, MainWidget::ColFunction);
    QWidget *range = rowWidget(104, MainWidget::ColRange);
    QVERIFY(function && range);
    const QPoint overFunction = function->mapToGlobal(function->rect().center());
    const QPoint overRange = range->mapToGlobal(range->rect().center());
    QScrollBar *bar = m_tree->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    const QStringList before = comboTexts(m_tree);
    const int from = receivedCount(*m_sim);

    int last = 0;
    for (const QPoint &at : {overFunction, overRange, overFunction, overRange}) {
        QVERIFY(wheel(at, 5));
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > last, 5000);
        last = bar->value();
    }
    for (const QPoint &at : {overRange, overFunction}) {
        QVERIFY(wheel(at, 4));
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() < last, 5000);
        last = bar->value();
    }

    QCOMPARE(programLinesSince(*m_sim, from), QStringList());
    QCOMPARE(comboTexts(m_tree), before);
}

// The stop-count editor: the wheel scrolls the page over it until it is
// clicked into; then the wheel steps it, and the count goes to the instrument.
void TestWheelX11::dataLogPageScrollsUntilClickedInto()
{
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("myTabWidget"));
    QVERIFY(tabs);
    tabs->setCurrentIndex(1);
    auto *area = qobject_cast<QScrollArea *>(tabs->currentWidget());
    QVERIFY(area);
    QSpinBox *count = nullptr;
    for (QSpinBox *spin : area->findChildren<QSpinBox *>()) {
        if (spin->maximum() == 1000000)
            count = spin;
    }
    QVERIFY(count);
    QTRY_COMPARE(count->value(), 5);
    QVERIFY(count->isEnabled());
    QScrollBar *bar = area->verticalScrollBar();
    area->ensureWidgetVisible(count);
    QTRY_COMPARE(count->visibleRegion().boundingRect().height(), count->height());
    QVERIFY2(bar->value() > 0, "the page is short enough to show the editor without scrolling");
    const QPoint at = count->mapToGlobal(QPoint(8, count->height() / 2));
    int from = receivedCount(*m_sim);

    const int scrolled = bar->value();
    QVERIFY(wheel(at, 4));
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() < scrolled, 5000);
    QCOMPARE(count->value(), 5);
    QVERIFY(!count->hasFocus());
    QCOMPARE(programLinesSince(*m_sim, from), QStringList());

    area->ensureWidgetVisible(count);
    QTRY_COMPARE(count->visibleRegion().boundingRect().height(), count->height());
    const QPoint into = count->mapToGlobal(QPoint(8, count->height() / 2));
    QVERIFY(click(into));
    QTRY_VERIFY_WITH_TIMEOUT(count->hasFocus(), 5000);
    const int shown = bar->value();
    from = receivedCount(*m_sim);
    QVERIFY(wheel(into, 4));
    QTRY_COMPARE_WITH_TIMEOUT(count->value(), 6, 5000);
    QCOMPARE(bar->value(), shown);
    QVERIFY(m_sim->waitForReceived(QStringLiteral("TRIG:COUN 6"), 5000));
    QCOMPARE(programLinesSince(*m_sim, from), (QStringList{"TRIG:COUN 6", "SYST:ERR?"}));
    tabs->setCurrentIndex(0);
}

// The popup of a row's "..." button: its combos and spin boxes keep their
// values under the wheel; Escape after the wheel shows it was handled.
void TestWheelX11::popupEditorsSendNothing()
{
    auto *more = qobject_cast<QPushButton *>(rowWidget(101, MainWidget::ColMore));
    QVERIFY(more);
    more->click();
    AdvancedSetting *popup = nullptr;
    QTRY_VERIFY((popup = qobject_cast<AdvancedSetting *>(QApplication::activePopupWidget())));
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QList<QWidget *> editors;
    for (QComboBox *combo : popup->findChildren<QComboBox *>()) {
        if (combo->isVisible())
            editors << combo;
    }
    for (QAbstractSpinBox *spin : popup->findChildren<QAbstractSpinBox *>()) {
        if (spin->isVisible())
            editors << spin;
    }
    QVERIFY(editors.size() >= 2);
    const int from = receivedCount(*m_sim);
    for (QWidget *editor : qAsConst(editors)) {
        const QPoint at = editor->mapToGlobal(QPoint(8, editor->height() / 2));
        QVERIFY(wheel(at, 4));
        QVERIFY(wheel(at, 5));
        QVERIFY(wheel(at, 5));
    }
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 5000);
    QCOMPARE(programLinesSince(*m_sim, from), QStringList());
}

int main(int argc, char *argv[])
{
    return runTestOnXvfb<TestWheelX11>(argc, argv);
}

#include "tst_wheelx11.moc"
