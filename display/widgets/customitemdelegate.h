#ifndef CUSTOMITEMDELEGATE_H
#define CUSTOMITEMDELEGATE_H

#include <QStyledItemDelegate>

// Paints the drop-down rows of CustomComboBox: flat background, icon and text
// inset by half the item spacing above and below.
class CustomItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CustomItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void setItemSpacing(int spacing);

private:
    int m_itemSpacing = 4;
};

#endif // CUSTOMITEMDELEGATE_H
