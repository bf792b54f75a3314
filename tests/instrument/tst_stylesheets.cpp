// The style sheets handed out for the tabs, the channel tree and buttons:
// they must parse, reach the widgets they name and find their images.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "instrument/commfunc.h"
#include "resources/qss/stylesheets.h"

namespace {

// Warnings gathered by the handler below; each test row clears it before building its widgets.
QStringList g_styleWarnings;
QtMessageHandler g_previousHandler = nullptr;

// Only warnings whose text mentions "stylesheet", in any case, are kept. Every message is still
// passed on to the handler that was installed before, so normal output and QtTest's own message
// handling keep working.
void collectStyleWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QStringLiteral("stylesheet"), Qt::CaseInsensitive))
        g_styleWarnings << message;
    g_previousHandler(type, context, message);
}

// Samples the pixel centred horizontally and three rows above the bottom edge. For a 200x100
// widget that is (100, 97); for an 80x30 button it is (40, 27).
QColor centreColour(QWidget &widget)
{
    const QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() - 3);
}

} // namespace

class TestStyleSheets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void parsesCleanly_data();
    void parsesCleanly();
    void imagesExist_data();
    void imagesExist();
    void tabBarsDrawNoBaseLine_data();
    void tabBarsDrawNoBaseLine();
    void selectedTabColour();
    void treeColours();
    void treeComboUsesListPopup();
    void pushButtonColours();
    void kitGetsTheSameText_data();
    void kitGetsTheSameText();
};

void TestStyleSheets::initTestCase()
{
    // Installed once for the whole test case and put back in cleanupTestCase, so other tests'
    // output is untouched afterwards.
    g_previousHandler = qInstallMessageHandler(collectStyleWarnings);
}

void TestStyleSheets::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

void TestStyleSheets::parsesCleanly_data()
{
    QTest::addColumn<QString>("sheet");

    // Each row carries one sheet's full text; imagesExist reuses these rows.
    QTest::newRow("tabWidgetStyle") << CommFunc::tabWidgetStyle();
    QTest::newRow("tabWidget1Style") << CommFunc::tabWidget1Style();
    QTest::newRow("treeWidgetStyle") << CommFunc::treeWidgetStyle();
    QTest::newRow("pushButtonStyle") << CommFunc::pushButtonStyle();
}

void TestStyleSheets::parsesCleanly()
{
    QFETCH(QString, sheet);

    g_styleWarnings.clear();
    QWidget host;
    // The sheet is set on the host, and each child created under it falls within its scope. The
    // combo reaches it through the tree's item widget.
    host.setStyleSheet(sheet);
    auto *tabs = new QTabWidget(&host);
    tabs->addTab(new QWidget, QStringLiteral("a"));
    auto *tree = new QTreeWidget(&host);
    tree->setItemWidget(new QTreeWidgetItem(tree), 0, new QComboBox);
    new QPushButton(QStringLiteral("b"), &host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Grabbing renders the whole widget tree, so polishing and painting happen before the warnings
    // are checked.
    host.grab();
    QVERIFY2(g_styleWarnings.isEmpty(), qPrintable(g_styleWarnings.join(QLatin1Char('\n'))));
}

void TestStyleSheets::imagesExist_data()
{
    parsesCleanly_data();
}

void TestStyleSheets::imagesExist()
{
    QFETCH(QString, sheet);

    // Captures the text inside url(...), allowing blanks and optional double quotes. The class
    // [^")] stops the capture before a closing quote or bracket, so url( "a.png" ) yields a.png. A
    // sheet with no url passes without any check.
    static const QRegularExpression url(QStringLiteral("url\\(\\s*\"?([^\")]+)\"?\\s*\\)"));
    auto it = url.globalMatch(sheet);
    while (it.hasNext()) {
        const QString path = it.next().captured(1);
        QVERIFY2(QFile::exists(path), qPrintable(path));
    }
}

void TestStyleSheets::tabBarsDrawNoBaseLine_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("objectName");

    QTest::newRow("settings tabs") << CommFunc::tabWidgetStyle() << QStringLiteral("myTabWidget");
    QTest::newRow("channel tabs") << CommFunc::tabWidget1Style() << QStringLiteral("myTabWidget1");
}

// A tab widget hides its own bar's base line anyway; a bar placed on its own
// under the sheet shows whether the sheet does.
void TestStyleSheets::tabBarsDrawNoBaseLine()
{
    QFETCH(QString, sheet);
    QFETCH(QString, objectName);

    QWidget host;
    // The object name goes on the host so that selectors naming it can reach the bar placed
    // beneath it.
    host.setObjectName(objectName);
    auto *bar = new QTabBar(&host);
    bar->addTab(QStringLiteral("one"));
    // The bar draws its base line before the sheet is applied, so the false value at the end comes
    // from the sheet alone.
    QVERIFY(bar->drawBase());
    host.setStyleSheet(sheet);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(!bar->drawBase());
}

void TestStyleSheets::selectedTabColour()
{
    QTabWidget tabs;
    // This name is the one the sheet's first selector uses, QTabWidget#myTabWidget1.
    tabs.setObjectName(QStringLiteral("myTabWidget1"));
    tabs.addTab(new QWidget, QStringLiteral("one"));
    tabs.setStyleSheet(CommFunc::tabWidget1Style());
    tabs.resize(300, 200);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // findChild returns the tab widget's internal bar. Its only tab, index 0, is the current one
    // and therefore drawn as selected.
    QTabBar *bar = tabs.findChild<QTabBar *>();
    const QImage image = bar->grab().toImage();
    const QRect tab = bar->tabRect(0);
    // Samples three pixels inside the tab's top-left corner, away from the label text.
    QCOMPARE(image.pixelColor(tab.left() + 3, tab.top() + 3), QColor(QStringLiteral("#13C4FF")));
}

void TestStyleSheets::treeColours()
{
    QTreeWidget tree;
    tree.setStyleSheet(CommFunc::treeWidgetStyle());
    tree.setHeaderHidden(true);
    tree.resize(200, 100);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // The sheet's colours are checked in the palette after show, once the tree has been polished
    // with the sheet.
    QCOMPARE(tree.palette().color(QPalette::Text), QColor(Qt::white));
    QCOMPARE(tree.palette().color(QPalette::AlternateBase), QColor(QStringLiteral("#2B2B2B")));
    // An empty, headerless tree of 200x100, sampled at (100, 97), shows only its background.
    QCOMPARE(centreColour(tree), QColor(QStringLiteral("#171717")));
}

// Item views show a list popup only with the non-native combo popup.
void TestStyleSheets::treeComboUsesListPopup()
{
    QTreeWidget tree;
    tree.setStyleSheet(CommFunc::treeWidgetStyle());
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    tree.setItemWidget(new QTreeWidgetItem(&tree), 0, combo);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QStyleOptionComboBox option;
    // The option is initialised from the combo so the style answers for this widget under the
    // tree's sheet, not for a default combo.
    option.initFrom(combo);
    // A value of 0 for SH_ComboBox_Popup means the non-native list popup.
    QCOMPARE(combo->style()->styleHint(QStyle::SH_ComboBox_Popup, &option, combo), 0);
    QCOMPARE(combo->palette().color(QPalette::ButtonText), QColor(Qt::white));
}

void TestStyleSheets::pushButtonColours()
{
    QWidget host;
    host.setStyleSheet(CommFunc::pushButtonStyle());
    auto *button = new QPushButton(&host);
    button->resize(80, 30);
    host.resize(100, 50);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(button->palette().color(QPalette::Active, QPalette::ButtonText), QColor(QStringLiteral("#E0E1E3")));
    // Both the active and the disabled text colours come from the sheet.
    QCOMPARE(button->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(QStringLiteral("#9DA9B5")));
    QCOMPARE(centreColour(*button), QColor(QStringLiteral("#232323")));
    // The button must be checkable first, because setChecked has no effect on a button that is
    // not.
    button->setCheckable(true);
    button->setChecked(true);
    // The same sample point on the checked button must show the checked background.
    QCOMPARE(centreColour(*button), QColor(QStringLiteral("#60798B")));
}

// The widget kit reads the sheets without the per-slot library: one text,
// compiled into the slot-independent sheet library.
void TestStyleSheets::kitGetsTheSameText_data()
{
    QTest::addColumn<QString>("fromVocabulary");
    QTest::addColumn<QString>("fromKit");
    // The expected opening selector keeps the comparison below from passing when both functions
    // return the same empty or wrong text.
    QTest::addColumn<QString>("firstSelector");

    QTest::newRow("settings tabs") << CommFunc::tabWidgetStyle() << StyleSheets::tabWidget()
                                   << QStringLiteral("QTabWidget#myTabWidget {");
    QTest::newRow("channel tabs") << CommFunc::tabWidget1Style() << StyleSheets::tabWidget1()
                                  << QStringLiteral("QTabWidget#myTabWidget1 {");
    QTest::newRow("tree") << CommFunc::treeWidgetStyle() << StyleSheets::treeWidget()
                          << QStringLiteral("QTreeWidget {");
    QTest::newRow("buttons") << CommFunc::pushButtonStyle() << StyleSheets::pushButton()
                             << QStringLiteral("QPushButton {");
}

void TestStyleSheets::kitGetsTheSameText()
{
    QFETCH(QString, fromVocabulary);
    QFETCH(QString, fromKit);
    QFETCH(QString, firstSelector);

    QVERIFY(fromKit.startsWith(firstSelector));
    QCOMPARE(fromVocabulary, fromKit);
}

// QTEST_MAIN gives a full QApplication, which these widget tests need for showing and grabbing.
QTEST_MAIN(TestStyleSheets)
#include "tst_stylesheets.moc"
