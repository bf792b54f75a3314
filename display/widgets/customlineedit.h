#ifndef CUSTOMLINEEDIT_H
#define CUSTOMLINEEDIT_H

#include <QLineEdit>
#include <QString>

// Line edit that reports a typed change once, on Return or when the focus
// leaves, and only when the text differs from the last reported one.
class CustomLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CustomLineEdit(QWidget* parent = nullptr);

signals:
    void textChangedAndFocusOut(const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private slots:
    void onTextEdited(const QString& text);
    void onReturnPressed();

private:
    QString m_committedText;
    bool m_edited = false;
};

#endif // CUSTOMLINEEDIT_H
