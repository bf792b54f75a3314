#ifndef CUSTOMCOMBOBOX_H
#define CUSTOMCOMBOBOX_H

#include <QComboBox>
#include <QStringList>

class CustomItemDelegate;

// Combo box whose drop-down rows get extra height (the item spacing) and whose
// drop-down is exactly as wide as the combo.
class CustomComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CustomComboBox(QWidget* parent = nullptr);

    void addItems(const QStringList& items);
    int itemSpacing() const { return m_itemSpacing; }

public slots:
    void setItemSpacing(int spacing);

signals:
    void itemSpacingChanged(int spacing);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void onCurrentIndexChanged(int index);

private:
    void setupView();
    void fitViewWidth();

    CustomItemDelegate* m_delegate;
    int m_itemSpacing = 4;
};

#endif // CUSTOMCOMBOBOX_H
