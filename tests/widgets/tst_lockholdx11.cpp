// Press-and-hold on the lock screen where it is real: this test shows its
// windows on a private Xvfb display through the xcb platform and drives the
// pointer with xdotool. Unlike the offscreen platform, X11 does not release
// a held button when the widget under it hides.

#include "display/widgets/lockabledatacollectionview.h"
#include "display/widgets/windowlockmanager.h"
#include "support/programstylesheet.h"
#include "support/xvfbdisplay.h"
#include "support/xvfbtestmain.h"
#include "widgets/lockviewprobe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QtTest>

using namespace lockprobe;

namespace {
// A table of two rows: without and with a fresh lock at the critical moment.
void relockRows(const char *without, const char *with)
{
    QTest::addColumn<bool>("relock");
    QTest::newRow(without) << false;
    QTest::newRow(with) << true;
}
}

class TestLockHoldX11 : public QObject
{
    Q_OBJECT

public:
    explicit TestLockHoldX11(const XvfbDisplay *x)
        : m_x(x)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hold_data();
    void hold();
    void holdEndsWithTheCover_data();
    void holdEndsWithTheCover();
    void secondPressDuringFadeHeldPastUnlock_data();
    void secondPressDuringFadeHeldPastUnlock();

private:
    bool xdotool(const QStringList &args);
    bool pointerTo(QWidget *w, QPoint pos);
    bool mouseDown() { return xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}); }
    bool mouseUp() { return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); }
    LockableDataCollectionView *coverOver(QWidget *panel);
    bool pointerToButton(LockableDataCollectionView *view);
    LockableDataCollectionView *lockAndAim();
    void lockRun();

    const XvfbDisplay *m_x;
    QWidget *m_window = nullptr;
    QWidget *m_panel = nullptr;
    QWidget *m_outside = nullptr;
    WindowLockManager *m_manager = nullptr;
};

bool TestLockHoldX11::xdotool(const QStringList &args)
{
    return m_x->runClient(QStringLiteral("xdotool"), args) == 0;
}

bool TestLockHoldX11::pointerTo(QWidget *w, QPoint pos)
{
    const QPoint global = w->mapToGlobal(pos);
    const bool ok = xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    // Let the motion and its enter and leave events arrive.
    QTest::qWait(100);
    return ok;
}

// Waits for the cover over the panel, as the pointer entering it shows it.
LockableDataCollectionView *TestLockHoldX11::coverOver(QWidget *panel)
{
    auto shown = [panel] {
        auto *view = panel->findChild<LockableDataCollectionView *>();
        return view && view->isVisible() && view->parentWidget() == panel ? view : nullptr;
    };
    QElapsedTimer waited;
    waited.start();
    while (!shown() && waited.elapsed() < 10000)
        QTest::qWait(20);
    return shown();
}

bool TestLockHoldX11::pointerToButton(LockableDataCollectionView *view)
{
    return buttonProxy(view) && pointerTo(view->viewport(), unlockButtonPoint(view));
}

// Locks as a run start does, enters the panel and puts the pointer on the
// unlock button; null when the cover did not come.
LockableDataCollectionView *TestLockHoldX11::lockAndAim()
{
    lockRun();
    if (!pointerTo(m_panel, m_panel->rect().center()))
        return nullptr;
    LockableDataCollectionView *view = coverOver(m_panel);
    return view && pointerToButton(view) ? view : nullptr;
}

// What the main window does when a run starts.
void TestLockHoldX11::lockRun()
{
    m_manager->setLockEnabled(true);
    m_manager->lockNow();
}

void TestLockHoldX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(applyProgramStyleSheet());
}

void TestLockHoldX11::init()
{
    m_window = new QWidget;
    m_window->setGeometry(0, 0, 800, 300);
    auto *layout = new QHBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel = new QWidget(m_window);
    m_outside = new QWidget(m_window);
    layout->addWidget(m_panel);
    layout->addWidget(m_outside);
    m_manager = new WindowLockManager(m_window);
    m_manager->registerWindow(m_panel);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QVERIFY(pointerTo(m_outside, m_outside->rect().center()));
}

void TestLockHoldX11::cleanup()
{
    mouseUp();
    delete m_window;
    m_window = nullptr;
}

void TestLockHoldX11::hold_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("slideOff");   // leave the button instead of releasing it
    QTest::addColumn<bool>("unlocks");
    QTest::newRow("released after 600 ms") << 600 << false << false;
    QTest::newRow("slid off after 600 ms") << 600 << true << false;
    QTest::newRow("held 1 s and on") << kHoldMs + kFadeMs + 300 << false << true;
}

void TestLockHoldX11::hold()
{
    QFETCH(int, holdMs);
    QFETCH(bool, slideOff);
    QFETCH(bool, unlocks);
    QSignalSpy unlocked(m_manager, &WindowLockManager::unlocked);
    LockableDataCollectionView *view = lockAndAim();
    QVERIFY(view);
    QPushButton *button = unlockButton(view);
    // A press that must not unlock ends well before its hold on any machine.
    const int holdToUnlock = unlocks ? kHoldMs : kLongHoldMs;
    view->setHoldDuration(holdToUnlock);

    QVERIFY(mouseDown());
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), kHoldingText, 10000);
    QTest::qWait(holdMs);
    if (slideOff) {
        QVERIFY(pointerTo(view->viewport(), QPoint(view->viewport()->width() / 2, 5)));
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), kLockedText, 10000);
    }
    QVERIFY(mouseUp());
    QTest::qWait(holdToUnlock + kFadeMs + 200);

    QCOMPARE(unlocked.count(), unlocks ? 1 : 0);
    QCOMPARE(view->isLocked(), !unlocks);
    QCOMPARE(view->isVisible(), !unlocks);
    if (!unlocks)
        QCOMPARE(button->text(), kLockedText);
}

void TestLockHoldX11::holdEndsWithTheCover_data()
{
    relockRows("cover hidden", "locked again");
}

// A hold under way ends when the cover hides or is locked afresh, although
// the button, still held, never sees its release.
void TestLockHoldX11::holdEndsWithTheCover()
{
    QFETCH(bool, relock);
    QSignalSpy unlocked(m_manager, &WindowLockManager::unlocked);
    LockableDataCollectionView *view = lockAndAim();
    QVERIFY(view);
    QPushButton *button = unlockButton(view);
    view->setHoldDuration(kLongHoldMs);
    QVERIFY(mouseDown());
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), kHoldingText, 10000);
    QTest::qWait(300);
    if (relock)
        m_manager->lockNow();
    else
        view->hide();

    QTest::qWait(kLongHoldMs + kFadeMs);
    QCOMPARE(unlocked.count(), 0);
    QVERIFY(view->isLocked());
    QCOMPARE(button->text(), kLockedText);
    QVERIFY(mouseUp());
}

void TestLockHoldX11::secondPressDuringFadeHeldPastUnlock_data()
{
    relockRows("stays unlocked", "locked again at once");
}

// A full hold, a release, and a second press during the fade that is kept
// down until well after the cover has gone: the second hold must neither
// touch the vanished cover nor unlock anything, and the next lock works.
void TestLockHoldX11::secondPressDuringFadeHeldPastUnlock()
{
    QFETCH(bool, relock);
    QSignalSpy unlocked(m_manager, &WindowLockManager::unlocked);
    LockableDataCollectionView *view = lockAndAim();
    QVERIFY(view);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(mouseDown());
    // The hold is over once the fade runs; then the release and second press.
    QTRY_VERIFY_WITH_TIMEOUT(fadeRunning(view), kHoldMs + 10000);
    QVERIFY(mouseUp());
    QVERIFY(mouseDown());
    const qint64 secondPress = clock.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(unlocked.count(), 1, kHoldMs + kFadeMs + 10000);
    QVERIFY(!view->isVisible());
    if (relock)
        lockRun();

    // Still held, well past the end of a second hold and of any fade it could start.
    QTest::qWait(int(secondPress + kHoldMs + kFadeMs + 500 - clock.elapsed()));
    QCOMPARE(unlocked.count(), 1);
    QCOMPARE(view->isLocked(), relock);
    QVERIFY(mouseUp());
    QTest::qWait(200);
    QCOMPARE(unlocked.count(), 1);

    if (!relock)
        lockRun();
    // The next run's cover comes back whole and unlocks with a fresh hold.
    QVERIFY(pointerTo(m_outside, m_outside->rect().center()));
    QVERIFY(pointerTo(m_panel, m_panel->rect().center()));
    QCOMPARE(coverOver(m_panel), view);
    QCOMPARE(unlockButton(view)->text(), kLockedText);
    QVERIFY(pointerToButton(view));
    QVERIFY(mouseDown());
    QTRY_COMPARE_WITH_TIMEOUT(unlocked.count(), 2, kHoldMs + kFadeMs + 10000);
    QVERIFY(mouseUp());
    QVERIFY(!view->isLocked());
}

int main(int argc, char *argv[])
{
    return runTestOnXvfb<TestLockHoldX11>(argc, argv);
}

#include "tst_lockholdx11.moc"
