#ifndef HOVERCOMBOBOX_H
#define HOVERCOMBOBOX_H

#include <QComboBox>

// Combo box whose drop-down opens when the pointer enters and closes when it
// leaves for somewhere outside the combo.
class HoverComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit HoverComboBox(QWidget* parent = nullptr);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_popupShown = false;
};

#endif // HOVERCOMBOBOX_H
