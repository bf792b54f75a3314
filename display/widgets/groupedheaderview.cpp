/*
 * Draws a horizontal header in two bands: an upper caption spanning the columns of a HeaderGroup,
 * and a lower band where QHeaderView paints each column's own label. paintSection finds a
 * section's group through groupOf, and hover events are dropped so no section gets a hover look.
 */
#include "display/widgets/groupedheaderview.h"

#include <QEvent>
#include <QPainter>
#include <QPen>

GroupedHeaderView::GroupedHeaderView(const QVector<HeaderGroup>& headerGroups, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
    , groups(headerGroups)
    , groupSpacing(4)
{
    setDefaultSectionSize(60);
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionsMovable(false);
    setStyleSheet(QStringLiteral("QHeaderView::section { background:#5D5D5D; color:white; }"));
    setAttribute(Qt::WA_Hover, false);
}

bool GroupedHeaderView::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        // Returning false without passing hover events to the base class keeps it from tracking or
        // repainting a hovered section.
        return false;
    default:
        return QHeaderView::event(e);
    }
}

QSize GroupedHeaderView::sizeHint() const
{
    return QSize(QHeaderView::sizeHint().width(), 60);
}

const HeaderGroup* GroupedHeaderView::groupOf(int logicalIndex) const
{
    // Ranges are half-open: firstSection 2 with sectionCount 3 covers sections 2, 3 and 4. When
    // groups overlap the first listed wins; sections outside every group get null and no caption.
    for (const HeaderGroup& g : groups) {
        if (g.firstSection <= logicalIndex && logicalIndex < g.firstSection + g.sectionCount)
            return &g;
    }
    return nullptr;
}

void GroupedHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    painter->fillRect(rect, QColor(QStringLiteral("#5D5D5D")));

    // With the 60-pixel hint and spacing 4: h is 56, the caption band 37, the label band 18, the
    // divider at top+37 and the label from top+41.
    const int h = rect.height() - groupSpacing;
    const int captionHeight = (2 * h) / 3;
    const int labelHeight = h / 3;
    const int splitY = rect.top() + captionHeight;

    if (const HeaderGroup* g = groupOf(logicalIndex)) {
        int width = 0;
        for (int i = 0; i < g->sectionCount; ++i)
            width += sectionSize(g->firstSection + i);
        // Viewport position, so the caption stays over its columns when the
        // tree is scrolled sideways.
        const QRect caption(sectionViewportPosition(g->firstSection), rect.top(), width, captionHeight);
        painter->fillRect(caption, QColor(QStringLiteral("#4A4A4A")));
        painter->setPen(QColor(QStringLiteral("white")));
        painter->drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter, g->title);
    }

    painter->setPen(QPen(QColor(QStringLiteral("#333333")), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawLine(rect.left(), splitY, rect.right(), splitY);

    const QRect label(rect.left(), splitY + groupSpacing, rect.width(), labelHeight);
    painter->restore();

    // The painter was restored first so the divider's pen does not reach the base class, which
    // paints the column label into the lower band only.
    painter->save();
    QHeaderView::paintSection(painter, label, logicalIndex);
    painter->restore();
}
