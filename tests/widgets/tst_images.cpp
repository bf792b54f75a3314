/*
 * Each data row names a resource path and its expected pixel size. present loads the image, checks
 * that it is non-null and exactly that size, that it has an alpha channel with transparent
 * top-left and bottom-right corners, and that more than a tenth of its pixels are nearly opaque.
 */
#include <QImage>
#include <QtTest>

// Every image the program names under :/image/ is compiled in, at the size
// its widget paints it, on a transparent background.
class TstImages : public QObject
{
    Q_OBJECT

private slots:
    void present_data();
    void present();
};

void TstImages::present_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    QTest::newRow("start") << ":/image/start.png" << QSize(60, 40);
    QTest::newRow("stop") << ":/image/stop.png" << QSize(60, 40);
    QTest::newRow("derive") << ":/image/derive.png" << QSize(50, 40);
    QTest::newRow("confChannel") << ":/image/confChannel.png" << QSize(32, 32);
    QTest::newRow("graphicsetting") << ":/image/graphicsetting.png" << QSize(64, 64);
    QTest::newRow("DataNetwork") << ":/image/DataNetwork.png" << QSize(64, 64);
}

void TstImages::present()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    const QImage img(path);
    QVERIFY2(!img.isNull(), qPrintable(path));
    QCOMPARE(img.size(), size);
    QVERIFY(img.hasAlphaChannel());
    QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(img.pixel(size.width() - 1, size.height() - 1)), 0);
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x)
            opaque += qAlpha(img.pixel(x, y)) > 200;
    }
    // More than one pixel in ten must have alpha above 200. For a 60 by 40 image that means more
    // than 240 pixels.
    QVERIFY(opaque > img.width() * img.height() / 10);
}

QTEST_MAIN(TstImages)
#include "tst_images.moc"
