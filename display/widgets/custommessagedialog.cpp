/*
 * Shows short notices in one shared box: instance() creates it on demand, and showMessage sets the
 * text, the icon and the window title for the type, arms or stops the single close timer and shows
 * the box without modality.
 */
#include "display/widgets/custommessagedialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

namespace {
// Guarded so that a box freed with its parent is never handed out again.
QPointer<CustomMessageDialog> messageDialogInstance;
}

CustomMessageDialog *CustomMessageDialog::instance(QWidget *parent)
{
    // Once the box has been deleted, the guard reads null and the next call builds a new box with
    // that call's parent.
    if (!messageDialogInstance)
        messageDialogInstance = new CustomMessageDialog(parent);
    return messageDialogInstance;
}

CustomMessageDialog::CustomMessageDialog(QWidget *parent)
    : QDialog(parent)
{
    setFixedSize(200, 50);
    // No modality is set and showMessage uses show(), so the box never blocks input to other
    // windows.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setStyleSheet(QStringLiteral("QDialog {"
                                 "    background-color: rgb(87, 87, 87);"
                                 "    border-radius: 5px;"
                                 "    border: 1px solid white;"
                                 "}"));

    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(30, 25);
    m_iconLabel->setStyleSheet(QStringLiteral("background:rgb(87, 87, 87);"));

    m_messageLabel = new QLabel(this);
    m_messageLabel->setStyleSheet(
        QStringLiteral("background:rgb(87, 87, 87);color: white; font-size: 12px;"));
    m_messageLabel->setWordWrap(true);

    m_closeButton = new QPushButton(QStringLiteral("X"), this);
    m_closeButton->setFixedSize(25, 20);
    m_closeButton->setStyleSheet(QStringLiteral("background:rgb(87, 87, 87);"));
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_iconLabel, 0);
    layout->addWidget(m_messageLabel, 0);
    // The close button stays at the top even when wrapped text makes the label taller.
    layout->addWidget(m_closeButton, 0, Qt::AlignTop);
    layout->setContentsMargins(10, 1, 1, 5);
    layout->setSpacing(0);

    // Single-shot: each start closes the box once and then stops.
    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this, &QWidget::close);
}

void CustomMessageDialog::setIconType(int type)
{
    // Any type other than warning or info, including values outside the enum, gets the critical
    // icon.
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxCritical;
    switch (type) {
    case MessageWarning:
        pixmap = QStyle::SP_MessageBoxWarning;
        break;
    case MessageInfo:
        pixmap = QStyle::SP_MessageBoxInformation;
        break;
    default:
        break;
    }
    // The icon comes from the current style, drawn at 25 x 25 into the 30 x 25 label.
    const QIcon icon = style()->standardIcon(pixmap, nullptr, this);
    m_iconLabel->setPixmap(icon.pixmap(25, 25, QIcon::Normal, QIcon::Off));
}

void CustomMessageDialog::showMessage(const QString &text, int type, int autoCloseMs)
{
    m_messageLabel->setText(text);
    setIconType(type);

    // An unknown type leaves the previous window title in place.
    switch (type) {
    case MessageWarning:
        setWindowTitle(tr("警告"));
        break;
    case MessageError:
        setWindowTitle(tr("错误"));
        break;
    case MessageInfo:
        setWindowTitle(tr("信息"));
        break;
    default:
        break;
    }

    // A positive time restarts the timer from its full length: a 3000 ms message shown 2000 ms
    // after a 5000 ms one closes the box 3000 ms after the second. Zero or less stops a pending
    // close, so the box stays until its close button is pressed.
    if (autoCloseMs > 0)
        m_closeTimer.start(autoCloseMs);
    else
        m_closeTimer.stop();

    // On a box already visible this keeps it shown with the new text, icon and title.
    show();
}
