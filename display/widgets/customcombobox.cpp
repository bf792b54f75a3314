#include "display/widgets/customcombobox.h"

#include "display/widgets/customitemdelegate.h"

#include <QEvent>
#include <QFrame>
#include <QListView>

CustomComboBox::CustomComboBox(QWidget* parent)
    : QComboBox(parent)
    , m_delegate(new CustomItemDelegate(this))
{
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CustomComboBox::onCurrentIndexChanged);
}

void CustomComboBox::addItems(const QStringList& items)
{
    insertItems(count(), items);
}

void CustomComboBox::setItemSpacing(int spacing)
{
    if (spacing == m_itemSpacing)
        return;
    m_itemSpacing = spacing;
    m_delegate->setItemSpacing(spacing);
    if (QAbstractItemView* v = m_listView.data()) {
        // Uniform row sizes are cached by the list; lay it out again.
        v->doItemsLayout();
        v->viewport()->update();
    }
    emit itemSpacingChanged(spacing);
}

void CustomComboBox::showPopup()
{
    setupView();
    fitViewWidth();
    QComboBox::showPopup();
}

void CustomComboBox::setupView()
{
    if (m_listView)
        return;
    auto* list = new QListView(this);
    list->setSpacing(0);
    list->setUniformItemSizes(true);
    setView(list);
    // setView brings a default delegate along, so ours goes in afterwards.
    list->setItemDelegate(m_delegate);
    m_listView = list;
}

void CustomComboBox::fitViewWidth()
{
    // view() would build Qt's default list in place of ours.
    QAbstractItemView* v = m_listView.data();
    if (!v)
        return;
    v->setMinimumWidth(width());
    v->setMaximumWidth(width());
    // Styles with popup-style combos (Fusion) widen the popup frame to the
    // longest item; without a cap the frame shows an empty band beside the list.
    if (auto* frame = qobject_cast<QFrame*>(v->parentWidget()))
        frame->setMaximumWidth(width() + 2 * frame->frameWidth());
}

void CustomComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    fitViewWidth();
}

void CustomComboBox::showEvent(QShowEvent* event)
{
    m_shown = true;
    QComboBox::showEvent(event);
    fitViewWidth();
}

void CustomComboBox::changeEvent(QEvent* event)
{
    // Qt answers a style or font change by restyling the drop-down, and asks
    // for it to do so, which builds Qt's default list in the container: the
    // style sheet's polish would build one for each of thousands of combos.
    // Before any list exists there is nothing to restyle (the list built at
    // the first opening takes the style then), and a combo not yet shown
    // measures itself afresh at its first show.
    const bool styleOrFont = event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange;
    if (styleOrFont && !m_shown && !isEditable() && !findChild<QAbstractItemView*>()) {
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

void CustomComboBox::onCurrentIndexChanged(int)
{
}
