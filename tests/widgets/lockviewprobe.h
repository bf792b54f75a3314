#pragma once

// What the lock-screen tests look for inside the lock view's scene.

#include "display/widgets/lockabledatacollectionview.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QList>
#include <QPushButton>

namespace lockprobe {

inline const QString kLockedText = QStringLiteral("点击并按住解锁,并清除数据");
inline const QString kHoldingText = QStringLiteral("正在解锁...");
constexpr int kHoldMs = 1000;
constexpr int kFadeMs = 500;
// A hold the tests set where a press of 600 ms or so must end before it,
// however slowly the machine runs.
constexpr int kLongHoldMs = 3000;

inline QGraphicsProxyWidget *buttonProxy(LockableDataCollectionView *view)
{
    for (QGraphicsItem *item : view->scene()->items())
        if (auto *proxy = qgraphicsitem_cast<QGraphicsProxyWidget *>(item))
            return proxy;
    return nullptr;
}

inline QPushButton *unlockButton(LockableDataCollectionView *view)
{
    QGraphicsProxyWidget *proxy = buttonProxy(view);
    return proxy ? qobject_cast<QPushButton *>(proxy->widget()) : nullptr;
}

// Where the unlock button's centre is, in viewport coordinates.
inline QPoint unlockButtonPoint(LockableDataCollectionView *view)
{
    return view->mapFromScene(buttonProxy(view)->sceneBoundingRect().center());
}

inline QList<QGraphicsRectItem *> overlays(LockableDataCollectionView *view)
{
    QList<QGraphicsRectItem *> found;
    for (QGraphicsItem *item : view->scene()->items())
        if (auto *rect = qgraphicsitem_cast<QGraphicsRectItem *>(item))
            found << rect;
    return found;
}

// The unlock fade runs while the cover carries its opacity effect.
inline bool fadeRunning(LockableDataCollectionView *view)
{
    const QList<QGraphicsRectItem *> covers = overlays(view);
    return !covers.isEmpty() && covers.first()->graphicsEffect();
}

} // namespace lockprobe
