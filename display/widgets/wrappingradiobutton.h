#ifndef WRAPPINGRADIOBUTTON_H
#define WRAPPINGRADIOBUTTON_H

#include <QRadioButton>

// A radio button whose text wraps onto further lines, at word breaks, when
// its column is too narrow for it in one; it asks its layout for the height
// of the lines at the width it gets.
class WrappingRadioButton : public QRadioButton
{
    Q_OBJECT

public:
    explicit WrappingRadioButton(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // Where the text goes in a rectangle of the given size: beside the
    // indicator, as the style places a single line.
    QRect textArea(const QSize& size) const;
    // The text's lines as drawn in that area.
    QRect textLines(const QRect& area) const;
};

#endif // WRAPPINGRADIOBUTTON_H
