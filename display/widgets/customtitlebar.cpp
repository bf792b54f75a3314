/*
 * Builds the title row of a frameless window: a title label, a hidden icon label and three window
 * buttons whose clicks are re-emitted as the bar's own signals. showIconOnly and showNormalBar
 * swap which of these are visible, so the bar shows either the title with its buttons or the icon
 * alone. A left double-click on the bar emits the same signal as the maximize button.
 */
#include "display/widgets/customtitlebar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>

#include "resources/qss/stylesheets.h"

namespace {

// Creates an icon-only button styled from the shared push-button sheet; the parent passed in owns
// it.
QPushButton* makeWindowButton(const QString& iconPath, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(QIcon(iconPath));
    button->setStyleSheet(StyleSheets::pushButton());
    return button;
}

} // namespace

CustomTitleBar::CustomTitleBar(const QString& iconPath, QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(35);

    m_iconLabel = new QLabel(this);
    // A path that fails to load leaves the label empty; otherwise the icon is scaled to fit 50×50,
    // keeping its aspect ratio, inside the fixed 60×60 label.
    const QPixmap icon(iconPath);
    if (!icon.isNull())
        m_iconLabel->setPixmap(icon.scaled(50, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_iconLabel->setFixedSize(60, 60);
    m_iconLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->hide();

    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_spacer = new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_minimizeButton = makeWindowButton(QStringLiteral(":/dark/window_minimize.png"), this);
    m_maximizeButton = makeWindowButton(QStringLiteral(":/dark/window_undock.png"), this);
    m_closeButton = makeWindowButton(QStringLiteral(":/dark/window_close.png"), this);

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(8, 2, 8, 0);
    m_layout->setSpacing(0);
    // Title and icon share the left slot, since only one of them is shown at a time; the expanding
    // spacer pushes the three buttons to the right edge.
    m_layout->addWidget(m_titleLabel);
    m_layout->addWidget(m_iconLabel);
    m_layout->addItem(m_spacer);
    m_layout->addWidget(m_minimizeButton);
    m_layout->addSpacing(5);
    m_layout->addWidget(m_maximizeButton);
    m_layout->addSpacing(5);
    m_layout->addWidget(m_closeButton);

    connect(m_minimizeButton, &QPushButton::clicked, this, &CustomTitleBar::minimizeClicked);
    connect(m_maximizeButton, &QPushButton::clicked, this, &CustomTitleBar::maximizeClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &CustomTitleBar::closeClicked);
}

void CustomTitleBar::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

void CustomTitleBar::showIconOnly()
{
    m_iconLabel->show();
    m_titleLabel->hide();
    m_minimizeButton->hide();
    m_maximizeButton->hide();
    m_closeButton->hide();
}

void CustomTitleBar::showNormalBar()
{
    m_iconLabel->hide();
    m_titleLabel->show();
    m_minimizeButton->show();
    m_maximizeButton->show();
    m_closeButton->show();
}

void CustomTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        emit maximizeClicked();
        event->accept();
        return;
    }
    // Any other double-click goes to the base class unhandled.
    QWidget::mouseDoubleClickEvent(event);
}
