#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest>

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>

#include "display/widgets/lockabledatacollectionview.h"
#include "display/widgets/windowlockmanager.h"
#include "support/programstylesheet.h"
#include "widgets/lockviewprobe.h"

using namespace lockprobe;

namespace {
// Qt works out some enter and leave events from the cursor position, so the
// cursor goes wherever a mouse event is sent.
void pointerMove(QWidget *w, QPoint pos)
{
    QCursor::setPos(w->mapToGlobal(pos));
    QTest::mouseMove(w, pos);
}

void pointerPress(QWidget *w, QPoint pos)
{
    QCursor::setPos(w->mapToGlobal(pos));
    QTest::mousePress(w, Qt::LeftButton, {}, pos);
}

void pointerRelease(QWidget *w, QPoint pos)
{
    QCursor::setPos(w->mapToGlobal(pos));
    QTest::mouseRelease(w, Qt::LeftButton, {}, pos);
}

void pointerClick(QWidget *w)
{
    pointerPress(w, w->rect().center());
    pointerRelease(w, w->rect().center());
}

}

class TestWindowLockManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void coverFollowsPointer();
    void coveredPanelTakesNoInput();
    void shortHoldDoesNotUnlock_data();
    void shortHoldDoesNotUnlock();
    void holdOfOneSecondUnlocks();
    void staleHoldAfterUnlock_data();
    void staleHoldAfterUnlock();
    void relockCoversWholeView();
    void fadeRunsOnceAndLockStopsIt();
    void entryWhileOffIsRemembered();
    void coverReachesEdgesUnderProgramSheet();

private:
    void enter(QWidget *panel);
    void lockRun();
    LockableDataCollectionView *viewOver(QWidget *panel) const;
    // Locks, moves the pointer into the panel and gives the cover shown there.
    LockableDataCollectionView *lockAndEnter(QWidget *panel);

    QWidget *m_window = nullptr;
    QWidget *m_panelA = nullptr;
    QWidget *m_panelB = nullptr;
    QWidget *m_outside = nullptr;
    QPushButton *m_buttonA = nullptr;
    QPushButton *m_buttonOutside = nullptr;
    WindowLockManager *m_manager = nullptr;
};

void TestWindowLockManager::initTestCase()
{
    QVERIFY(applyProgramStyleSheet());
}

void TestWindowLockManager::init()
{
    m_window = new QWidget;
    m_window->setGeometry(0, 0, 960, 400);
    auto *layout = new QHBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    auto makePanel = [&](QPushButton **button) {
        auto *panel = new QWidget(m_window);
        auto *inner = new QVBoxLayout(panel);
        auto *b = new QPushButton(QStringLiteral("设置"), panel);
        inner->addWidget(b);
        if (button)
            *button = b;
        layout->addWidget(panel);
        return panel;
    };
    m_panelA = makePanel(&m_buttonA);
    m_panelB = makePanel(nullptr);
    m_outside = makePanel(&m_buttonOutside);

    m_manager = new WindowLockManager(m_window);
    m_manager->registerWindow(m_panelA);
    m_manager->registerWindow(m_panelB);
    m_manager->registerWindow(m_panelA);
    m_manager->registerWindow(nullptr);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Come in from outside the window, as a real pointer would.
    QCursor::setPos(m_window->mapToGlobal(QPoint(-100, -100)));
    pointerMove(m_outside, m_outside->rect().center());
}

void TestWindowLockManager::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void TestWindowLockManager::enter(QWidget *panel)
{
    pointerMove(panel, QPoint(5, 5));
    pointerMove(panel, panel->rect().center());
}

// What the main window does when a run starts.
void TestWindowLockManager::lockRun()
{
    m_manager->setLockEnabled(true);
    m_manager->lockNow();
}

LockableDataCollectionView *TestWindowLockManager::viewOver(QWidget *panel) const
{
    auto *view = panel->findChild<LockableDataCollectionView *>();
    return view && view->isVisible() && view->parentWidget() == panel ? view : nullptr;
}

LockableDataCollectionView *TestWindowLockManager::lockAndEnter(QWidget *panel)
{
    lockRun();
    enter(panel);
    return viewOver(panel);
}

void TestWindowLockManager::coverFollowsPointer()
{
    pointerMove(m_outside, m_outside->rect().center());
    lockRun();
    QVERIFY(!viewOver(m_panelA) && !viewOver(m_panelB));

    enter(m_panelA);
    LockableDataCollectionView *view = viewOver(m_panelA);
    QVERIFY(view);
    QCOMPARE(view->geometry(), m_panelA->rect());
    QVERIFY(view->isLocked());
    QCOMPARE(unlockButton(view)->text(), kLockedText);
    QVERIFY(!view->horizontalScrollBar()->isVisible());
    QVERIFY(!view->verticalScrollBar()->isVisible());

    enter(m_panelB);
    QCOMPARE(viewOver(m_panelB), view);
    QVERIFY(!viewOver(m_panelA));
    QCOMPARE(view->geometry(), m_panelB->rect());

    pointerMove(m_outside, m_outside->rect().center());
    QVERIFY(!view->isVisible());

    enter(m_panelA);
    QCOMPARE(viewOver(m_panelA), view);

    // Right after a new lock the view is hidden even with the pointer inside.
    m_manager->lockNow();
    QVERIFY(!view->isVisible());
    enter(m_panelB);
    QCOMPARE(viewOver(m_panelB), view);
}

void TestWindowLockManager::coveredPanelTakesNoInput()
{
    QSignalSpy clickedA(m_buttonA, &QPushButton::clicked);
    QSignalSpy clickedOutside(m_buttonOutside, &QPushButton::clicked);
    lockRun();

    enter(m_panelA);
    QVERIFY(viewOver(m_panelA));
    pointerClick(m_buttonA);
    QCOMPARE(clickedA.count(), 0);

    // Outside the registered panels everything stays usable.
    pointerClick(m_buttonOutside);
    QCOMPARE(clickedOutside.count(), 1);
}

void TestWindowLockManager::shortHoldDoesNotUnlock_data()
{
    QTest::addColumn<bool>("slideOff");   // leave the button instead of releasing it
    QTest::newRow("released after 600 ms") << false;
    QTest::newRow("slid off the button") << true;
}

void TestWindowLockManager::shortHoldDoesNotUnlock()
{
    QFETCH(bool, slideOff);
    QSignalSpy unlocked(m_manager, &WindowLockManager::unlocked);
    LockableDataCollectionView *view = lockAndEnter(m_panelA);
    QVERIFY(view);
    QPushButton *button = unlockButton(view);
    const QPoint onButton = unlockButtonPoint(view);
    view->setHoldDuration(kLongHoldMs);

    pointerPress(view->viewport(), onButton);
    QCOMPARE(button->text(), kHoldingText);
    QTest::qWait(600);
    const QPoint offButton(onButton.x(), 5);
    if (slideOff) {
        pointerMove(view->viewport(), offButton);
        QCOMPARE(button->text(), kLockedText);
        QTest::qWait(kLongHoldMs + kFadeMs);
        pointerRelease(view->viewport(), offButton);
    } else {
        pointerRelease(view->viewport(), onButton);
        QCOMPARE(button->text(), kLockedText);
        QTest::qWait(kLongHoldMs + kFadeMs);
    }

    QCOMPARE(unlocked.count(), 0);
    QVERIFY(view->isLocked());
    QCOMPARE(viewOver(m_panelA), view);
    QCOMPARE(button->text(), kLockedText);
}

void TestWindowLockManager::holdOfOneSecondUnlocks()
{
    QSignalSpy managerUnlocked(m_manager, &WindowLockManager::unlocked);
    LockableDataCollectionView *view = lockAndEnter(m_panelA);
    QVERIFY(view);
    QSignalSpy viewUnlocked(view, &LockableDataCollectionView::unlocked);
    QPushButton *button = unlockButton(view);
    const QPoint onButton = unlockButtonPoint(view);

    QElapsedTimer held;
    held.start();
    pointerPress(view->viewport(), onButton);
    // The fade starts at one second although the button is still down.
    QTRY_COMPARE_WITH_TIMEOUT(managerUnlocked.count(), 1, kHoldMs + kFadeMs + 10000);
    QVERIFY2(held.elapsed() >= kHoldMs + kFadeMs - 20, qPrintable(QString::number(held.elapsed())));
    QCOMPARE(viewUnlocked.count(), 1);
    QVERIFY(!view->isLocked());
    QVERIFY(!view->isVisible());

    // Releasing after the hold completed changes nothing.
    pointerRelease(view->viewport(), onButton);
    QCOMPARE(button->text(), kHoldingText);
    QCOMPARE(managerUnlocked.count(), 1);

    // Unlocked: entering panels shows nothing until the next lock.
    enter(m_panelB);
    enter(m_panelA);
    QVERIFY(!view->isVisible());
}

void TestWindowLockManager::staleHoldAfterUnlock_data()
{
    QTest::addColumn<bool>("relock");
    QTest::newRow("stays unlocked") << false;
    QTest::newRow("locked again at once") << true;
}

// A second press during the fade, held on past the unlock, neither touches
// the vanished overlay nor unlocks the next run. Offscreen, the press is let
// go when the cover hides; tst_lockholdx11 keeps it down on a real X server.
void TestWindowLockManager::staleHoldAfterUnlock()
{
    QFETCH(bool, relock);
    QSignalSpy unlocked(m_manager, &WindowLockManager::unlocked);
    LockableDataCollectionView *view = lockAndEnter(m_panelA);
    QVERIFY(view);
    const QPoint onButton = unlockButtonPoint(view);

    QElapsedTimer clock;
    clock.start();
    pointerPress(view->viewport(), onButton);
    // The hold is over once the fade runs; then the second press.
    QTRY_VERIFY_WITH_TIMEOUT(fadeRunning(view), kHoldMs + 10000);
    pointerRelease(view->viewport(), onButton);
    pointerPress(view->viewport(), onButton);
    const qint64 secondPress = clock.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(unlocked.count(), 1, kHoldMs + kFadeMs + 10000);
    if (relock)
        lockRun();

    // Still held, well past the end of the second hold and of any fade it could start.
    QTest::qWait(int(secondPress + kHoldMs + kFadeMs + 300 - clock.elapsed()));
    QCOMPARE(unlocked.count(), 1);
    QCOMPARE(view->isLocked(), relock);
    QVERIFY(!view->isVisible());
    pointerRelease(m_panelA, m_panelA->rect().center());

    if (relock) {
        pointerMove(m_outside, m_outside->rect().center());
        enter(m_panelA);
        QCOMPARE(viewOver(m_panelA), view);
        QCOMPARE(unlockButton(view)->text(), kLockedText);
    }
}

void TestWindowLockManager::relockCoversWholeView()
{
    LockableDataCollectionView *view = lockAndEnter(m_panelA);
    QVERIFY(view);
    QSignalSpy unlocked(m_manager, &WindowLockManager::unlocked);
    QSignalSpy locked(view, &LockableDataCollectionView::locked);
    view->globalUnlock();   // the fade without a hold
    QTRY_COMPARE_WITH_TIMEOUT(unlocked.count(), 1, kFadeMs + 10000);

    lockRun();
    QCOMPARE(locked.count(), 1);
    enter(m_panelB);
    QCOMPARE(viewOver(m_panelB), view);
    QCOMPARE(unlockButton(view)->text(), kLockedText);

    const QList<QGraphicsRectItem *> covers = overlays(view);
    QCOMPARE(covers.size(), 1);
    QCOMPARE(covers.first()->rect(), QRectF(QPointF(0, 0), QSizeF(m_panelB->size())));
    QCOMPARE(covers.first()->brush().color(), QColor(50, 50, 50, 180));
    // The fresh overlay lies under the button, not over it.
    const QPointF buttonCentre = buttonProxy(view)->sceneBoundingRect().center();
    QCOMPARE(view->scene()->items(buttonCentre).first(), buttonProxy(view));
}

// The fade starts once however often it is asked for, a press during it is
// ignored, and a lock during it stops it: the cover stays, nothing reports
// an unlock.
void TestWindowLockManager::fadeRunsOnceAndLockStopsIt()
{
    QSignalSpy unlocked(m_manager, &WindowLockManager::unlocked);
    LockableDataCollectionView *view = lockAndEnter(m_panelA);
    QVERIFY(view);
    QPushButton *button = unlockButton(view);
    view->globalUnlock();
    view->globalUnlock();
    QVERIFY(fadeRunning(view));
    pointerPress(view->viewport(), unlockButtonPoint(view));
    QCOMPARE(button->text(), kLockedText);
    pointerRelease(view->viewport(), unlockButtonPoint(view));
    QTRY_COMPARE_WITH_TIMEOUT(unlocked.count(), 1, kFadeMs + 10000);
    QTest::qWait(kHoldMs + kFadeMs);
    QCOMPARE(unlocked.count(), 1);

    lockRun();
    enter(m_panelB);
    QCOMPARE(viewOver(m_panelB), view);
    view->globalUnlock();
    QVERIFY(fadeRunning(view));
    m_manager->lockNow();
    QTest::qWait(kFadeMs + 200);
    QCOMPARE(unlocked.count(), 1);
    QVERIFY(view->isLocked());
    const QList<QGraphicsRectItem *> covers = overlays(view);
    QCOMPARE(covers.size(), 1);
    QVERIFY(!covers.first()->graphicsEffect());
}

void TestWindowLockManager::entryWhileOffIsRemembered()
{
    QSignalSpy clickedA(m_buttonA, &QPushButton::clicked);
    enter(m_panelA);
    QVERIFY(!viewOver(m_panelA));
    pointerClick(m_buttonA);
    QCOMPARE(clickedA.count(), 1);

    // Switching the lock on covers the panel the pointer is already in.
    m_manager->setLockEnabled(true);
    QVERIFY(viewOver(m_panelA));

    // Switching it off leaves a locked, hidden view behind.
    m_manager->setLockEnabled(false);
    LockableDataCollectionView *view = m_panelA->findChild<LockableDataCollectionView *>();
    QVERIFY(view);
    QVERIFY(!view->isVisible());
    QVERIFY(view->isLocked());
}

// The program's sheet gives graphics views a border and padding; the cover
// must still be one even grey to the panel's edges, its button centred.
void TestWindowLockManager::coverReachesEdgesUnderProgramSheet()
{
    // Light, so that the cover's grey is told apart from what it covers.
    m_panelA->setStyleSheet(QStringLiteral("background: rgb(230, 230, 230);"));
    LockableDataCollectionView *view = lockAndEnter(m_panelA);
    QVERIFY(view);
    QTest::qWait(50);

    const QImage shot = m_panelA->grab().toImage();
    const int w = shot.width();
    const int h = shot.height();
    const QColor grey = shot.pixelColor(w / 2, 10);
    QVERIFY2(grey.red() < 150, qPrintable(grey.name()));
    for (const QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                           QPoint(w / 2, 0), QPoint(w / 2, 1), QPoint(w / 2, 2), QPoint(0, h / 4),
                           QPoint(1, h / 4), QPoint(w - 3, h / 4), QPoint(w / 2, h - 2)}) {
        const QColor c = shot.pixelColor(p);
        QVERIFY2(qAbs(c.red() - grey.red()) <= 2 && qAbs(c.green() - grey.green()) <= 2
                     && qAbs(c.blue() - grey.blue()) <= 2,
                 qPrintable(QStringLiteral("(%1, %2) is %3, not %4").arg(p.x()).arg(p.y()).arg(c.name(), grey.name())));
    }

    // The button is centred on the panel as the user sees it.
    const QPoint buttonCentre = view->viewport()->mapTo(m_panelA, unlockButtonPoint(view));
    QVERIFY2(qAbs(buttonCentre.x() - w / 2) <= 1 && qAbs(buttonCentre.y() - h / 2) <= 1,
             qPrintable(QStringLiteral("button centre %1,%2 in %3x%4").arg(buttonCentre.x()).arg(buttonCentre.y()).arg(w).arg(h)));
}

QTEST_MAIN(TestWindowLockManager)
#include "tst_windowlockmanager.moc"
