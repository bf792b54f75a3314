#ifndef ROTATEDLABEL_H
#define ROTATEDLABEL_H

#include <QLabel>

// Label whose plain text can be drawn turned by 90 degrees clockwise, for a
// narrow vertical strip.
class RotatedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit RotatedLabel(QWidget* parent = nullptr);

    void setRotated(bool rotated);
    bool isRotated() const { return m_rotated; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_rotated = false;
};

#endif // ROTATEDLABEL_H
