// Disabled controls under the program's style sheet look disabled: the Export
// button during a run and the row widgets of a four-wire partner in the
// channel tree show the theme's disabled text and dimmed icons and arrows,
// against the same widgets enabled.

#include "display/widgets/customcombobox.h"
#include "display/widgets/customlineedit.h"
#include "display/widgets/imagebutton.h"
#include "resources/qss/stylesheets.h"
#include "support/programstylesheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace {

// The lightest pixel of a widget as drawn in place, over what lies below it
// (the tree's row widgets have no background of their own): its text, icon
// or arrow.
int peakLightness(QWidget *widget)
{
    const QImage image = widget->parentWidget()->grab(widget->geometry()).toImage();
    int peak = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            peak = qMax(peak, image.pixelColor(x, y).lightness());
    }
    return peak;
}

// The theme's own disabled text colour, on a widget no sheet of ours touches.
QColor themeDisabledText()
{
    QWidget host;
    auto *plain = new QLineEdit(QStringLiteral("x"), &host);
    plain->setEnabled(false);
    host.show();
    plain->ensurePolished();
    return plain->palette().color(QPalette::Disabled, QPalette::Text);
}

using Maker = std::function<QWidget *(QWidget *host)>;

} // namespace

Q_DECLARE_METATYPE(Maker)

class TestDisabledLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void disabledIsDimmed_data();
    void disabledIsDimmed();
};

void TestDisabledLook::initTestCase()
{
    QVERIFY(applyProgramStyleSheet());
}

void TestDisabledLook::cleanupTestCase()
{
    qApp->setStyleSheet(QString());
}

void TestDisabledLook::disabledIsDimmed_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<int>("textRole");

    // The bottom bar's Export button, as the window builds it.
    QTest::newRow("export button") << Maker([](QWidget *host) {
        host->setStyleSheet(QStringLiteral("background:rgb(43,43,43);"));
        auto *button = new ImageButton(QIcon(QStringLiteral(":/image/derive.png")), QStringLiteral("导出"), QIcon());
        button->setObjectName(QStringLiteral("imageButton"));
        button->setIconSize(50, 40);
        button->setFixedSize(90, 40);
        return button;
    }) << int(QPalette::ButtonText);

    // A channel row's widgets in the tree, under the tree's own sheet.
    auto inTree = [](std::function<QWidget *()> make) {
        return Maker([make](QWidget *host) {
            auto *tree = new QTreeWidget(host);
            tree->setStyleSheet(StyleSheets::treeWidget());
            tree->setColumnCount(1);
            tree->setHeaderHidden(true);
            tree->setSelectionMode(QAbstractItemView::NoSelection);
            QWidget *widget = make();
            widget->setFixedSize(130, 25);
            tree->setItemWidget(new QTreeWidgetItem(tree), 0, widget);
            tree->setFixedSize(160, 60);
            host->layout()->addWidget(tree);
            return widget;
        });
    };
    QTest::newRow("tree number button") << inTree([] { return new QPushButton(QStringLiteral("111")); })
                                        << int(QPalette::ButtonText);
    QTest::newRow("tree function combo") << inTree([] {
        auto *combo = new CustomComboBox;
        combo->addItems({QStringLiteral("四线ohm")});
        combo->setFocusPolicy(Qt::NoFocus);
        return static_cast<QWidget *>(combo);
    }) << int(QPalette::ButtonText);
    QTest::newRow("tree gain edit") << inTree([] {
        auto *edit = new CustomLineEdit;
        edit->setText(QStringLiteral("1"));
        edit->setAlignment(Qt::AlignCenter);
        return static_cast<QWidget *>(edit);
    }) << int(QPalette::Text);
}

void TestDisabledLook::disabledIsDimmed()
{
    QFETCH(Maker, make);
    QFETCH(int, textRole);

    QWidget enabledHost;
    QWidget disabledHost;
    new QHBoxLayout(&enabledHost);
    new QHBoxLayout(&disabledHost);
    QWidget *enabled = make(&enabledHost);
    QWidget *disabled = make(&disabledHost);
    if (!enabled->parentWidget())
        enabledHost.layout()->addWidget(enabled);
    if (!disabled->parentWidget())
        disabledHost.layout()->addWidget(disabled);
    disabled->setEnabled(false);
    enabledHost.show();
    disabledHost.show();
    QVERIFY(QTest::qWaitForWindowExposed(&enabledHost));
    QVERIFY(QTest::qWaitForWindowExposed(&disabledHost));

    // The theme's disabled text colour reaches the widget: no sheet of ours
    // paints it as when enabled.
    const auto role = QPalette::ColorRole(textRole);
    QCOMPARE(disabled->palette().color(QPalette::Disabled, role), themeDisabledText());
    QVERIFY(disabled->palette().color(QPalette::Disabled, role) != enabled->palette().color(QPalette::Active, role));

    // And as drawn: the lightest pixel, text or icon, is clearly darker.
    const int lit = peakLightness(enabled);
    const int dim = peakLightness(disabled);
    QVERIFY2(lit >= 200, qPrintable(QString::number(lit)));
    QVERIFY2(dim <= lit * 3 / 4, qPrintable(QStringLiteral("enabled %1, disabled %2").arg(lit).arg(dim)));
}

QTEST_MAIN(TestDisabledLook)
#include "tst_disabledlook.moc"
