/*
 * Sizes and paints each drop-down row of the combo: sizeHint adds the spacing to the style's row
 * height, and paint fills the whole row, then splits that extra height evenly above and below the
 * icon and text.
 */
#include "display/widgets/customitemdelegate.h"

#include <QPainter>

CustomItemDelegate::CustomItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void CustomItemDelegate::setItemSpacing(int spacing)
{
    m_itemSpacing = spacing;
}

QSize CustomItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // With a spacing of 4 and a style height of 20 the row is 24 pixels high.
    size.rheight() += m_itemSpacing;
    return size;
}

void CustomItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);

    const bool selected = opt.state & QStyle::State_Selected;
    painter->fillRect(opt.rect, opt.palette.brush(selected ? QPalette::Highlight : QPalette::Base));

    // Integer halving: a spacing of 5 insets 2 pixels at each side and leaves the extra pixel to
    // the content area.
    const int inset = m_itemSpacing / 2;
    QRect area = opt.rect.adjusted(0, inset, 0, -inset);
    if (!opt.icon.isNull()) {
        // The icon box is a square as high as the inset area, e.g. 20 x 20 in a 24-pixel row with
        // spacing 4; the text starts 4 pixels past its right edge.
        const QRect square(area.left(), area.top(), area.height(), area.height());
        opt.icon.paint(painter, square, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        area.setLeft(square.right() + 4);
    }
    painter->drawText(area, static_cast<int>(opt.displayAlignment), opt.text);
}
