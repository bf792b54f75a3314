#include "display/widgets/wheelfocusguard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>

namespace {

QWidget* guardedWidget(QObject* object)
{
    if (auto* combo = qobject_cast<QComboBox*>(object))
        return combo;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(object))
        return spin;
    return nullptr;
}

// The editor that a focus event is about: itself, or the one whose text field
// took the focus.
QWidget* guardedOwner(QObject* object)
{
    if (QWidget* widget = guardedWidget(object))
        return widget;
    if (qobject_cast<QLineEdit*>(object))
        return guardedWidget(object->parent());
    return nullptr;
}

} // namespace

WheelFocusGuard::WheelFocusGuard(QObject* parent)
    : QObject(parent)
{
}

void WheelFocusGuard::install(QApplication* app)
{
    if (app->findChild<WheelFocusGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new WheelFocusGuard(app));
}

bool WheelFocusGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // Qt hands the focus to a wheel-focus widget under a turning wheel
        // before the wheel reaches it, so the same wheel would edit it; a
        // click or Tab still gives it the focus.
        if (QWidget* widget = guardedWidget(watched)) {
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
        }
        break;
    case QEvent::MouseButtonPress:
        // Clicked into; the focus may come later, with the window's activation.
        if (QWidget* widget = guardedOwner(watched)) {
            if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus))
                m_userFocused = widget;
        }
        break;
    case QEvent::FocusIn:
        if (QWidget* widget = guardedOwner(watched)) {
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason:
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                m_userFocused = widget;
                break;
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason:
                // Back where it was before a window or a list came between.
                break;
            default:
                // Given by the program: an item view hands its focus to the
                // widget of the row under a passing pointer.
                if (m_userFocused == widget)
                    m_userFocused.clear();
                break;
            }
        }
        break;
    case QEvent::FocusOut:
        if (QWidget* widget = guardedOwner(watched)) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (m_userFocused == widget && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_userFocused.clear();
        }
        break;
    case QEvent::Wheel:
        if (QWidget* widget = guardedWidget(watched)) {
            if (!widget->hasFocus() || m_userFocused != widget) {
                // Left unaccepted, the wheel goes on to the parents: the
                // scroll area around the widget scrolls.
                event->ignore();
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
