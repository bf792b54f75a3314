#include "display/widgets/lockabledatacollectionview.h"

#include <QGraphicsOpacityEffect>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

struct LockViewPrivate
{
    QGraphicsScene *scene = nullptr;
    QGraphicsRectItem *overlay = nullptr;
    QPushButton *unlockButton = nullptr;
    QGraphicsProxyWidget *buttonProxy = nullptr;
    QTimer holdTimer;
    bool locked = true;
    int holdMs = 1000;
    // The running unlock fade; null when none runs.
    QPointer<QPropertyAnimation> fade;
};

namespace {
constexpr int kFadeMs = 500;
constexpr int kButtonHeight = 50;
}

LockableDataCollectionView::LockableDataCollectionView(QWidget *parent)
    : QGraphicsView(parent)
    , m_d(std::make_unique<LockViewPrivate>())
{
    // A hold shorter than the set time must never unlock; a coarse timer may
    // fire a little early.
    m_d->holdTimer.setTimerType(Qt::PreciseTimer);

    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    // The scene is as large as the whole view, a frame's width more than the
    // viewport; that must not bring up scroll bars on the cover.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_TranslucentBackground);
    // No border or padding from the application sheet: the cover is one even
    // grey to the panel's edges.
    setStyleSheet(QStringLiteral("background-color: rgba(50, 50, 50, 180); border: none; padding: 0px;"));

    initScene();
    createOverlay();
    createUnlockButton();
    connectSignals();
    hide();
}

LockableDataCollectionView::~LockableDataCollectionView()
{
    // The button lives in the scene; let it go before the private data so no
    // signal of it reaches a half-destroyed view.
    stopFade();
    delete m_d->scene;
}

void LockableDataCollectionView::initScene()
{
    m_d->scene = new QGraphicsScene(this);
    setScene(m_d->scene);
    setRenderHint(QPainter::Antialiasing);
}

void LockableDataCollectionView::createOverlay()
{
    m_d->overlay = new QGraphicsRectItem(0, 0, width(), height());
    m_d->overlay->setBrush(QBrush(QColor(50, 50, 50, 180), Qt::SolidPattern));
    // A pen would draw a dark line along the top and left edges only.
    m_d->overlay->setPen(Qt::NoPen);
    m_d->scene->addItem(m_d->overlay);
}

void LockableDataCollectionView::removeOverlay()
{
    // No hold may outlive the cover, and a fade must not run on in an effect
    // that dies with it.
    cancelHold();
    stopFade();
    if (!m_d->overlay)
        return;
    m_d->scene->removeItem(m_d->overlay);
    delete m_d->overlay;
    m_d->overlay = nullptr;
}

void LockableDataCollectionView::createUnlockButton()
{
    m_d->unlockButton = new QPushButton(tr("点击并按住解锁,并清除数据"));
    m_d->unlockButton->setStyleSheet(
        QStringLiteral("color:#13C4FF;font-weight:bold;font-size:16px;"));
    m_d->buttonProxy = m_d->scene->addWidget(m_d->unlockButton);
    m_d->buttonProxy->setPos(0, 0);
    // A re-lock adds a fresh overlay after the button; keep the button on top.
    m_d->buttonProxy->setZValue(1);
    layoutUnlockButton();
}

void LockableDataCollectionView::connectSignals()
{
    connect(m_d->unlockButton, &QPushButton::pressed,
            this, &LockableDataCollectionView::onUnlockButtonPressed);
    connect(m_d->unlockButton, &QPushButton::released,
            this, &LockableDataCollectionView::onUnlockButtonReleased);
    connect(&m_d->holdTimer, &QTimer::timeout,
            this, &LockableDataCollectionView::handleUnlockTimerTimeout);
}

void LockableDataCollectionView::layoutUnlockButton()
{
    if (!m_d->buttonProxy)
        return;
    const QRectF sceneArea = m_d->scene->sceneRect();
    m_d->buttonProxy->resize(sceneArea.width() * 0.5, kButtonHeight);
    const QSize buttonSize = m_d->unlockButton->size();
    m_d->buttonProxy->setPos((sceneArea.width() - buttonSize.width()) * 0.5,
                             (sceneArea.height() - buttonSize.height()) * 0.5);
}

void LockableDataCollectionView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    const QRectF area(0, 0, width(), height());
    m_d->scene->setSceneRect(area);
    if (m_d->overlay)
        m_d->overlay->setRect(area);
    layoutUnlockButton();
}

void LockableDataCollectionView::lock()
{
    removeOverlay();
    createOverlay();
    m_d->locked = true;
    // A press still held from before must not carry over into the new lock.
    m_d->unlockButton->setDown(false);
    m_d->unlockButton->setText(tr("点击并按住解锁,并清除数据"));
    emit locked();
    hide();
}

bool LockableDataCollectionView::isLocked() const
{
    return m_d->locked;
}

void LockableDataCollectionView::ensureOverlay()
{
    if (m_d->locked && !m_d->overlay) {
        createOverlay();
        layoutUnlockButton();
    }
}

void LockableDataCollectionView::setHoldDuration(int milliseconds)
{
    m_d->holdMs = milliseconds;
}

void LockableDataCollectionView::globalLock()
{
    if (!m_d->locked)
        lock();
}

void LockableDataCollectionView::globalUnlock()
{
    if (m_d->locked)
        startUnlockAnimation();
}

void LockableDataCollectionView::onUnlockButtonPressed()
{
    // Nothing to unlock, or the unlock is already under way.
    if (!m_d->locked || m_d->fade)
        return;
    m_d->holdTimer.start(m_d->holdMs);
    m_d->unlockButton->setText(tr("正在解锁..."));
}

void LockableDataCollectionView::onUnlockButtonReleased()
{
    cancelHold();
}

void LockableDataCollectionView::handleUnlockTimerTimeout()
{
    m_d->holdTimer.stop();
    startUnlockAnimation();
}

void LockableDataCollectionView::startUnlockAnimation()
{
    // Only a locked cover fades, and only once.
    if (!m_d->locked || !m_d->overlay || m_d->fade)
        return;
    m_d->holdTimer.stop();

    auto *effect = new QGraphicsOpacityEffect;
    m_d->overlay->setGraphicsEffect(effect);

    auto *fade = new QPropertyAnimation(effect, "opacity");
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        m_d->fade = nullptr;
        removeOverlay();
        m_d->locked = false;
        emit unlocked();
    }, Qt::DirectConnection);
    m_d->fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void LockableDataCollectionView::stopFade()
{
    QPropertyAnimation *fade = m_d->fade;
    if (!fade)
        return;
    m_d->fade = nullptr;
    // Stopped early it reports nothing: the cover stays locked.
    disconnect(fade, nullptr, this, nullptr);
    fade->stop();
}

void LockableDataCollectionView::cancelHold()
{
    if (!m_d->holdTimer.isActive())
        return;
    m_d->holdTimer.stop();
    m_d->unlockButton->setText(tr("点击并按住解锁,并清除数据"));
}

void LockableDataCollectionView::hideEvent(QHideEvent *event)
{
    // A hidden cover cannot be held: a press that was under way ends here,
    // whether or not the button ever sees its release.
    cancelHold();
    QGraphicsView::hideEvent(event);
}
