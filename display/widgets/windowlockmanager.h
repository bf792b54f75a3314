#ifndef WINDOWLOCKMANAGER_H
#define WINDOWLOCKMANAGER_H

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;
class LockableDataCollectionView;

// Lays the process's one lock screen over whichever registered panel the
// pointer is in while lock mode is on, and reports the user's unlock.
class WindowLockManager : public QObject
{
    Q_OBJECT

public:
    explicit WindowLockManager(QObject *parent = nullptr);

    void registerWindow(QWidget *window);
    void setLockEnabled(bool enabled);
    void lockNow();

signals:
    void unlocked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onWindowEntered();
    void onWindowLeft();
    void hideLockView();

private:
    void refreshLockView();
    void coverPanel(QWidget *panel);

    // Guarded: the view and the panels are owned by the window, not by us.
    QPointer<LockableDataCollectionView> m_lockView;
    QList<QWidget *> m_panels;
    QPointer<QWidget> m_currentPanel;
    bool m_lockEnabled = false;
};

#endif // WINDOWLOCKMANAGER_H
