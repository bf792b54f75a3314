/*
 * Checks the compiled-in style sheet resource: every url() in it names an existing file under
 * :/dark/, each listed colour is present or absent as its row says, the licence text is kept, and
 * once applied to the application a plain widget paints the expected grey. Each test reads the
 * sheet afresh through sheet().
 */
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

// The compiled-in application style sheet: our grey palette, icons reachable under :/dark/.
class TstStyleSheet : public QObject
{
    Q_OBJECT

private:
    static QString sheet()
    {
        QFile f(QStringLiteral(":/qss/styles.qss"));
        // A resource that cannot be opened yields an empty string, which the first checks then
        // reject.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(f.readAll());
    }

private slots:
    void everyIconResolves()
    {
        const QString qss = sheet();
        QVERIFY(!qss.isEmpty());
        QVERIFY(!qss.contains(QLatin1String("qss_icons")));
        // Captures the resource path inside url(...), quoted or not, from its leading ':' up to
        // the closing quote or bracket.
        const QRegularExpression url(QStringLiteral("url\\(\"?(:[^\")]+)\"?\\)"));
        int count = 0;
        for (auto it = url.globalMatch(qss); it.hasNext(); ++count) {
            const QString path = it.next().captured(1);
            QVERIFY2(path.startsWith(QLatin1String(":/dark/")), qPrintable(path));
            QVERIFY2(QFile::exists(path), qPrintable(path));
        }
        // A floor on the number of matches, so a pattern that matched nothing cannot pass the loop
        // above unnoticed.
        QVERIFY(count > 50);
        QVERIFY(QFile::exists(QStringLiteral(":/dark/window_close.png")));
        QVERIFY(QFile::exists(QStringLiteral(":/dark/arrow_down.png")));
    }

    void paletteIsGrey_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("present");
        QTest::newRow("old background gone") << "#19232D" << false;
        QTest::newRow("old border gone") << "#455364" << false;
        QTest::newRow("background") << "#2D2D30" << true;
        QTest::newRow("second background") << "#252526" << true;
        QTest::newRow("text") << "#E0E1E3" << true;
        QTest::newRow("selection") << "#346792" << true;
    }

    void paletteIsGrey()
    {
        QFETCH(QString, colour);
        QFETCH(bool, present);
        // Case-insensitive, since hex colours may be written in either case.
        QCOMPARE(sheet().contains(colour, Qt::CaseInsensitive), present);
    }

    void licenceNoticeKept()
    {
        QVERIFY(sheet().contains(QLatin1String("QDarkStyleSheet")));
        QVERIFY(sheet().contains(QLatin1String("Permission is hereby granted")));
    }

    void appliesToNamedWidgets()
    {
        qApp->setStyleSheet(sheet());
        QWidget main;
        main.setObjectName(QStringLiteral("MainWidget"));
        main.resize(80, 60);
        auto *button = new QPushButton(QStringLiteral("x"), &main);
        button->setObjectName(QStringLiteral("imageButton"));
        button->setGeometry(70, 50, 5, 5);
        // Without this attribute a plain QWidget does not paint its style-sheet background.
        main.setAttribute(Qt::WA_StyledBackground);
        const QImage shot = main.grab().toImage();
        // Pixel (5, 5) lies well away from the button placed at (70, 50).
        QCOMPARE(QColor(shot.pixel(5, 5)), QColor(43, 43, 43));
        // The sheet was set on the whole application, so it is cleared for the tests that follow.
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TstStyleSheet)
#include "tst_stylesheet.moc"
