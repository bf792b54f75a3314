// The colour swatch of a graph-window row: the program-wide colour rotation,
// the preset menu and what a pick or a dismissal announces. One executable of
// its own: the rotation is program-wide state.
#include "display/widgets/colorselectbutton.h"

#include <QGridLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidgetAction>
#include <QtTest>

#include <vector>

namespace {
const QStringList kPresets{"#b793e6", "#cf8197", "#daae7b", "#95e1aa", "#e66f3f", "#834ddc",
                           "#e425e4", "#25e4e4", "#e12267", "#5694ef", "#43dc1d", "#e2e627",
                           "#2cebeb", "#84e425", "#d13b59", "#e42525", "#bc8651", "#2e2e8e"};

QString swatchStyle(const QString &name)
{
    return QStringLiteral("background-color: %1; border: 1px solid black;").arg(name);
}

QMenu *menuOf(ColorSelectButton *button)
{
    return button->colorMenu();
}

// The 18 preset buttons of the menu's panel, in grid order.
QList<QPushButton *> swatchesOf(QMenu *menu)
{
    QList<QPushButton *> found;
    auto *action = qobject_cast<QWidgetAction *>(menu->actions().value(0));
    if (!action || !action->defaultWidget())
        return found;
    auto *grid = qobject_cast<QGridLayout *>(action->defaultWidget()->layout());
    if (!grid)
        return found;
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column)
            if (QLayoutItem *item = grid->itemAtPosition(row, column))
                found << qobject_cast<QPushButton *>(item->widget());
    return found;
}
}

class TestColorSelectButton : public QObject
{
    Q_OBJECT

private slots:
    void rotationAcrossWindows();
    void menuOfPresets();
    void pickOrDismiss_data();
    void pickOrDismiss();
};

// Runs first: the rotation starts at preset 0 when the program starts.
void TestColorSelectButton::rotationAcrossWindows()
{
    QCOMPARE(ColorSelectButton::defaultCurveColors().size(), kPresets.size());
    QWidget window;
    // A first graph window's 40 rows, then the first row of the next one.
    std::vector<ColorSelectButton *> rows;
    for (int i = 0; i < 41; ++i)
        rows.push_back(new ColorSelectButton(&window));
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(rows[size_t(i)]->color().name(), kPresets.at(i % 18));
        QCOMPARE(rows[size_t(i)]->styleSheet(), swatchStyle(kPresets.at(i % 18)));
    }
    QCOMPARE(rows[0]->color().name(), QStringLiteral("#b793e6"));
    QCOMPARE(rows[18]->color().name(), QStringLiteral("#b793e6"));
    QCOMPARE(rows[40]->color().name(), kPresets.at(4));
    QCOMPARE(rows[0]->size(), QSize(20, 20));
    QCOMPARE(rows[0]->minimumSize(), rows[0]->maximumSize());
}

void TestColorSelectButton::menuOfPresets()
{
    ColorSelectButton button;
    QVERIFY(!button.findChild<QMenu *>());  // made when first needed
    QMenu *menu = menuOf(&button);
    QCOMPARE(button.findChild<QMenu *>(), menu);
    QCOMPARE(menuOf(&button), menu);
    QVERIFY(menu);
    auto *action = qobject_cast<QWidgetAction *>(menu->actions().value(0));
    QVERIFY(action && action->defaultWidget());
    QCOMPARE(action->defaultWidget()->styleSheet(), QStringLiteral("background:black;"));
    auto *grid = qobject_cast<QGridLayout *>(action->defaultWidget()->layout());
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 2);
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(grid->columnCount(), 9);
    const QList<QPushButton *> swatches = swatchesOf(menu);
    QCOMPARE(swatches.size(), 18);
    for (int i = 0; i < 18; ++i) {
        QCOMPARE(swatches.at(i)->size(), QSize(20, 20));
        QCOMPARE(swatches.at(i)->styleSheet(), QStringLiteral("background-color: %1; border: none;").arg(kPresets.at(i)));
    }
}

void TestColorSelectButton::pickOrDismiss_data()
{
    QTest::addColumn<int>("pick");   // preset index, -1 closes the menu without a pick
    QTest::addColumn<bool>("escape");
    QTest::newRow("another preset") << 9 << false;
    QTest::newRow("the current colour") << -2 << false;
    QTest::newRow("closed without a pick") << -1 << false;
    QTest::newRow("escape") << -1 << true;
}

// A click runs the menu modally under the button; a pick always announces its
// colour, a dismissal announces nothing.
void TestColorSelectButton::pickOrDismiss()
{
    QFETCH(int, pick);
    QFETCH(bool, escape);
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto *button = new ColorSelectButton(&window);
    button->move(40, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QColor before = button->color();
    if (pick == -2)
        pick = kPresets.indexOf(before.name());
    QSignalSpy changed(button, &ColorSelectButton::colorChanged);
    QVERIFY(!button->findChild<QMenu *>());  // the first click makes it

    QPointer<QMenu> menu;
    QPoint openedAt;
    // exec() blocks; the pick happens from inside its loop, once the menu is up.
    QTimer poll;
    connect(&poll, &QTimer::timeout, button, [&] {
        QMenu *open = button->findChild<QMenu *>();
        if (!open || !open->isVisible() || menu)
            return;
        menu = open;
        openedAt = open->pos();
        if (pick >= 0)
            QTest::mouseClick(swatchesOf(open).at(pick), Qt::LeftButton);
        else if (escape)
            QTest::keyClick(open, Qt::Key_Escape);
        else
            open->close();
    });
    poll.start(10);
    QTest::mouseClick(button, Qt::LeftButton);
    poll.stop();

    QVERIFY(menu);
    QCOMPARE(openedAt, button->mapToGlobal(QPoint(0, button->height())));
    QVERIFY(!menu->isVisible());
    if (pick >= 0) {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QColor>().name(), kPresets.at(pick));
        QCOMPARE(button->color().name(), kPresets.at(pick));
        QCOMPARE(button->styleSheet(), swatchStyle(kPresets.at(pick)));
    } else {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(button->color(), before);
    }
}

QTEST_MAIN(TestColorSelectButton)
#include "tst_colorselectbutton.moc"
