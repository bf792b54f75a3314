/*
 * Tests the sensor picker and the hover combo box. SensorSelectionWidget holds one combo of
 * fifteen entries, and only index 6 carries a QMenu in its UserRole data, holding eight
 * sub-entries. Activating index 6 must open that menu as the active popup just below the combo,
 * and activating any other entry must only print a debug line. HoverComboBox must open its list
 * when the pointer enters and close it when the pointer leaves, unless the pointer is still over
 * the list.
 */
#include "display/widgets/hovercombobox.h"
#include "display/widgets/sensorselectionwidget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <QtTest>

class TstSensorSelectionWidget : public QObject
{
    Q_OBJECT

private slots:
    void entries();
    void temperatureOpensMenuBelowCombo();
    void otherEntriesOnlyLog();
    void hoverOpensAndCloses();
};

void TstSensorSelectionWidget::entries()
{
    SensorSelectionWidget w;
    auto* combo = w.findChild<QComboBox*>();
    QVERIFY(combo);
    const QStringList expected = {
        "直流电压", "交流电压", "周期", "频率", "双线 Ohm", "四线 Ohm", "温度", "热电偶",
        "温度二线制 RTD", "温度四线制 RTD", "热敏电阻", "4线制热敏电阻", "电容", "二极管", "应变",
    };
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
        // Every entry except index 6 must carry no UserRole data; index 6 is checked separately
        // below for its menu.
        if (i != 6)
            QVERIFY(!combo->itemData(i, Qt::UserRole).isValid());
    }
    QCOMPARE(texts, expected);

    auto* menu = combo->itemData(6, Qt::UserRole).value<QMenu*>();
    QVERIFY(menu);
    QStringList actions;
    for (QAction* a : menu->actions())
        actions << a->text();
    QCOMPARE(actions, QStringList({"温度(类型 B)", "温度(类型 E)", "温度(类型 J)", "温度(类型 K)",
                                   "温度(类型 N)", "温度(类型 R)", "温度(类型 S)", "温度(类型 T)"}));
}

void TstSensorSelectionWidget::temperatureOpensMenuBelowCombo()
{
    SensorSelectionWidget w;
    w.move(100, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* combo = w.findChild<QComboBox*>();
    auto* menu = combo->itemData(6, Qt::UserRole).value<QMenu*>();

    // Two rounds: after the menu has been closed once, it must open again at the same place.
    for (int round = 0; round < 2; ++round) {
        QPoint shownAt(-1, -1);
        bool wasPopup = false;
        // The checks right after the emit expect this lambda to have run already, so the activated
        // handler has to process events while the menu is open; closing the menu here lets the
        // emit return.
        QTimer::singleShot(0, menu, [&] {
            wasPopup = QApplication::activePopupWidget() == menu;
            shownAt = menu->pos();
            menu->close();
        });
        emit combo->activated(6);
        QVERIFY(wasPopup);
        // The menu's top-left must be the combo's bottom-left corner in global coordinates; for
        // example, a combo whose top-left maps to (110, 112) and that is 30 high gives (110, 142).
        QCOMPARE(shownAt, combo->mapToGlobal(QPoint(0, combo->height())));
    }
}

void TstSensorSelectionWidget::otherEntriesOnlyLog()
{
    SensorSelectionWidget w;
    auto* combo = w.findChild<QComboBox*>();
    // ignoreMessage both expects and swallows the line, so the test fails if the handler does not
    // print exactly this text.
    QTest::ignoreMessage(QtDebugMsg, "Selected: 直流电压");
    emit combo->activated(0);
    QTest::ignoreMessage(QtDebugMsg, "Selected: 应变");
    emit combo->activated(14);
    // Plain entries must not leave a popup open.
    QVERIFY(!QApplication::activePopupWidget());
}

void TstSensorSelectionWidget::hoverOpensAndCloses()
{
    HoverComboBox combo;
    combo.addItems({"a", "b", "c"});
    combo.setGeometry(100, 100, 120, 30);
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    // The widget must turn on mouse tracking by itself; the test never sets it.
    QVERIFY(combo.testAttribute(Qt::WA_MouseTracking));

    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    // Events are sent directly instead of moving a real pointer, so only the widget's handlers are
    // exercised; QTRY allows the list to appear later.
    QCoreApplication::sendEvent(&combo, &enter);
    QTRY_VERIFY(combo.view()->isVisible());

    // Leaving onto the list that covers the combo keeps it open.
    QCursor::setPos(combo.mapToGlobal(combo.rect().center()));
    QCoreApplication::sendEvent(&combo, &leave);
    QVERIFY(combo.view()->isVisible());

    // The cursor is now off both the combo and its list, so this Leave must close the list.
    QCursor::setPos(combo.mapToGlobal(QPoint(-50, -50)));
    QCoreApplication::sendEvent(&combo, &leave);
    QTRY_VERIFY(!combo.view()->isVisible());

    QCoreApplication::sendEvent(&combo, &enter);
    QTRY_VERIFY(combo.view()->isVisible());
    // Closed here so that no popup outlives the combo at the end of the test.
    combo.hidePopup();
}

QTEST_MAIN(TstSensorSelectionWidget)
#include "tst_sensorselectionwidget.moc"
