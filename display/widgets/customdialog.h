#ifndef CUSTOMDIALOG_H
#define CUSTOMDIALOG_H

#include <QDialog>
#include <QPoint>

class QHBoxLayout;
class QVBoxLayout;
class QPushButton;
class QLayout;

// Modal dialog without a window frame: a dark title bar of its own above a
// content area the caller fills. Dragged by the title bar, centred over its
// parent whenever it is shown.
class CustomDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CustomDialog(const QString &title, QWidget *parent = nullptr);

    void addContentWidget(QWidget *widget);
    void appendContentWidget(QWidget *widget);
    void addContentLayout(QLayout *layout);
    void addTitleBarWidget(QWidget *widget);
    void setTitleBarStyleSheet(const QString &styleSheet);
    void setContentStyleSheet(const QString &styleSheet);

public slots:
    void onCloseClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setupUi(const QString &title);

    QWidget *m_titleBar = nullptr;
    QHBoxLayout *m_titleLayout = nullptr;
    QWidget *m_contentWidget = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPoint m_dragOffset;
};

#endif // CUSTOMDIALOG_H
