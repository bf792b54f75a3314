/*
 * A flat push button whose face is made of two child labels, an icon and a text label that can
 * draw rotated, placed by a box layout that is rebuilt whenever the text, the rotation or the
 * orientation changes. setIconPixmap shrinks any pixmap to the 15-pixel icon size.
 */
#include "display/widgets/customsidebutton.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSpacerItem>

#include "display/widgets/rotatedlabel.h"

namespace {

constexpr int kIconSize = 15;

} // namespace

CustomSideButton::CustomSideButton(QWidget* parent)
    : QPushButton(parent)
{
    // Flat, so no button bevel is drawn beneath the labels.
    setFlat(true);
    setCheckable(false);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    // Scaled contents stretch the pixmap to fill the label's size.
    m_iconLabel->setScaledContents(true);
    m_iconLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_iconLabel->setMinimumSize(0, 0);

    m_textLabel = new RotatedLabel(this);
    m_textLabel->setStyleSheet(QStringLiteral("font-size:12px;"));
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_textLabel->setMinimumSize(0, 0);

    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The first build is vertical, as m_horizontal starts false.
    rebuildLayout();
}

void CustomSideButton::setText(const QString& text)
{
    m_textLabel->setText(text);
    rebuildLayout();
}

void CustomSideButton::setTextRotated(bool rotated)
{
    m_textLabel->setRotated(rotated);
    rebuildLayout();
}

void CustomSideButton::setHorizontalLayout(bool horizontal)
{
    // An unchanged orientation skips the rebuild; setText and setTextRotated always rebuild.
    if (m_horizontal == horizontal)
        return;
    m_horizontal = horizontal;
    rebuildLayout();
}

void CustomSideButton::setIconPixmap(const QPixmap& pixmap)
{
    m_iconLabel->setPixmap(pixmap);
    scaleIcon();
}

void CustomSideButton::scaleIcon()
{
    const QPixmap current = m_iconLabel->pixmap(Qt::ReturnByValue);
    if (current.isNull())
        return;
    // The label's pixmap is replaced by its shrunk copy, so the larger original is not kept: a 30
    // x 20 pixmap becomes 15 x 10 inside a label fixed at 15 x 15.
    m_iconLabel->setPixmap(current.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_iconLabel->setFixedSize(kIconSize, kIconSize);
}

void CustomSideButton::rebuildLayout()
{
    // Deleting the taken layout items does not delete the labels, which stay children of the
    // button and are added again below; the old spacer is deleted with its item.
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
    if (m_horizontal) {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->addWidget(m_iconLabel);
        m_layout->addWidget(m_textLabel);
        // The trailing spacer takes the spare room, holding the icon and text at the left or top
        // end.
        m_layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    } else {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->addWidget(m_iconLabel);
        m_layout->addWidget(m_textLabel);
        m_layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    m_layout->setStretchFactor(m_iconLabel, 0);
    m_layout->setStretchFactor(m_textLabel, 0);
    // The size hint may have changed with the new direction or text, so the parent layout is told
    // to recompute.
    updateGeometry();
}
