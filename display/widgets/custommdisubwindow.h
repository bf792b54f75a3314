#ifndef CUSTOMMDISUBWINDOW_H
#define CUSTOMMDISUBWINDOW_H

#include <QMdiSubWindow>
#include <QPoint>
#include <QRect>
#include <QString>

class CustomTitleBar;
class QVBoxLayout;

// Frameless MDI child with its own title bar and rounded border: dragged by
// the bar and kept within the area, maximised in place, and minimised to a
// 70 x 70 icon tile that a double-click brings back. Any press inside it
// activates it.
class CustomMdiSubWindow : public QMdiSubWindow
{
    Q_OBJECT

public:
    explicit CustomMdiSubWindow(const QString& iconPath, QWidget* parent = nullptr);
    ~CustomMdiSubWindow() override;

    void setTitle(const QString& title);
    void setContentWidget(QWidget* widget);
    QWidget* contentWidget() const;
    void activateInArea();

    void installEventFilterRecursive(QObject* object);
    void removeEventFilterRecursive(QWidget* widget);
    void removeEventFilterFromTree(QWidget* widget);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onMaximizeClicked();
    void onMinimizeToTitleBar();

private:
    CustomTitleBar* m_titleBar = nullptr;
    QWidget* m_centralWidget = nullptr;
    QVBoxLayout* m_centralLayout = nullptr;
    QWidget* m_contentContainer = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_contentWidget = nullptr;
    bool m_dragging = false;
    QPoint m_dragStartGlobal;
    QPoint m_dragStartPos;
    QRect m_normalGeometry;
    bool m_isTile = false;
};

#endif // CUSTOMMDISUBWINDOW_H
