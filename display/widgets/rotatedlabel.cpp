/*
 * Paints a label's text either normally or turned a quarter turn, and swaps the size hint's width
 * and height while turned so that layouts reserve a tall, narrow space. setRotated refreshes
 * geometry and repaints only when the flag actually changes.
 */
#include "display/widgets/rotatedlabel.h"

#include <QPainter>

RotatedLabel::RotatedLabel(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_MouseTracking);
}

void RotatedLabel::setRotated(bool rotated)
{
    if (m_rotated == rotated)
        return;
    m_rotated = rotated;
    updateGeometry();
    update();
}

QSize RotatedLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    return m_rotated ? hint.transposed() : hint;
}

void RotatedLabel::paintEvent(QPaintEvent*)
{
    // Only the text is painted, so an empty label paints nothing at all.
    if (text().isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    if (m_rotated) {
        // Example: a 20 by 101 widget gives hw 9 and hh 50. The turned rectangle then runs from
        // (-50,-9) to (50,10), which is 101 wide and 20 tall in the rotated coordinates.
        const int hw = (width() - 1) / 2;
        const int hh = (height() - 1) / 2;
        painter.translate(hw, hh);
        painter.rotate(90);
        // The label's rectangle turned about the centre: the text runs down
        // with the tops of its letters towards the right edge.
        const QRect turned(QPoint(-hh, -hw), QPoint(height() - 1 - hh, width() - 1 - hw));
        painter.drawText(turned, Qt::AlignHCenter, text());
    } else {
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    painter.restore();
}
