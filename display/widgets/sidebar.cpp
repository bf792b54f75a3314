/*
 * Builds a collapsible side panel from two CustomSideButton objects and a content widget. A panel
 * column holds the collapse button above the content, and a strip column holds only the expand
 * button. The bar starts collapsed, with just the strip visible. Expanding shows the panel at once
 * and animates the bar's minimum width from the strip width up to m_expandedWidth. Collapsing
 * animates it back and hides the panel only when that animation finishes; while either animation
 * runs, followAnimatedWidth ties the maximum width to the same value.
 */
#include "display/widgets/sidebar.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "display/widgets/customsidebutton.h"

namespace {

// Width of the strip, and of the whole bar while collapsed.
constexpr int kStripWidth = 20;
constexpr int kAnimationMs = 300;

} // namespace

SideBar::SideBar(QWidget* parent)
    : QWidget(parent)
{
    m_collapseButton = new CustomSideButton(this);
    m_expandButton = new CustomSideButton(this);
    m_content = new QWidget(this);
    m_mainLayout = new QHBoxLayout(this);
    m_stripColumn = new QVBoxLayout;
    m_panelColumn = new QVBoxLayout;
    // Both animations drive the same minimumWidth property, and both feed followAnimatedWidth.
    m_expandAnimation = new QPropertyAnimation(this, "minimumWidth", this);
    m_collapseAnimation = new QPropertyAnimation(this, "minimumWidth", this);

    setAttribute(Qt::WA_StyledBackground);
    setWindowFlags(Qt::FramelessWindowHint);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_stripColumn->setContentsMargins(0, 0, 0, 0);
    m_expandButton->setFixedWidth(kStripWidth);
    m_expandButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_stripColumn->addWidget(m_expandButton);

    m_panelColumn->setContentsMargins(0, 0, 0, 0);
    m_panelColumn->setSpacing(0);
    m_collapseButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_panelColumn->addWidget(m_collapseButton);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_panelColumn->addWidget(m_content);

    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    // The panel column comes first and the strip column second, so the strip sits at the
    // right-hand edge.
    m_mainLayout->addLayout(m_panelColumn);
    m_mainLayout->addLayout(m_stripColumn);
    // Start collapsed: only the expand button in the strip is visible.
    m_content->hide();
    m_collapseButton->hide();

    for (QPropertyAnimation* animation : {m_expandAnimation, m_collapseAnimation}) {
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setDuration(kAnimationMs);
        connect(animation, &QVariantAnimation::valueChanged, this, &SideBar::followAnimatedWidth);
    }
    connect(m_collapseAnimation, &QAbstractAnimation::finished, this, &SideBar::onHideAnimFinished);
    connect(m_collapseButton, &QPushButton::clicked, this, &SideBar::onHideBtnClicked);
    connect(m_expandButton, &QPushButton::clicked, this, &SideBar::onShowBtnClicked);

    m_content->setStyleSheet(QStringLiteral("background-color: rgb(68, 68, 68); border: none;"));
}

void SideBar::setExpandedWidth(int width)
{
    m_expandedWidth = width;
    // The collapsed size is the strip width and the given width is the cap. Example: 200 gives a
    // bar between 20 and 200 pixels and a collapse button at most 180 wide.
    setMinimumWidth(kStripWidth);
    setMaximumWidth(width);
    m_collapseButton->setMaximumWidth(width - kStripWidth);
}

QWidget* SideBar::contentWidget() const
{
    return m_content;
}

void SideBar::setTitle(const QString& title)
{
    m_collapseButton->setText(title);
    m_expandButton->setText(title);
    // The expand button in the narrow strip shows the title on its side; the collapse button shows
    // it flat.
    m_expandButton->setTextRotated(true);
    m_collapseButton->setTextRotated(false);
    // Both buttons rebuild their layout after the text and its orientation change.
    m_collapseButton->rebuildLayout();
    m_expandButton->rebuildLayout();
}

void SideBar::setArrowIcons(bool mirrored)
{
    const QString left = QStringLiteral(":/dark/arrow_left.png");
    const QString right = QStringLiteral(":/dark/arrow_right.png");
    // mirrored swaps which arrow each button shows. The collapse button lays out its icon and text
    // in a row, the expand button in a column.
    m_collapseButton->setIconPixmap(QPixmap(mirrored ? right : left));
    m_expandButton->setIconPixmap(QPixmap(mirrored ? left : right));
    m_collapseButton->setHorizontalLayout(true);
    m_expandButton->setHorizontalLayout(false);
}

// The side bar's width is its minimum width, which the animations drive. The
// content shown at the start of an expansion would otherwise lend the bar its
// own size hint and make it jump to the full width at once, so the maximum
// follows the animated value too; it is the expanded width again at rest.
void SideBar::followAnimatedWidth(const QVariant& value)
{
    setMaximumWidth(value.toInt());
}

void SideBar::onShowBtnClicked()
{
    // m_expanded stays true until the collapse animation finishes, so a click during a collapse is
    // ignored as well.
    if (m_expandAnimation->state() == QAbstractAnimation::Running || m_expanded)
        return;
    m_content->show();
    m_collapseButton->show();
    m_expandButton->hide();
    // The panel is shown before the slide starts, so it grows into view as the width animates from
    // 20 to the expanded width.
    m_expandAnimation->setStartValue(kStripWidth);
    m_expandAnimation->setEndValue(m_expandedWidth);
    m_expandAnimation->start();
    // Set when the animation starts, whereas a collapse clears the flag only when its animation
    // ends.
    m_expanded = true;
}

void SideBar::onHideBtnClicked()
{
    if (m_collapseAnimation->state() == QAbstractAnimation::Running || !m_expanded)
        return;
    // The panel stays visible during the slide and is hidden by onHideAnimFinished.
    m_expandButton->hide();
    m_collapseAnimation->setStartValue(m_expandedWidth);
    m_collapseAnimation->setEndValue(kStripWidth);
    m_collapseAnimation->start();
}

void SideBar::onHideAnimFinished()
{
    m_content->hide();
    m_collapseButton->hide();
    m_expandButton->show();
    m_expanded = false;
    // Restores the cap that followAnimatedWidth lowered to the strip width during the collapse.
    setMaximumWidth(m_expandedWidth);
}
