/*
 * Tests the shared CustomMessageDialog that instance() returns. Each kind must get its title and
 * standard icon, and a timed message hides itself no sooner than its time, counted from the latest
 * message. A zero or negative time keeps the box up until its X button is clicked, and a new
 * message replaces the text without moving or resizing it. The first parent passed to instance()
 * is kept. init shows a fresh owner for each test and cleanup deletes it, taking the box with it;
 * mouse clicks go through the platform path that this macro selects before QtTest is included.
 */
#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "display/widgets/custommessagedialog.h"

namespace {
constexpr int kDisplayMs = 3000;   // what every caller passes
// Qt's default timers may fire up to 5 % early.
constexpr int kEarliestMs = kDisplayMs * 95 / 100;

// The text label is the label with word wrap, and the icon label is the one without; the first
// match is taken.
QLabel *textLabel(CustomMessageDialog *box)
{
    for (QLabel *l : box->findChildren<QLabel *>())
        if (l->wordWrap())
            return l;
    return nullptr;
}

QLabel *iconLabel(CustomMessageDialog *box)
{
    for (QLabel *l : box->findChildren<QLabel *>())
        if (!l->wordWrap())
            return l;
    return nullptr;
}

QImage standardImage(QWidget *w, QStyle::StandardPixmap sp)
{
    // Renders the style's standard icon at 25 x 25 for the given widget, the form the icon label's
    // pixmap is compared with.
    return w->style()->standardIcon(sp, nullptr, w).pixmap(25, 25).toImage();
}
}

class TestCustomMessageDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void kindTextAndIcon_data();
    void kindTextAndIcon();
    void closesAfterDisplayTime();
    void laterMessageKeepsItsFullTime();
    void nonPositiveTimeStaysUntilClosed();
    void replacesInPlaceAndKeepsSize();
    void instanceIgnoresLaterParent();

private:
    QWidget *m_owner = nullptr;
};

void TestCustomMessageDialog::init()
{
    m_owner = new QWidget;
    m_owner->setGeometry(100, 100, 600, 400);
    m_owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_owner));
}

void TestCustomMessageDialog::cleanup()
{
    // The box dies with its parent; the next test gets a fresh one.
    delete m_owner;
    m_owner = nullptr;
}

void TestCustomMessageDialog::kindTextAndIcon_data()
{
    QTest::addColumn<int>("previousType");   // -1: no message before
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");

    // Types 0, 1 and 2 give the warning, error and info titles and icons.
    QTest::newRow("warning") << -1 << 0 << QStringLiteral("警告") << int(QStyle::SP_MessageBoxWarning);
    QTest::newRow("error") << -1 << 1 << QStringLiteral("错误") << int(QStyle::SP_MessageBoxCritical);
    QTest::newRow("info") << -1 << 2 << QStringLiteral("信息") << int(QStyle::SP_MessageBoxInformation);
    // An unknown type shows the critical icon and sets no title, so a first message has an empty
    // title and a later one keeps the earlier message's title.
    QTest::newRow("unknown first") << -1 << 3 << QString() << int(QStyle::SP_MessageBoxCritical);
    QTest::newRow("unknown after info") << 2 << 7 << QStringLiteral("信息")
                                        << int(QStyle::SP_MessageBoxCritical);
    QTest::newRow("negative after warning") << 0 << -4 << QStringLiteral("警告")
                                            << int(QStyle::SP_MessageBoxCritical);
}

void TestCustomMessageDialog::kindTextAndIcon()
{
    QFETCH(int, previousType);
    QFETCH(int, type);
    QFETCH(QString, title);
    QFETCH(int, icon);

    CustomMessageDialog *box = CustomMessageDialog::instance(m_owner);
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), m_owner);
    // The three kinds must be told apart by their icons, or the comparison proves nothing.
    QVERIFY(standardImage(box, QStyle::SP_MessageBoxWarning)
            != standardImage(box, QStyle::SP_MessageBoxCritical));
    QVERIFY(standardImage(box, QStyle::SP_MessageBoxInformation)
            != standardImage(box, QStyle::SP_MessageBoxCritical));

    // Only rows with a previous type show a message first, to see what an unknown type leaves
    // behind.
    if (previousType >= 0)
        box->showMessage(QStringLiteral("之前"), previousType, kDisplayMs);
    box->showMessage(QStringLiteral("连接失败"), type, kDisplayMs);

    QVERIFY(box->isVisible());
    // The box is shown without being modal.
    QVERIFY(!box->isModal());
    QCOMPARE(textLabel(box)->text(), QStringLiteral("连接失败"));
    QCOMPARE(box->windowTitle(), title);
    QCOMPARE(iconLabel(box)->pixmap(Qt::ReturnByValue).toImage(),
             standardImage(box, QStyle::StandardPixmap(icon)));
    QVERIFY(box->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void TestCustomMessageDialog::closesAfterDisplayTime()
{
    CustomMessageDialog *box = CustomMessageDialog::instance(m_owner);
    QElapsedTimer clock;
    clock.start();
    box->showMessage(QStringLiteral("导出完成"), CustomMessageDialog::MessageInfo, kDisplayMs);
    QVERIFY(box->isVisible());   // never blocks the caller
    QTRY_VERIFY_WITH_TIMEOUT(!box->isVisible(), kDisplayMs + 10000);
    // It must not go before 2850 ms.
    QVERIFY2(clock.elapsed() >= kEarliestMs, qPrintable(QString::number(clock.elapsed())));

    // Hidden, not deleted: the next message shows it again.
    box->showMessage(QStringLiteral("再次"), CustomMessageDialog::MessageInfo, kDisplayMs);
    QVERIFY(box->isVisible());
    // Once a box exists, instance(nullptr) returns the same box.
    QCOMPARE(CustomMessageDialog::instance(nullptr), box);
}

void TestCustomMessageDialog::laterMessageKeepsItsFullTime()
{
    CustomMessageDialog *box = CustomMessageDialog::instance(m_owner);
    box->showMessage(QStringLiteral("第一条"), CustomMessageDialog::MessageError, kDisplayMs);
    // Past the first message's time (its timer may be 5 % late) the second one
    // is still up: this timer falls due after the first message's would have
    // and, the second message coming 1.5 s later, well before the second's.
    bool checked = false;
    bool secondUp = false;
    // Due at 3000 * 105 / 100 + 50 = 3200 ms. The second message appears at about 1500 ms and may
    // not close before 1500 + 2850 = 4350 ms, so at 3200 ms it must still be up.
    QTimer::singleShot(kDisplayMs * 105 / 100 + 50, Qt::PreciseTimer, this, [&] {
        secondUp = box->isVisible() && textLabel(box)->text() == QStringLiteral("第二条");
        checked = true;
    });
    QTest::qWait(1500);
    QElapsedTimer second;
    second.start();
    box->showMessage(QStringLiteral("第二条"), CustomMessageDialog::MessageInfo, kDisplayMs);
    QVERIFY(QTest::qWaitFor([&] { return checked; }, kDisplayMs + 10000));
    QVERIFY2(secondUp, "the second message went at the first one's time");

    QTRY_VERIFY_WITH_TIMEOUT(!box->isVisible(), kDisplayMs + 10000);
    // The second message's time is counted from when it was shown.
    QVERIFY2(second.elapsed() >= kEarliestMs, qPrintable(QString::number(second.elapsed())));
}

void TestCustomMessageDialog::nonPositiveTimeStaysUntilClosed()
{
    CustomMessageDialog *box = CustomMessageDialog::instance(m_owner);
    // A timed message first: its time must not close the untimed one after it.
    box->showMessage(QStringLiteral("计时"), CustomMessageDialog::MessageInfo, 500);
    box->showMessage(QStringLiteral("不计时"), CustomMessageDialog::MessageError, 0);
    // Waits past the first message's 500 ms, which must not close the untimed one.
    QTest::qWait(1000);
    QVERIFY(box->isVisible());

    box->showMessage(QStringLiteral("负数"), CustomMessageDialog::MessageError, -1);
    // A negative time behaves like zero.
    QTest::qWait(200);
    QVERIFY(box->isVisible());

    // The close button is the box's push button and is labelled X.
    auto *close = box->findChild<QPushButton *>();
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("X"));
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!box->isVisible());
}

void TestCustomMessageDialog::replacesInPlaceAndKeepsSize()
{
    CustomMessageDialog *box = CustomMessageDialog::instance(m_owner);
    box->showMessage(QStringLiteral("短"), CustomMessageDialog::MessageInfo, kDisplayMs);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // The position Qt chose when it showed the box over its owner.
    const QPoint where = box->pos();
    // Placed by Qt over the parent, not by the box itself.
    QVERIFY(m_owner->frameGeometry().contains(box->frameGeometry()));

    const QString longText(QStringLiteral("通道设置失败，请检查仪器连接并重新发送全部设置。"));
    box->showMessage(longText, CustomMessageDialog::MessageError, kDisplayMs);
    QCOMPARE(box->pos(), where);
    // A longer text wraps instead of growing the box, which stays 200 x 50.
    QCOMPARE(box->size(), QSize(200, 50));
    QCOMPARE(textLabel(box)->text(), longText);
    QVERIFY(textLabel(box)->wordWrap());
    QCOMPARE(box->windowTitle(), QStringLiteral("错误"));
}

void TestCustomMessageDialog::instanceIgnoresLaterParent()
{
    CustomMessageDialog *first = CustomMessageDialog::instance(m_owner);
    QWidget other;
    // A later parent is ignored: the same box comes back, still owned by the first parent.
    QCOMPARE(CustomMessageDialog::instance(&other), first);
    QCOMPARE(first->parentWidget(), m_owner);
}

QTEST_MAIN(TestCustomMessageDialog)
#include "tst_custommessagedialog.moc"
