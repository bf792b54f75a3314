#ifndef COLORSELECTBUTTON_H
#define COLORSELECTBUTTON_H

#include <QColor>
#include <QList>
#include <QPushButton>

class QMenu;

// The colour swatch of a graph-window row: shows its colour, and a click opens
// a small black menu of the 18 preset curve colours. Every new button starts
// with the next colour of one rotation shared by the whole program.
class ColorSelectButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ColorSelectButton(QWidget* parent = nullptr);

    QColor color() const { return m_currentColor; }
    void setColor(const QColor& color);

    // The preset colours, in the order the rotation hands them out.
    static const QList<QColor>& defaultCurveColors();
    // The menu of presets a click opens; made when first needed.
    QMenu* colorMenu();

signals:
    void colorChanged(QColor color);

private slots:
    void showColorDialog();
    void updateButtonColor(QColor color);

private:
    static QColor nextDefaultColor();
    void setupColorMenu();
    void showColorMenu();
    void onSwatchClicked(int index);

    QMenu* m_colorMenu = nullptr;
    QColor m_currentColor;
    QList<QColor> m_presetColors;
};

#endif // COLORSELECTBUTTON_H
