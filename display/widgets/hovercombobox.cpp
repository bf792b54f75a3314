#include "display/widgets/hovercombobox.h"

#include <QCursor>

HoverComboBox::HoverComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setAttribute(Qt::WA_MouseTracking);
}

void HoverComboBox::enterEvent(QEvent*)
{
    if (!m_popupShown) {
        showPopup();
        m_popupShown = true;
    }
}

// The open list covers the combo, so a leave onto the list must not close it.
void HoverComboBox::leaveEvent(QEvent*)
{
    if (!m_popupShown)
        return;
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        hidePopup();
        m_popupShown = false;
    }
}
