#ifndef CUSTOMTITLEBAR_H
#define CUSTOMTITLEBAR_H

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QPushButton;
class QSpacerItem;

// Title row of a frameless MDI sub-window: title, window buttons and, while
// the window is shrunk to a tile, its icon alone.
class CustomTitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit CustomTitleBar(const QString& iconPath, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void showIconOnly();
    void showNormalBar();

signals:
    void minimizeClicked();
    void maximizeClicked();
    void closeClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QHBoxLayout* m_layout = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QSpacerItem* m_spacer = nullptr;
    QPushButton* m_minimizeButton = nullptr;
    QPushButton* m_maximizeButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};

#endif // CUSTOMTITLEBAR_H
