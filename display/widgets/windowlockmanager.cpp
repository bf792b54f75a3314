/*
 * Moves one shared lock screen between registered panels by watching their Enter and Leave events.
 * Entering a panel while lock mode is on and the screen is locked reparents the screen onto that
 * panel and stretches it over the panel; leaving that panel hides it. The constructor creates the
 * shared screen on first use and connects its unlocked signal, so an unlock hides the screen and
 * every manager re-emits unlocked().
 */
#include "display/widgets/windowlockmanager.h"

#include "display/widgets/lockabledatacollectionview.h"

#include <QEvent>
#include <QWidget>

namespace {
// One lock screen for the whole process, shared by every manager. It becomes
// a child of the panel it was last laid over and dies with that panel.
QPointer<LockableDataCollectionView> lockViewInstance;
}

WindowLockManager::WindowLockManager(QObject *parent)
    : QObject(parent)
{
    // Later managers reuse the screen the first one made; a new one is created only after the
    // panel last holding it has been destroyed.
    if (!lockViewInstance)
        lockViewInstance = new LockableDataCollectionView(nullptr);
    m_lockView = lockViewInstance;
    m_lockView->hide();
    connect(m_lockView, &LockableDataCollectionView::unlocked,
            this, &WindowLockManager::hideLockView);
}

void WindowLockManager::registerWindow(QWidget *window)
{
    // Null and already registered windows are ignored, so no window gets the filter installed
    // twice.
    if (!window || m_panels.contains(window))
        return;
    m_panels.append(window);
    window->setAttribute(Qt::WA_MouseTracking);
    window->installEventFilter(this);
    // Compared by address only, never dereferenced.
    connect(window, &QObject::destroyed, this, [this, window] { m_panels.removeAll(window); });
}

void WindowLockManager::setLockEnabled(bool enabled)
{
    m_lockEnabled = enabled;
    if (!enabled && m_lockView)
        m_lockView->lock();
    refreshLockView();
}

// Only locks the screen; it appears the next time the pointer enters a registered panel.
void WindowLockManager::lockNow()
{
    if (m_lockView)
        m_lockView->lock();
}

void WindowLockManager::coverPanel(QWidget *panel)
{
    // Reparenting hides a widget, so show() must come after it; the geometry is in the panel's own
    // coordinates, filling it from its top-left corner.
    m_lockView->setParent(panel);
    m_lockView->setGeometry(0, 0, panel->width(), panel->height());
    m_lockView->raise();
    m_lockView->show();
}

void WindowLockManager::refreshLockView()
{
    if (!m_currentPanel || !m_lockView)
        return;
    if (!m_lockEnabled || !m_lockView->isLocked()) {
        m_lockView->hide();
        return;
    }
    m_lockView->ensureOverlay();
    coverPanel(m_currentPanel);
}

void WindowLockManager::hideLockView()
{
    if (m_lockView)
        m_lockView->hide();
    emit unlocked();
}

void WindowLockManager::onWindowEntered()
{
    auto *panel = qobject_cast<QWidget *>(sender());
    if (!panel || !m_lockView)
        return;
    m_currentPanel = panel;
    coverPanel(panel);
}

void WindowLockManager::onWindowLeft()
{
    auto *panel = qobject_cast<QWidget *>(sender());
    if (!panel || panel != m_currentPanel)
        return;
    if (m_lockView)
        m_lockView->hide();
    m_currentPanel = nullptr;
}

bool WindowLockManager::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // No event is ever consumed; only the pointer entering or leaving a panel matters here.
    if (type != QEvent::Enter && type != QEvent::Leave)
        return QObject::eventFilter(watched, event);

    auto *panel = qobject_cast<QWidget *>(watched);
    if (panel && m_panels.contains(panel)) {
        if (type == QEvent::Enter) {
            m_currentPanel = panel;
            if (m_lockEnabled && m_lockView && m_lockView->isLocked())
                coverPanel(panel);
        } else if (panel == m_currentPanel) {
            if (m_lockView)
                m_lockView->hide();
            m_currentPanel = nullptr;
        }
    }
    return QObject::eventFilter(watched, event);
}
