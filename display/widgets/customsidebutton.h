#ifndef CUSTOMSIDEBUTTON_H
#define CUSTOMSIDEBUTTON_H

#include <QPixmap>
#include <QPushButton>
#include <QString>

class QBoxLayout;
class QLabel;
class RotatedLabel;

// Flat button made of an icon label and a text label, side by side or
// stacked, both at the start of the button.
class CustomSideButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CustomSideButton(QWidget* parent = nullptr);

    // Hides QPushButton::setText: the text lives in the text label.
    void setText(const QString& text);
    void setTextRotated(bool rotated);
    void setHorizontalLayout(bool horizontal);
    void setIconPixmap(const QPixmap& pixmap);
    void scaleIcon();
    void rebuildLayout();

    QLabel* iconLabel() const { return m_iconLabel; }
    RotatedLabel* textLabel() const { return m_textLabel; }
    bool isHorizontal() const { return m_horizontal; }

private:
    bool m_horizontal = false;
    QLabel* m_iconLabel = nullptr;
    RotatedLabel* m_textLabel = nullptr;
    QBoxLayout* m_layout = nullptr;
};

#endif // CUSTOMSIDEBUTTON_H
