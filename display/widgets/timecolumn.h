#ifndef TIMECOLUMN_H
#define TIMECOLUMN_H

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;

// One zero-padded digit field of the time picker. Digits overwrite in place;
// arrows show while the field has focus, the title otherwise.
class TimeColumn : public QWidget
{
    Q_OBJECT

public:
    TimeColumn(const QString& title, int min, int max, int digits, const QString& separator,
               bool hideSeparator, QWidget* parent = nullptr);

    void setValue(int value);
    int value() const { return m_value; }
    void setRange(int min, int max);
    void setSeparatorVisible(bool visible);
    // Keyboard focus into the field, cursor at its start or its end.
    void focusEdit(bool cursorAtStart);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void valueChanged(int value);
    void focusNext();
    void focusPrev();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private slots:
    void inc();
    void dec();
    void onEditingFinished();
    void onTextChanged(const QString& text);

private:
    QString formatted(int value) const;
    void replaceText(const QString& text);
    bool handleEditKey(QKeyEvent* event);
    void updateEditWidth();
    void showArrows();
    void hideArrows();

    int m_min;
    int m_max;
    int m_value;
    int m_digits;
    bool m_ignoreTextChange = false;
    QToolButton* m_upButton = nullptr;
    QToolButton* m_downButton = nullptr;
    QLineEdit* m_edit = nullptr;
    QStackedLayout* m_topStack = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_blankLabel = nullptr;
    QStackedLayout* m_bottomStack = nullptr;
    QLabel* m_separatorLabel = nullptr;
    QString m_separator;
    bool m_separatorHidden;
};

#endif // TIMECOLUMN_H
