/*
 * Remembers the text at focus-in and sets a flag only on user edits (textEdited), so text set by
 * code alone never emits; Return and focus-out both compare against the remembered text.
 */
#include "display/widgets/customlineedit.h"

CustomLineEdit::CustomLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &CustomLineEdit::onTextEdited);
    connect(this, &QLineEdit::returnPressed, this, &CustomLineEdit::onReturnPressed);
}

void CustomLineEdit::focusInEvent(QFocusEvent* event)
{
    m_committedText = text();
    m_edited = false;
    QLineEdit::focusInEvent(event);
}

void CustomLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (m_edited && text() != m_committedText)
        emit textChangedAndFocusOut(text());
    m_edited = false;
}

void CustomLineEdit::onTextEdited(const QString&)
{
    m_edited = true;
}

void CustomLineEdit::onReturnPressed()
{
    if (m_edited && text() != m_committedText) {
        emit textChangedAndFocusOut(text());
        // Updating the remembered text here stops a focus-out right after Return from reporting
        // the same text a second time.
        m_committedText = text();
    }
}
