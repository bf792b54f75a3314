/*
 * Builds a frameless modal dialog whose title bar is an ordinary child widget: setupUi stacks a
 * fixed-height bar over a content widget, the add methods fill the bar and the content layout
 * afterwards, and the two mouse handlers move the window by the offset taken at the press. The
 * show handler centres the dialog over a visible parent on every show, so a position reached by
 * dragging is not kept from one showing to the next.
 */
#include "display/widgets/customdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

CustomDialog::CustomDialog(const QString &title, QWidget *parent)
    : QDialog(parent)
{
    // With the frame hint the system title bar is gone, so closing and moving rest on the close
    // button and the mouse handlers below.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setModal(true);
    setMinimumSize(300, 200);
    setupUi(title);
}

void CustomDialog::setupUi(const QString &title)
{
    auto *mainLayout = new QVBoxLayout(this);
    // The one-pixel margin leaves a strip of the dialog's own background around the bar and the
    // content.
    mainLayout->setContentsMargins(1, 1, 1, 1);
    mainLayout->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setFixedHeight(35);
    m_titleBar->setStyleSheet(QStringLiteral("background-color: #222222;"));

    m_titleLayout = new QHBoxLayout(m_titleBar);
    m_titleLayout->setContentsMargins(10, 0, 5, 0);
    m_titleLayout->setSpacing(5);

    auto *titleLabel = new QLabel(title, m_titleBar);
    titleLabel->setStyleSheet(QStringLiteral("font-weight: bold; color: white;"));

    m_closeButton = new QPushButton(QStringLiteral("\u00D7"), m_titleBar);
    m_closeButton->setFixedSize(30, 30);
    m_closeButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; color: white; }"
        "QPushButton:hover { background: #e74c3c; }"));
    connect(m_closeButton, &QPushButton::clicked, this, &CustomDialog::onCloseClicked);

    m_titleLayout->addWidget(titleLabel);
    m_titleLayout->addStretch();
    m_titleLayout->addWidget(m_closeButton);

    m_contentWidget = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_contentWidget);
    m_contentLayout->setContentsMargins(10, 10, 10, 10);
    m_contentLayout->setSpacing(10);

    // Stretch 0 for the bar and 1 for the content: extra height all goes to the content, and the
    // bar keeps its fixed 35 pixels.
    mainLayout->addWidget(m_titleBar, 0);
    mainLayout->addWidget(m_contentWidget, 1);
}

void CustomDialog::onCloseClicked()
{
    close();
}

void CustomDialog::addContentWidget(QWidget *widget)
{
    if (!widget || !m_contentLayout)
        return;
    m_contentLayout->addWidget(widget);
}

void CustomDialog::appendContentWidget(QWidget *widget)
{
    m_contentLayout->addWidget(widget);
}

void CustomDialog::addContentLayout(QLayout *layout)
{
    m_contentLayout->addLayout(layout);
}

void CustomDialog::addTitleBarWidget(QWidget *widget)
{
    if (!widget || !m_titleLayout)
        return;
    // Keep the widget next to the title: it goes just before the stretch.
    for (int i = 0; i < m_titleLayout->count(); ++i) {
        // The stretch added in setupUi is the only spacer in this layout, so the widget lands
        // between the title label and the close button; later widgets go right of earlier ones. If
        // no spacer were found, nothing would be inserted.
        if (m_titleLayout->itemAt(i)->spacerItem()) {
            m_titleLayout->insertWidget(i, widget);
            // This replaces any style sheet the widget already had.
            widget->setStyleSheet(QStringLiteral("color: white;"));
            return;
        }
    }
}

void CustomDialog::setTitleBarStyleSheet(const QString &styleSheet)
{
    if (m_titleBar)
        m_titleBar->setStyleSheet(styleSheet);
}

void CustomDialog::setContentStyleSheet(const QString &styleSheet)
{
    if (m_contentWidget)
        m_contentWidget->setStyleSheet(styleSheet);
}

void CustomDialog::mousePressEvent(QMouseEvent *event)
{
    // The bar is a direct child, so its geometry and event->pos() are both in dialog coordinates.
    if (event->button() == Qt::LeftButton && m_titleBar->geometry().contains(event->pos())) {
        // A press at screen (500, 300) on a dialog framed at (400, 250) stores (100, 50); a later
        // move to (600, 320) then places the dialog at (500, 270).
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        event->accept();
    }
    QWidget::mousePressEvent(event);
}

void CustomDialog::mouseMoveEvent(QMouseEvent *event)
{
    // The dialog only follows while the left button is held and the cursor is inside the bar's
    // rectangle.
    if ((event->buttons() & Qt::LeftButton) && m_titleBar->geometry().contains(event->pos())) {
        move(event->globalPos() - m_dragOffset);
        event->accept();
    }
    QWidget::mouseMoveEvent(event);
}

void CustomDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    const QWidget *owner = parentWidget();
    if (owner && owner->isVisible()) {
        // Centring on the parent's frame: a parent framed at (100, 100) sized 800 x 600 and a 300
        // x 200 dialog give (350, 300).
        const QRect frame = owner->frameGeometry();
        move(frame.x() + (frame.width() - width()) / 2,
             frame.y() + (frame.height() - height()) / 2);
    }
}
