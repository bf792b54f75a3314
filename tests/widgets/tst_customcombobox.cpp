/*
 * Tests CustomComboBox. The popup list and its frame must follow the combo's fixed width, even
 * when that width changes after the first show. setItemSpacing emits its signal only on a real
 * change, and each popup row grows by exactly the spacing, with the icon inset by half of it. A
 * style-sheet polish leaves the drop-down list unbuilt until the first showPopup, while the size
 * hints still match a plain QComboBox under the same sheet.
 */
#include "display/widgets/customcombobox.h"
#include "display/widgets/customitemdelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListView>
#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>

namespace {

QIcon redIcon()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::red);
    return QIcon(pm);
}

// Counts a pixel as red within a tolerance rather than by exact match.
bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

} // namespace

class TstCustomComboBox : public QObject
{
    Q_OBJECT

private slots:
    void popupAsWideAsCombo_data();
    void popupAsWideAsCombo();
    void spacingSignal();
    void rowSpacing_data();
    void rowSpacing();
    void noListUntilOpened();
};

void TstCustomComboBox::popupAsWideAsCombo_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("resizedTo");

    QTest::newRow("narrower than its longest item") << 80 << 80;
    QTest::newRow("wider than its items") << 400 << 400;
    // Fixed at 120 when shown, then narrowed to 60: the popup must follow the later width.
    QTest::newRow("resized after the first show") << 120 << 60;
}

void TstCustomComboBox::popupAsWideAsCombo()
{
    QFETCH(int, width);
    QFETCH(int, resizedTo);

    CustomComboBox combo;
    // The second item is longer than any width tested, so a popup sized to its contents would be
    // wider than the combo.
    combo.addItems({"直流电压", "a much longer entry than the combo is wide", "x"});
    combo.addItems({"appended"});
    QCOMPARE(combo.count(), 4);
    QCOMPARE(combo.itemText(3), QStringLiteral("appended"));
    combo.setFixedWidth(width);
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    combo.setFixedWidth(resizedTo);

    combo.showPopup();
    QTRY_VERIFY(combo.view()->isVisible());
    QCOMPARE(combo.view()->width(), resizedTo);
    // The popup frame around the list is no wider either.
    auto* frame = qobject_cast<QFrame*>(combo.view()->parentWidget());
    QVERIFY(frame);
    // The frame adds its frame width on each side, so an 80-wide list in a 1 px frame gives 82.
    QCOMPARE(frame->width(), resizedTo + 2 * frame->frameWidth());
    combo.hidePopup();
}

void TstCustomComboBox::spacingSignal()
{
    CustomComboBox combo;
    QSignalSpy spy(&combo, &CustomComboBox::itemSpacingChanged);
    QCOMPARE(combo.itemSpacing(), 4);
    // Setting the default value again is not a change, and no signal may be emitted.
    combo.setItemSpacing(4);
    QCOMPARE(spy.count(), 0);
    combo.setItemSpacing(15);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 15);
    combo.setItemSpacing(15);
    QCOMPARE(spy.count(), 1);
}

void TstCustomComboBox::rowSpacing_data()
{
    QTest::addColumn<int>("spacing");

    QTest::newRow("none") << 0;
    QTest::newRow("default 4") << 4;
    QTest::newRow("odd 5") << 5;
    QTest::newRow("channel tree 15") << 15;
}

// Each row grows by the spacing; the icon square keeps spacing / 2 blank
// pixels above and below.
void TstCustomComboBox::rowSpacing()
{
    QFETCH(int, spacing);

    CustomComboBox combo;
    combo.addItem(redIcon(), "with icon");
    combo.addItems({"plain"});
    combo.resize(200, 30);
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));

    combo.setItemSpacing(0);
    combo.showPopup();
    QTRY_VERIFY(combo.view()->isVisible());
    // Row height at spacing 0, the baseline that each later row must exceed by exactly the
    // spacing.
    const int plainHeight = combo.view()->visualRect(combo.model()->index(1, 0)).height();
    combo.hidePopup();

    combo.setItemSpacing(spacing);
    combo.showPopup();
    QTRY_VERIFY(combo.view()->isVisible());
    QAbstractItemView* view = combo.view();
    const QRect row = view->visualRect(combo.model()->index(0, 0));
    QCOMPARE(row.height(), plainHeight + spacing);
    QCOMPARE(view->visualRect(combo.model()->index(1, 0)).height(), plainHeight + spacing);

    const QImage img = view->viewport()->grab().toImage();
    // Integer halving: a spacing of 5 gives an inset of 2, so the red square's side is the row
    // height minus 4.
    const int inset = spacing / 2;
    const int side = row.height() - 2 * inset;
    QRect red;
    // Scans every pixel of the first row, growing red into the bounding box of all red pixels
    // found.
    for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = row.left(); x <= row.right(); ++x) {
            if (isRed(img.pixel(x, y)))
                red |= QRect(x, y, 1, 1);
        }
    }
    // The icon square starts at the row's left edge, with inset blank pixels above it.
    QCOMPARE(red, QRect(row.left(), row.top() + inset, side, side));
    combo.hidePopup();
}

// A style sheet's polish (a style change, and a font change where the sheet
// sets a font) builds no drop-down list, where Qt's own
// handling would build its default one; the combo still measures itself as
// Qt's does, and its first opening shows our list with our delegate.
void TstCustomComboBox::noListUntilOpened()
{
    const QString previousSheet = qApp->styleSheet();
    // The sheet's font size and combobox-popup setting reach both combos through the same polish;
    // the previous sheet is restored at the end.
    qApp->setStyleSheet(QStringLiteral("QComboBox { padding: 2px 20px 2px 5px; combobox-popup: 0; font-size: 15px; }"));
    const QStringList items = {"0.02", "a longer item than the others", "100"};
    QGroupBox group(QStringLiteral("group"));
    auto* row = new QHBoxLayout(&group);
    auto* combo = new CustomComboBox(&group);
    auto* plain = new QComboBox(&group);
    for (QComboBox* c : {static_cast<QComboBox*>(combo), plain}) {
        c->addItems(items);
        row->addWidget(c);
    }
    // Measured before the polish, as Qt's handling would forget.
    for (QComboBox* c : {static_cast<QComboBox*>(combo), plain}) {
        // Computing the hints once caches them in each combo before the polish.
        c->sizeHint();
        c->minimumSizeHint();
    }
    group.ensurePolished();
    QCoreApplication::processEvents();
    QCOMPARE(combo->font().pixelSize(), 15);
    QVERIFY(combo->findChildren<QAbstractItemView*>().isEmpty());
    // The plain combo shows what Qt does alone, so the comparisons below hold the custom combo to
    // Qt's own figures.
    QVERIFY(!plain->findChildren<QAbstractItemView*>().isEmpty()); // what Qt does alone

    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));
    QVERIFY(combo->findChildren<QAbstractItemView*>().isEmpty());
    QCOMPARE(combo->sizeHint(), plain->sizeHint());
    QCOMPARE(combo->minimumSizeHint(), plain->minimumSizeHint());
    QCOMPARE(combo->size(), plain->size());

    combo->showPopup();
    QTRY_VERIFY(combo->view()->isVisible());
    QVERIFY(qobject_cast<QListView*>(combo->view()));
    QVERIFY(qobject_cast<CustomItemDelegate*>(combo->view()->itemDelegate()));
    // Opening creates exactly one view.
    QCOMPARE(combo->findChildren<QAbstractItemView*>().size(), 1);
    QCOMPARE(combo->view()->font().pixelSize(), plain->view()->font().pixelSize());
    combo->hidePopup();
    qApp->setStyleSheet(previousSheet);
}

QTEST_MAIN(TstCustomComboBox)
#include "tst_customcombobox.moc"
