#ifndef IMAGEBUTTON_H
#define IMAGEBUTTON_H

#include <QIcon>
#include <QPushButton>
#include <QSize>
#include <QString>

// Push button that paints icon(s) and text as one centred block instead of the
// style's button; clicks and focus stay the plain push button's.
class ImageButton : public QPushButton
{
    Q_OBJECT

public:
    enum IconPosition {
        IconLeft = 0,
        IconRight = 1,
        IconTop = 2,
        IconBottom = 3,
        IconBothSides = 4,
    };

    explicit ImageButton(QWidget* parent = nullptr);
    explicit ImageButton(const QString& text, QWidget* parent = nullptr);
    ImageButton(const QIcon& icon, const QString& text, const QIcon& secondIcon, QWidget* parent = nullptr);

    // These hide QPushButton's functions of the same names: only our own
    // fields are painted.
    void setIcon(const QIcon& icon);
    void setSecondIcon(const QIcon& icon);
    void setText(const QString& text);
    void setIconSize(const QSize& size);
    void setIconSize(int width, int height);
    void setIconPosition(int position);
    void setSpacing(int spacing);
    void setFixedSize(int width, int height);
    void setFixedSize(const QSize& size);
    // The icon painted (the push button's own icon is never set).
    QIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
    QIcon m_secondIcon;
    QString m_text;
    QSize m_iconSize{16, 16};
    int m_iconPosition = IconLeft;
    int m_spacing = 0;
};

#endif // IMAGEBUTTON_H
