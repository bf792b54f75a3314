#ifndef LOCKABLEDATACOLLECTIONVIEW_H
#define LOCKABLEDATACOLLECTIONVIEW_H

#include <QGraphicsView>

#include <memory>

struct LockViewPrivate;

// Lock screen laid over a settings panel during a logging run: a grey cover
// with one button that must be pressed and held to unlock.
class LockableDataCollectionView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit LockableDataCollectionView(QWidget *parent = nullptr);
    ~LockableDataCollectionView() override;

    void lock();
    bool isLocked() const;
    void ensureOverlay();
    void setHoldDuration(int milliseconds);

signals:
    void unlocked();
    void locked();

public slots:
    void globalLock();
    void globalUnlock();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void onUnlockButtonPressed();
    void onUnlockButtonReleased();
    void handleUnlockTimerTimeout();

private:
    void initScene();
    void createOverlay();
    void createUnlockButton();
    void connectSignals();
    void layoutUnlockButton();
    void startUnlockAnimation();
    void stopFade();
    void cancelHold();
    void removeOverlay();

    std::unique_ptr<LockViewPrivate> m_d;
};

#endif // LOCKABLEDATACOLLECTIONVIEW_H
