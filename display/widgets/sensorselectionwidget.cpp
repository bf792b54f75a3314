/*
 * Fills one combo box with measurement types and gives only the temperature entry a sub-menu of
 * thermocouple types, stored as that item's user data. Choosing an item runs onMainComboActivated.
 * The entry that carries a menu opens it under the combo; every other entry is written to the
 * debug log.
 */
#include "display/widgets/sensorselectionwidget.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QMenu>

SensorSelectionWidget::SensorSelectionWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUi();
}

void SensorSelectionWidget::setupUi()
{
    auto* layout = new QHBoxLayout(this);
    m_combo = new QComboBox;

    const QStringList before = {
        QStringLiteral("直流电压"), QStringLiteral("交流电压"), QStringLiteral("周期"),
        QStringLiteral("频率"),     QStringLiteral("双线 Ohm"), QStringLiteral("四线 Ohm"),
    };
    for (const QString& entry : before)
        m_combo->addItem(entry);

    auto* temperature = new QAction(QStringLiteral("温度"), this);
    auto* thermocouples = new QMenu(this);
    // One menu entry is added per letter of the string, eight in all.
    for (const QChar type : QStringLiteral("BEJKNRST"))
        thermocouples->addAction(QStringLiteral("温度(类型 %1)").arg(type));
    temperature->setMenu(thermocouples);
    m_combo->addItem(QStringLiteral("温度"));
    // The menu pointer is kept in the UserRole data of the item just added. The other items carry
    // no data, which onMainComboActivated reads as a null menu.
    m_combo->setItemData(m_combo->count() - 1, QVariant::fromValue(thermocouples), Qt::UserRole);

    const QStringList after = {
        QStringLiteral("热电偶"),   QStringLiteral("温度二线制 RTD"), QStringLiteral("温度四线制 RTD"),
        QStringLiteral("热敏电阻"), QStringLiteral("4线制热敏电阻"),  QStringLiteral("电容"),
        QStringLiteral("二极管"),   QStringLiteral("应变"),
    };
    for (const QString& entry : after)
        m_combo->addItem(entry);

    layout->addWidget(m_combo);
    setLayout(layout);
    // activated fires on a user choice even when the same item is chosen again, unlike
    // currentIndexChanged.
    connect(m_combo, QOverload<int>::of(&QComboBox::activated), this, &SensorSelectionWidget::onMainComboActivated);
}

void SensorSelectionWidget::onMainComboActivated(int index)
{
    QMenu* menu = m_combo->itemData(index, Qt::UserRole).value<QMenu*>();
    if (menu) {
        // exec blocks until the menu closes and pops it up at the combo's lower-left corner. The
        // log line below is not reached for this entry.
        menu->exec(m_combo->mapToGlobal(QPoint(0, m_combo->height())));
        return;
    }
    qDebug().noquote() << "Selected:" << m_combo->itemText(index);
}
