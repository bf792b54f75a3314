#ifndef GROUPEDHEADERVIEW_H
#define GROUPEDHEADERVIEW_H

#include "display/widgets/headergroup.h"

#include <QHeaderView>
#include <QVector>

// Horizontal header with two bands: the group caption spanning its columns on
// top, each column's own label below. Passive: no clicks, no hover look.
class GroupedHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit GroupedHeaderView(const QVector<HeaderGroup>& headerGroups, QWidget* parent = nullptr);

    bool event(QEvent* e) override;
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    const HeaderGroup* groupOf(int logicalIndex) const;

    QVector<HeaderGroup> groups;
    int groupSpacing;
};

#endif // GROUPEDHEADERVIEW_H
