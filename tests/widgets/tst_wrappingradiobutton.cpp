// The radio button whose text wraps: in a column narrower than its text it
// takes the lines' height, draws every word inside its width, and a press on
// any line of the text (but not beside it) checks it.

#include "display/widgets/wrappingradiobutton.h"

#include <QVBoxLayout>
#include <QtTest>

namespace {

const QString kCaption = QStringLiteral("Immediately with Data Logger Start Button");

// The rightmost column that holds a text pixel (darker than the background).
int rightmostInk(const QImage &image, QRect area)
{
    int right = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                right = qMax(right, x);
        }
    }
    return right;
}

} // namespace

class TestWrappingRadioButton : public QObject
{
    Q_OBJECT

private slots:
    void wrapsToItsColumn_data();
    void wrapsToItsColumn();
    void pressOnTheTextChecksIt();
};

void TestWrappingRadioButton::wrapsToItsColumn_data()
{
    QTest::addColumn<int>("columnShare"); // percent of the one-line width
    QTest::addColumn<bool>("wraps");
    QTest::newRow("room for one line") << 120 << false;
    QTest::newRow("three quarters") << 75 << true;
    QTest::newRow("down to its longest word") << 0 << true;
}

void TestWrappingRadioButton::wrapsToItsColumn()
{
    QFETCH(int, columnShare);
    QFETCH(bool, wraps);
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *radio = new WrappingRadioButton(kCaption);
    layout->addWidget(radio);
    layout->addStretch();
    const QSize oneLine = radio->sizeHint();
    QVERIFY(radio->minimumSizeHint().width() < oneLine.width() / 2);
    const int width = columnShare ? oneLine.width() * columnShare / 100 : radio->minimumSizeHint().width();
    column.setFixedSize(width, 200);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));

    QTRY_COMPARE(radio->width(), width);
    QTRY_COMPARE(radio->height(), radio->heightForWidth(width));
    QCOMPARE(radio->height() > oneLine.height(), wraps);
    // Every word drawn inside the widget: ink ends before its right edge.
    const QImage image = radio->grab().toImage();
    const int ink = rightmostInk(image, image.rect());
    QVERIFY(ink > 0);
    QVERIFY2(ink < radio->width() - 1, qPrintable(QStringLiteral("%1 of %2").arg(ink).arg(radio->width())));
    if (wraps) {
        // The bottom, below the indicator centred beside the lines, holds text too.
        const QRect lower(0, image.height() * 7 / 10, image.width(), image.height() * 3 / 10);
        QVERIFY(rightmostInk(image, lower) > 0);
    }
}

void TestWrappingRadioButton::pressOnTheTextChecksIt()
{
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *first = new WrappingRadioButton(kCaption);
    auto *second = new WrappingRadioButton(QStringLiteral("Immediately with Digitizer Start Button"));
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addStretch();
    first->setChecked(true);
    column.setFixedSize(first->sizeHint().width() * 2 / 3, 200);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    QTRY_VERIFY(second->height() > second->sizeHint().height());

    // Beside the end of the last line: nothing.
    QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(second->width() - 2, second->height() - 4));
    QVERIFY(first->isChecked());
    // On the second line's first word.
    QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(30, second->height() * 3 / 4));
    QVERIFY(second->isChecked());
    QVERIFY(!first->isChecked());
}

QTEST_MAIN(TestWrappingRadioButton)
#include "tst_wrappingradiobutton.moc"
