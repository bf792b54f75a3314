#ifndef CUSTOMCOMBOBOX_H
#define CUSTOMCOMBOBOX_H

#include <QComboBox>
#include <QPointer>
#include <QStringList>

class CustomItemDelegate;
class QListView;

// Combo box whose drop-down rows get extra height (the item spacing) and whose
// drop-down is exactly as wide as the combo.
class CustomComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CustomComboBox(QWidget* parent = nullptr);

    // The drop-down list is built when it first opens: a window holds thousands
    // of these combos, mostly in hidden popups, and building a list view under
    // the program's style sheet costs more than the combo itself.
    void showPopup() override;

    void addItems(const QStringList& items);
    int itemSpacing() const { return m_itemSpacing; }

public slots:
    void setItemSpacing(int spacing);

signals:
    void itemSpacingChanged(int spacing);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onCurrentIndexChanged(int index);

private:
    void setupView();
    void fitViewWidth();

    CustomItemDelegate* m_delegate;
    int m_itemSpacing = 4;
    QPointer<QListView> m_listView; // null until the drop-down first opens
    bool m_shown = false;           // has had its first show event
};

#endif // CUSTOMCOMBOBOX_H
